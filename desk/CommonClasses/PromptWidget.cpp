/*
 * Shows a prompt over a page: a picture panel with a title, a hint and a cancel and a confirm
 * button. The widgets are built once in the constructor; a caller then sets the texts and the
 * confirm callback and calls showPrompt, which applies the chosen looks, fits the panel to the
 * text and places the prompt. The answer comes back later, through the windowClosed signal and the
 * callback. The same object can be shown again with other texts and looks.
 */
#include "CommonClasses/PromptWidget.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "CommonClasses/FormParts.h"
#include "CommonClasses/lumPushButton.h"

namespace {

// Colours of one kind of confirm button, kept as style sheet text because setConfirmKind pastes
// them in unchanged.
struct ConfirmLook {
    const char* background;
    const char* hover;
    const char* pressed;
    const char* disabled;
    const char* hoverText;
    const char* pressedText;
};

// The row number is the confirmKind given to showPrompt, so reordering rows changes what callers
// get. The range check follows the table's size.
constexpr ConfirmLook kConfirmLooks[] = {
    {"rgb(57,57,67)", "rgba(255,255,255,48)", "rgb(27,27,27)", "rgb(50,47,73)", "rgb(164,147,255)", "rgb(102,86,190)"},
    {"rgb(221,67,77)", "rgb(231,123,130)", "rgb(176,53,61)", "rgb(67,44,56)", "rgb(255,255,255)", "rgb(198,198,198)"},
    {"rgb(102,86,190)", "rgb(146,124,255)", "rgb(22,15,46)", "rgb(41,41,45)", "rgb(255,255,255)", "rgb(198,198,198)"},
};

// A panel's picture with its height and top edge. The two numbers belong together, as they keep
// the panel's middle at about the same place: 149 + 304 / 2 = 301 and 161 + 274 / 2 = 298.
struct PanelLook {
    const char* picture;
    int height;
    int top;
};

// Indexed by the pictureKind of showPrompt, so the order of the rows matters here too.
constexpr PanelLook kPanelLooks[] = {
    {"dialog_icon_hea_body_error_big.png", 304, 149},
    {"dialog_icon_hea_body_error_small.png", 274, 161},
    {"dialog_icon_hea_body_ok.png", 274, 161},
    {"dialog_icon_hea_body_warning_yellow_big.png", 314, 144},
    {"dialog_icon_hea_body_warning_yellow_small.png", 264, 161},
    {"dialog_icon_hea_body_warning_purple.png", 334, 134},
};

constexpr int kButtonMinWidth = 150;
constexpr int kButtonMaxWidth = 320;
constexpr int kButtonHeight = 50;
constexpr int kTextWidth = 320;

}  // namespace

// mParent keeps the page given here, even after coverWindow has made the window the Qt parent.
PromptWidget::PromptWidget(QWidget* parent, int variant) : lumBaseWidget(parent), mParent(parent), mVariant(variant) {
    buildForm();
    lumBaseWidget::initStyle();
    loadSkin(this, QStringLiteral("default"));
    lbHint->setOpenExternalLinks(true);
}

