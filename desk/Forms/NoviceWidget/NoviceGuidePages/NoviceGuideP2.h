#ifndef NOVICEGUIDEP2_H
#define NOVICEGUIDEP2_H

#include <QTimer>

#include "CommonClasses/lumBaseWidget.h"

class PromptWidget;
class QLabel;
class QMovie;
class QPushButton;

// Guide page 2: each time it is shown it checks, one step after the other and each
// behind a short animation, that SteamVR is installed and that our driver is
// registered (registering it on the way), then offers the firewall rule before the
// user goes on.
class NoviceGuideP2 : public lumBaseWidget {
    Q_OBJECT
public:
    explicit NoviceGuideP2(QWidget* parent = nullptr);

    void initStyle() override;
    bool isSteamVRInstalled() const { return steamVRInstalled; }
    bool isDriverRegistered() const { return driverRegistered; }
    bool isWhitelistChecked() const { return whitelistChecked; }

    static constexpr int kPageIndex = 2;
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 540;
    // How long each check shows its animation before it runs.
    static constexpr int kCheckDelayMs = 1500;

signals:
    void Next();

public slots:
    void WidgetActive(int index);
    void on_btnCheckSteamVR_clicked();
    void on_btnCheckDrvier_clicked();
    void SteamVRStatusUpdate();
    void DriverStatusUpdate();
    void on_btnWhitelist_clicked();
    void on_btnP2Next_clicked();
    void JumpToNextPage();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildForm();
    void translateTexts();
    void startSteamVRCheck();
    void startDriverInstall();
    void updateNextControls();

    QLabel* lbGuideP2Title = nullptr;
    QPushButton* widgetImage = nullptr;
    QPushButton* btnHint = nullptr;
    QLabel* lbComputer = nullptr;
    QPushButton* SteamVRCheckIcon = nullptr;
    QLabel* lbSteamVRDetectGif = nullptr;
    QLabel* lbCheckSteamVR = nullptr;
    QPushButton* DriverCheckIcon = nullptr;
    QLabel* lbDriverDetectGif = nullptr;
    QLabel* lbCheckDriver = nullptr;
    QWidget* widgetSteamVRError = nullptr;
    QLabel* lbSteamVRError1 = nullptr;
    QLabel* lbSteamVRError2 = nullptr;
    QPushButton* btnCheckSteamVR = nullptr;
    QWidget* widgetDriverError = nullptr;
    QLabel* lbDriverError1 = nullptr;
    QLabel* lbDriverError2 = nullptr;
    QPushButton* btnCheckDrvier = nullptr;
    QWidget* widgetWhitelist = nullptr;
    QPushButton* btnWhitelist = nullptr;
    QLabel* lbWhiteList = nullptr;
    QLabel* lbWhiteListHint = nullptr;
    QPushButton* btnP2Next = nullptr;
    QLabel* lbNextImage = nullptr;
    QLabel* lbArrowImage = nullptr;

    bool steamVRInstalled = false;
    bool driverRegistered = false;
    QMovie* driverAnimation = nullptr;
    QMovie* steamVRAnimation = nullptr;
    QTimer driverTimer;
    QTimer steamVRTimer;
    bool whitelistChecked = true;
    PromptWidget* whitelistPrompt = nullptr;
};

#endif  // NOVICEGUIDEP2_H
