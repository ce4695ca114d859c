#ifndef SWITCHBUTTON_H
#define SWITCHBUTTON_H

#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>

// The program's on/off switch: a track with a sliding knob (or a pair of pictures)
// that toggles on a press and slides the knob to its new end, step pixels every 5 ms.
class SwitchButton : public QWidget {
    Q_OBJECT
public:
    enum ButtonStyle {
        ButtonStyle_Rect = 0,
        ButtonStyle_CircleIn = 1,
        ButtonStyle_CircleOut = 2,
        ButtonStyle_Image = 3,
    };
    Q_ENUM(ButtonStyle)

    explicit SwitchButton(QWidget* parent = nullptr);

    bool checked() const { return mChecked; }
    ButtonStyle buttonStyle() const { return mButtonStyle; }
    QColor bgColorOff() const { return mBgColorOff; }
    QColor bgColorOn() const { return mBgColorOn; }
    QColor sliderColorOff() const { return mSliderColorOff; }
    QColor sliderColorOn() const { return mSliderColorOn; }
    QColor textColorOff() const { return mTextColorOff; }
    QColor textColorOn() const { return mTextColorOn; }
    QString textOff() const { return mTextOff; }
    QString textOn() const { return mTextOn; }
    QString imageOff() const { return mImageOff; }
    QString imageOn() const { return mImageOn; }
    int space() const { return mSpace; }
    int rectRadius() const { return mRectRadius; }

    // The knob's offset now and where the animation takes it; pixels per tick.
    int knobOffset() const { return mStartX; }
    int knobTarget() const { return mEndX; }
    int stepPixels() const { return mStep; }
    bool isAnimating() const { return mTimer->isActive(); }

    void setButtonStyle(ButtonStyle style);
    void setBgColor(const QColor& off, const QColor& on);
    void setSliderColor(const QColor& off, const QColor& on);
    void setTextColor(const QColor& off, const QColor& on);
    void setText(const QString& off, const QString& on);
    void setImage(const QString& off, const QString& on);
    void setSpace(int space);
    void setRectRadius(int radius);

    static constexpr int kTickMs = 5;

signals:
    void checkedChanged(bool checked);

public slots:
    // Places the knob at the end of the given state at once, without animation.
    void setChecked(bool value);
    void updateValue();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int stepForWidth() const;
    int endOffset(bool on) const;
    void drawTrack(QPainter& painter) const;
    void drawKnob(QPainter& painter) const;
    void drawText(QPainter& painter) const;
    void drawImage(QPainter& painter) const;

    bool mChecked = false;
    ButtonStyle mButtonStyle = ButtonStyle_Rect;
    QColor mBgColorOff{102, 102, 102};
    QColor mBgColorOn{146, 124, 255};
    QColor mSliderColorOff{237, 237, 237};
    QColor mSliderColorOn{214, 208, 241};
    QColor mTextColorOff{255, 255, 255};
    QColor mTextColorOn{10, 10, 10};
    QString mTextOff;
    QString mTextOn;
    QString mImageOff = QStringLiteral(":/image/btncheckoff1.png");
    QString mImageOn = QStringLiteral(":/image/btncheckon1.png");
    int mSpace = 2;
    int mRectRadius = 11;
    int mStep = 0;
    int mStartX = 0;
    int mEndX = 0;
    QTimer* mTimer = nullptr;
};

#endif  // SWITCHBUTTON_H
