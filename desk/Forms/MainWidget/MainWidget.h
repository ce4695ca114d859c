#ifndef MAINWIDGET_H
#define MAINWIDGET_H

#include <QString>
#include <cstdint>
#include <memory>

#include "CommonClasses/lumBaseWidget.h"

class MicbridgeLoader;
class NoviceWidget;
class PromptWidget;
class QLabel;
class QPushButton;
class QTranslator;
class SettingWidget;
class lumLabel;
class lumPushButton;

// Beamdesk's one window: a title bar of its own over the guide stack. Building it creates the
// settings page and starts the microphone bridge; once the window is up it claims SteamVR for
// our driver and picks the start page (SteamVR's tools take a while and may hang, and the
// window stays live meanwhile); quitting gives SteamVR its previous drivers back.
class MainWidget : public lumBaseWidget {
    Q_OBJECT
public:
    explicit MainWidget(QWidget* parent = nullptr);
    ~MainWidget() override;

    void initStyle() override;
    void initWidgets() override;
    void initConnections() override;

    NoviceWidget* guide() const { return noviceWidget; }
    // True once SteamVR is claimed and the start page chosen.
    bool startPageChosen() const { return startPageDone; }
    SettingWidget* settingsPage() const { return settingWidget; }

    // The translation file for a stored language ("CN" -> veltserver_zh.qm, others English).
    static QString translationFileFor(const QString& language);
    // The survey service's help form path for a stored language.
    static QString helpFormPathFor(const QString& language);

    // Gives SteamVR back what it had before this window claimed it, once; the Quit prompt's
    // Confirm, closing the window and SIGTERM/SIGINT all come here.
    void restoreSteamVR();

    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;

public slots:
    void on_Quit_clicked();
    void on_Minimize_clicked();
    void on_btnSetting_clicked();
    void on_btnHelp_clicked();
    void updateTitleIcon(bool show);
    void on_NewVersionFound_finished();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // A close from outside (the desktop session, a signal) takes the same clean way as Quit.
    void closeEvent(QCloseEvent* event) override;

private:
    void buildForm();
    void installTranslator();
    void translateTexts();
    void claimSteamVRAndChooseStartPage();
    void chooseStartPage();
    void startMicbridge();
    void quitSequence();

    NoviceWidget* noviceWidget = nullptr;
    PromptWidget* quitPrompt = nullptr;
    SettingWidget* settingWidget = nullptr;
    std::unique_ptr<MicbridgeLoader> micbridge;
    bool dragging = false;
    bool newVersionFound = false;
    // Per window, as the claim is: a process-wide mark would keep a later window (a test's
    // next one) from giving SteamVR back what it took.
    bool steamVRRestored = false;
    bool startPageDone = false;
    int32_t dragOriginX = 0;
    int32_t dragOriginY = 0;
    QTranslator* translator = nullptr;

    QWidget* Background = nullptr;
    QWidget* Back = nullptr;
    QWidget* Title = nullptr;
    lumLabel* Logo = nullptr;
    QLabel* ApplicationName = nullptr;
    QPushButton* btnSetting = nullptr;
    QLabel* lbUpdate = nullptr;
    lumLabel* lbSettingLink = nullptr;
    lumPushButton* btnHelp = nullptr;
    lumLabel* lbHelpLink = nullptr;
    lumPushButton* Minimize = nullptr;
    lumPushButton* Quit = nullptr;
    QWidget* MainView = nullptr;
};

#endif  // MAINWIDGET_H