void PromptWidget::buildForm() {
    setObjectName(QStringLiteral("PromptWidget"));
    setFixedSize(kWidth, kHeight);
    setWindowIcon(QIcon(QStringLiteral(":/VeltServer/resources/icon_48.png")));

    widget_BG = formparts::ground(this, "widget_BG");
    widget_BG->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    wgtPrompt = new QWidget(widget_BG);
    wgtPrompt->setObjectName(QStringLiteral("wgtPrompt"));
    wgtPrompt->setGeometry(kPanelX, 161, kPanelWidth, 274);
    verticalLayout_2 = new QVBoxLayout(wgtPrompt);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(0);
    verticalLayout_2->setContentsMargins(37, 96, 37, 38);

    widget = new QWidget(wgtPrompt);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setFixedWidth(kTextWidth);
    verticalLayout = new QVBoxLayout(widget);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(6);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    lbTitle = new QLabel(widget);
    lbTitle->setObjectName(QStringLiteral("lbTitle"));
    lbTitle->setMinimumSize(kTextWidth, 24);
    lbTitle->setFixedHeight(24);
    lbTitle->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    lbTitle->setWordWrap(true);
    // Markup in a title is shown as typed. The hint keeps QLabel's default format, which detects
    // rich text, so it can hold links.
    lbTitle->setTextFormat(Qt::PlainText);
    verticalLayout->addWidget(lbTitle);

    lbHint = new QLabel(widget);
    lbHint->setObjectName(QStringLiteral("lbHint"));
    lbHint->setMinimumSize(kTextWidth, 24);
    lbHint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lbHint->setWordWrap(true);
    verticalLayout->addWidget(lbHint);
    verticalLayout_2->addWidget(widget);

    widget_2 = new QWidget(wgtPrompt);
    widget_2->setObjectName(QStringLiteral("widget_2"));
    widget_2->setFixedWidth(kTextWidth);
    widget_2->setMinimumHeight(kButtonHeight);
    horizontalLayout_2 = new QHBoxLayout(widget_2);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setSpacing(20);
    horizontalLayout_2->setContentsMargins(0, 0, 0, 0);

    btnCancel = new lumPushButton(widget_2);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnConfirm = new lumPushButton(widget_2);
    btnConfirm->setObjectName(QStringLiteral("btnConfirm"));
    // With both buttons shown, each gets (320 - 20) / 2 = 150, exactly the minimum width. With
    // Cancel hidden, the layout skips it and Confirm may fill all 320.
    for (lumPushButton* button : {btnCancel, btnConfirm}) {
        button->setMinimumSize(kButtonMinWidth, kButtonHeight);
        button->setMaximumSize(kButtonMaxWidth, kButtonHeight);
        horizontalLayout_2->addWidget(button);
    }
    verticalLayout_2->addWidget(widget_2);

    translateForm();
    // Connects the on_btnCancel_clicked and on_btnConfirm_clicked slots by object name, so it must
    // come after the buttons are named, and renaming a button breaks its slot.
    QMetaObject::connectSlotsByName(this);
}

void PromptWidget::translateForm() {
    setWindowTitle(tr("Beamdesk"));
    lbTitle->clear();
    lbHint->clear();
    btnCancel->setText(tr("Cancel"));
    btnConfirm->setText(tr("Confirm"));
}

void PromptWidget::setTitle(const QString& text) {
    lbTitle->setText(text);
}

void PromptWidget::setHint(const QString& text) {
    lbHint->setText(text);
}

void PromptWidget::setCancelText(const QString& text) {
    btnCancel->setText(text);
}

void PromptWidget::setConfirmText(const QString& text) {
    btnConfirm->setText(text);
}

void PromptWidget::setConfirmCallback(std::function<void()> action) {
    mConfirmAction = std::move(action);
}

// Set the title and hint before this call, because the panel is measured here. setPictureKind must
// come before growPanelToItsText: it puts back the picture's own height, so growth from an earlier
// showing does not stay. The call does not wait for an answer, and its result is 0 whatever
// happens.
int PromptWidget::showPrompt(bool showCancel, int confirmKind, int pictureKind) {
    btnCancel->setVisible(showCancel);
    setConfirmKind(confirmKind);
    setPictureKind(pictureKind);
    growPanelToItsText();
    if (mParent) coverWindow();
    show();
    raise();
    return 0;
}

