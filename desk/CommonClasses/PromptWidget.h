#ifndef PROMPTWIDGET_H
#define PROMPTWIDGET_H

#include <QString>
#include <functional>

#include "CommonClasses/lumBaseWidget.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class lumPushButton;

// The question-or-notice panel laid over a page: a title, a hint (rich text with
// links), Cancel and Confirm. It stays until one of the buttons is pressed.
class PromptWidget : public lumBaseWidget {
    Q_OBJECT
public:
    // Confirm-button looks.
    enum ConfirmKind { ConfirmGrey = 0, ConfirmRed = 1, ConfirmPurple = 2 };
    // Panel pictures.
    enum PictureKind {
        PictureErrorBig = 0,
        PictureErrorSmall = 1,
        PictureOk = 2,
        PictureWarningYellowBig = 3,
        PictureWarningYellowSmall = 4,
        PictureWarningPurple = 5,
    };

    PromptWidget(QWidget* parent, int variant);

    void setTitle(const QString& text);
    void setHint(const QString& text);
    void setCancelText(const QString& text);
    void setConfirmText(const QString& text);
    void setConfirmCallback(std::function<void()> action);

    // Shows the prompt centred on the parent's window, covering what it blocks; always gives 0.
    int showPrompt(bool showCancel, int confirmKind, int pictureKind);
    // Kinds outside the tables leave the look as it was.
    void setConfirmKind(int kind);
    void setPictureKind(int kind);

    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;
    static constexpr int kPanelX = 203;
    static constexpr int kPanelWidth = 394;

signals:
    void windowClosed();

public slots:
    void on_btnCancel_clicked();
    void on_btnConfirm_clicked();

private:
    void buildForm();
    void translateForm();
    void coverWindow();
    void growPanelToItsText();

    QWidget* widget_BG = nullptr;
    QWidget* wgtPrompt = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    QWidget* widget = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QLabel* lbTitle = nullptr;
    QLabel* lbHint = nullptr;
    QWidget* widget_2 = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    lumPushButton* btnCancel = nullptr;
    lumPushButton* btnConfirm = nullptr;

    std::function<void()> mConfirmAction;
    QWidget* mParent = nullptr;
    int mVariant = 0;
};

#endif  // PROMPTWIDGET_H
