/*
 * Toggles an on/off state on a mouse press and paints a track, knob and text for it, or one of two
 * pictures. A press flips the state, signals it and starts a timer whose ticks move mStartX
 * towards mEndX; setChecked and a resize place the knob at its end at once. Painting only reads
 * this state. The end offset depends on size, style and, for CircleOut, mSpace, and is worked out
 * only on a press, in setChecked and on a resize, so set style and space before calling
 * setChecked.
 */
#include "CommonClasses/SwitchButton.h"

#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>

#include "CommonClasses/lumResources.h"

SwitchButton::SwitchButton(QWidget* parent) : QWidget(parent), mTimer(new QTimer(this)) {
    lumEnsureResources();  // the picture style may show pictures of the compiled-in tree
    mStep = stepForWidth();
    mTimer->setInterval(kTickMs);
    connect(mTimer, &QTimer::timeout, this, &SwitchButton::updateValue);
    setFont(QFont(QStringLiteral("Microsoft Yahei"), 10));
}

// A 42nd of the width per tick; a switch narrower than that still moves a pixel a
// tick, or its animation would never reach the end.
int SwitchButton::stepForWidth() const {
    return std::max(1, width() / 42);
}

// The offsets pair with the knob sizes in drawKnob and must change together with them. At 60 by 24
// with mSpace 2, CircleIn gives 36, so its 20 px knob spans 38 to 58; CircleOut gives 38, so its
// 22 px knob ends flush at 60.
int SwitchButton::endOffset(bool on) const {
    if (!on) return 0;
    const int w = width();
    const int h = height();
    switch (mButtonStyle) {
        case ButtonStyle_Rect:
            // Subtracting the half keeps the right gap at odd widths: at 61 the offset is 31 and
            // the 26 px knob ends at 59.
            return w - w / 2;
        case ButtonStyle_CircleIn:
            return w - h;
        case ButtonStyle_CircleOut:
            return mSpace + w - h;
        case ButtonStyle_Image:
            break;
    }
    return mEndX;  // the picture style has no knob to place
}

void SwitchButton::mousePressEvent(QMouseEvent*) {
    mChecked = !mChecked;
    // The target is worked out after the signal, from mChecked as it then stands, so a slot that
    // calls setChecked to refuse the change leaves knob and state in agreement.
    emit checkedChanged(mChecked);
    mStep = stepForWidth();
    mEndX = endOffset(mChecked);
    mTimer->start();
}

// Each move is clamped to the target, so the knob cannot overshoot. A Rect switch 100 px wide has
// step 2 and target 50: 25 ticks bring the knob there and the 26th stops the timer.
void SwitchButton::updateValue() {
    if (mChecked && mStartX < mEndX) {
        mStartX = std::min(mStartX + mStep, mEndX);
    } else if (!mChecked && mStartX > mEndX) {
        mStartX = std::max(mStartX - mStep, mEndX);
    } else {
        mStartX = mEndX;
        mTimer->stop();
    }
    update();
}

void SwitchButton::setChecked(bool value) {
    mStep = stepForWidth();
    mStartX = endOffset(value);
    // A running animation would otherwise go on towards the end of the old state and
    // leave the knob at the wrong end.
    mEndX = mStartX;
    mTimer->stop();
    update();
    // The state is stored before the signal, so slots read the new value from checked(). Setting
    // the same value again still places the knob but signals nothing.
    if (value != mChecked) {
        mChecked = value;
        emit checkedChanged(value);
        update();
    }
}

void SwitchButton::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    mStep = stepForWidth();
    // An offset is only right for the size it was computed at; this also corrects a state set
    // before the layout gave the switch its final size.
    mStartX = endOffset(mChecked);
    update();
}

void SwitchButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (mButtonStyle == ButtonStyle_Image) {
        drawImage(painter);
        return;
    }
    painter.setPen(Qt::NoPen);
    drawTrack(painter);
    drawKnob(painter);
    drawText(painter);
}