// A modal prompt blocks the whole window, so it lies over the whole window: over a page
// that does not cover the window (a page under the title bar), it moves up to the window
// itself, centred there, and still goes with its page.
void PromptWidget::coverWindow() {
    QWidget* top = mParent->window();
    const QRect wanted((top->width() - width()) / 2, (top->height() - height()) / 2, width(), height());
    const QRect parentArea(mParent->mapTo(top, QPoint(0, 0)), mParent->size());
    // The first test makes the move happen once: after it the parent is the window, so a later
    // showing neither moves the prompt again nor adds a second connection. setParent also hides
    // the widget, which is why showPrompt calls show afterwards.
    if (parentWidget() == mParent && top != mParent && !parentArea.contains(wanted)) {
        setParent(top);
        // The page no longer owns the prompt, so its destruction has to delete it. With this as
        // context, the connection ends if the prompt goes first.
        connect(mParent, &QObject::destroyed, this, [this] { delete this; });
    }
    // wanted is in window coordinates while move expects the parent's. For a page at (0, 40), a
    // wanted corner of (100, 90) becomes (100, 50); with the window as parent it stays the same.
    move(parentWidget()->mapFrom(top, wanted.topLeft()));
}

// A hint longer than the picture's panel holds (a file path in it, a long translation)
// makes the panel taller, still centred where the picture would be; the picture stretches.
void PromptWidget::growPanelToItsText() {
    // Drops the layout's cached sizes, so the texts set since the last showing are measured.
    verticalLayout_2->invalidate();
    const int needed = verticalLayout_2->hasHeightForWidth() ? verticalLayout_2->totalHeightForWidth(kPanelWidth)
                                                              : verticalLayout_2->totalSizeHint().height();
    const QRect panel = wgtPrompt->geometry();
    if (needed <= panel.height()) return;
    // The fixed height must change first, or the old one would limit setGeometry. A panel 274 high
    // at y 161 that needs 334 grows by 60 and moves up 30 to y 131, its middle still at 298. The
    // panel never starts above 0, even if it is then off centre.
    wgtPrompt->setFixedHeight(needed);
    wgtPrompt->setGeometry(kPanelX, std::max(0, panel.y() - (needed - panel.height()) / 2), kPanelWidth, needed);
}

void PromptWidget::setConfirmKind(int kind) {
    // An unknown kind leaves the present look in place.
    if (kind < 0 || kind >= static_cast<int>(std::size(kConfirmLooks))) return;
    const ConfirmLook& look = kConfirmLooks[kind];
    // The pressed rule has to follow the hover rule: a button pressed with the mouse is usually
    // hovered too, and of two equally specific rules the later one wins.
    btnConfirm->setStyleSheet(
        QStringLiteral("QPushButton{font:16px \"Microsoft YaHei UI\";color:rgb(238,238,238);border-radius:8px;"
                       "background-color:%1;}"
                       "QPushButton:hover{background-color:%2;color:%5;}"
                       "QPushButton:pressed{background-color:%3;color:%6;}"
                       "QPushButton:disabled{background-color:%4;}")
            .arg(QLatin1String(look.background), QLatin1String(look.hover), QLatin1String(look.pressed),
                 QLatin1String(look.disabled), QLatin1String(look.hoverText), QLatin1String(look.pressedText)));
}

void PromptWidget::setPictureKind(int kind) {
    if (kind < 0 || kind >= static_cast<int>(std::size(kPanelLooks))) return;
    const PanelLook& look = kPanelLooks[kind];
    wgtPrompt->setStyleSheet(
        QStringLiteral("QWidget#wgtPrompt{border-image:url(:/VeltServer/resources/%1);}").arg(look.picture));
    // Replaces the fixed height left by an earlier picture or by growPanelToItsText, which would
    // otherwise hold setGeometry back.
    wgtPrompt->setFixedHeight(look.height);
    wgtPrompt->setGeometry(kPanelX, look.top, kPanelWidth, look.height);
}

// Emits the same signal as Confirm, so a listener cannot tell from it which button was clicked.
void PromptWidget::on_btnCancel_clicked() {
    close();
    emit windowClosed();
}

void PromptWidget::on_btnConfirm_clicked() {
    close();
    emit windowClosed();
    // Runs last, when the prompt is closed and listeners have been told, so the action may open
    // another window. The prompt must outlive the signal, as the callback is read after it. The
    // callback stays stored and runs again at a later confirm unless it is replaced.
    if (mConfirmAction) mConfirmAction();
}
