#ifndef USBHINTWIDGET_H
#define USBHINTWIDGET_H

#include "CommonClasses/lumBaseWidget.h"

class QLabel;
class lumPushButton;

// Explains the USB (tethered) connection: a headset side and a PC side, each with a
// picture and a text, and one button that closes the dialog. Made once by its page
// and shown again on every later request.
class USBHintWidget : public lumBaseWidget {
    Q_OBJECT
public:
    explicit USBHintWidget(QWidget* parent = nullptr);
    ~USBHintWidget() override;

    void initStyle() override;
    // Shows the dialog application-modal, centred on the main window.
    void showCentered();

    static constexpr int kWidth = 492;
    static constexpr int kHeight = 582;

public slots:
    void on_btnConfirm_clicked();

private:
    void buildForm();
    void translateTexts();

    QWidget* wgtUSBHint = nullptr;
    QLabel* lbTitle = nullptr;
    lumPushButton* btnHMD = nullptr;
    QLabel* lbHMD = nullptr;
    QLabel* lbLine = nullptr;
    lumPushButton* btnPC = nullptr;
    QLabel* lbPC = nullptr;
    lumPushButton* btnConfirm = nullptr;

    QWidget* mParent = nullptr;
};

#endif  // USBHINTWIDGET_H