void SwitchButton::drawTrack(QPainter& painter) const {
    painter.setBrush(mChecked ? mBgColorOn : mBgColorOff);
    const int w = width();
    const int h = height();
    if (mButtonStyle == ButtonStyle_Rect) {
        painter.drawRoundedRect(rect(), mRectRadius, mRectRadius);
    } else if (mButtonStyle == ButtonStyle_CircleIn) {
        // arcTo counts degrees anticlockwise from three o'clock: the left half circle runs from
        // top to bottom, the right one from bottom back to top.
        QPainterPath pill;
        pill.moveTo(h / 2.0, 0);
        pill.arcTo(QRectF(0, 0, h, h), 90, 180);
        pill.lineTo(w - h / 2.0, h);
        pill.arcTo(QRectF(w - h, 0, h, h), 270, 180);
        pill.closeSubpath();
        painter.drawPath(pill);
    } else {
        // The track is inset so that the CircleOut knob stands out over it: at height 24 and
        // mSpace 2 the track is 20 px high, the knob 22.
        painter.drawRoundedRect(rect().adjusted(mSpace, mSpace, -mSpace, -mSpace), mRectRadius, mRectRadius);
    }
}

void SwitchButton::drawKnob(QPainter& painter) const {
    painter.setBrush(mChecked ? mSliderColorOn : mSliderColorOff);
    const int w = width();
    const int h = height();
    if (mButtonStyle == ButtonStyle_Rect) {
        painter.drawRoundedRect(QRect(mSpace + mStartX, mSpace, w / 2 - 2 * mSpace, h - 2 * mSpace), mRectRadius,
                                mRectRadius);
    } else if (mButtonStyle == ButtonStyle_CircleIn) {
        const int d = h - 2 * mSpace;
        painter.drawEllipse(QRect(mSpace + mStartX, mSpace, d, d));
    } else {
        const int d = h - mSpace;
        painter.drawEllipse(QRect(mStartX, mSpace / 2, d, d));
    }
}

void SwitchButton::drawText(QPainter& painter) const {
    const int w = width();
    const int h = height();
    // The text goes in the half that the resting knob leaves free: left when on, right when off.
    if (mChecked) {
        painter.setPen(mTextColorOn);
        painter.drawText(QRect(0, 0, w / 2 + 2 * mSpace, h), Qt::AlignCenter, mTextOn);
    } else {
        painter.setPen(mTextColorOff);
        painter.drawText(QRect(w / 2, 0, w / 2 - mSpace, h), Qt::AlignCenter, mTextOff);
    }
}

void SwitchButton::drawImage(QPainter& painter) const {
    const QPixmap picture(mChecked ? mImageOn : mImageOff);
    if (picture.isNull()) return;
    // Centring needs logical pixels: a picture 120 px wide at ratio 2 takes up 60.
    const QSize size = picture.size() / picture.devicePixelRatio();
    painter.drawPixmap((width() - size.width()) / 2, (height() - size.height()) / 2, picture);
}

void SwitchButton::setButtonStyle(ButtonStyle style) {
    mButtonStyle = style;
    update();
}

void SwitchButton::setBgColor(const QColor& off, const QColor& on) {
    mBgColorOff = off;
    mBgColorOn = on;
    update();
}

void SwitchButton::setSliderColor(const QColor& off, const QColor& on) {
    mSliderColorOff = off;
    mSliderColorOn = on;
    update();
}

void SwitchButton::setTextColor(const QColor& off, const QColor& on) {
    mTextColorOff = off;
    mTextColorOn = on;
    update();
}

void SwitchButton::setText(const QString& off, const QString& on) {
    mTextOff = off;
    mTextOn = on;
    update();
}

void SwitchButton::setImage(const QString& off, const QString& on) {
    mImageOff = off;
    mImageOn = on;
    update();
}

void SwitchButton::setSpace(int space) {
    mSpace = space;
    update();
}

void SwitchButton::setRectRadius(int radius) {
    mRectRadius = radius;
    update();
}
