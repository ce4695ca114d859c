#ifndef SETTINGWIDGET_H
#define SETTINGWIDGET_H

#include "CommonClasses/lumBaseWidget.h"

class QButtonGroup;
class QHideEvent;
class QKeyEvent;
class QLabel;
class QScrollArea;
class QSlider;
class QVBoxLayout;
class PromptWidget;
class SwitchButton;
class lumPushButton;
class lumNetworkTool;
class LinkLabel;

// The settings page: an overlay over the main window where the user picks display
// quality, refresh rate, controller type, microphone, audio latency and language.
// Nothing is written while choosing; Confirm writes every choice at once, and when a file
// cannot be written says so and stays open. The page also asks for a newer program version
// when it is built and whenever it is shown; the window never waits for the answer, and
// the question of a showing that has ended is dropped.
class SettingWidget : public lumBaseWidget {
    Q_OBJECT
public:
    explicit SettingWidget(QWidget* parent);
    ~SettingWidget() override;

    void initStyle() override;
    void initConnections() override;

    void showPage();

    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;

signals:
    void settingUpdate();
    void foundNewUpdate();
    // Connected by the main window; this page has nothing that emits them.
    void changeEquipment();
    void changeMicSwitch(bool on);

public slots:
    void on_btnCancel_clicked();
    void on_btnConfirm_clicked();
    void on_btnVersion_clicked();
    void setAudioLatencyValueText(int value);
    void setScorllAreaStatus(int value);
    void sltNormalSettingChanged();
    void sltMicSettingChanged();
    void sltLanguageSettingChanged();
    void sltUpdateCheckFinished(bool isLatest, QString versionStr, int errorCode, bool isNotify);
    void sltNormalPromptClosed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    enum class UpdateCheckPurpose { TitleBarMark, Showing, Download };

    void buildForm();
    QWidget* addGroup(const char* name, int height);
    void translateTexts();
    void loadSettings(UpdateCheckPurpose purpose);
    void selectDisplayMode();
    void selectLanguage();
    void selectControllerType();
    void loadAudioLatency();
    void showVersionNumber();
    void startUpdateCheck(UpdateCheckPurpose purpose);
    void dropUpdateCheckOfThisShowing();
    void showSaveFailure(const QString& path);
    void applySettings();
    void applyDisplayMode();
    void applyLanguage();
    void applyControllerType();
    void applyMicWork();
    void applyRefreshRate();
    void showVersionResult(const QString& text, bool enabled, bool newVersionMark);

    bool normalChanged = false;
    bool micChanged = false;
    bool languageChanged = false;
    QWidget* parentWindow = nullptr;
    PromptWidget* confirmPrompt = nullptr;
    lumNetworkTool* runningCheck = nullptr;  // the check whose answer the page will show
    UpdateCheckPurpose runningCheckPurpose = UpdateCheckPurpose::TitleBarMark;
    bool saveFailed = false;

    QWidget* widget_BG = nullptr;
    QWidget* widget = nullptr;
    QLabel* lbTitle = nullptr;
    QScrollArea* scrollArea = nullptr;
    QWidget* scrollAreaWidgetContents = nullptr;
    QWidget* widget_2 = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QLabel* lbDisplayMode = nullptr;
    lumPushButton* btnDPLow = nullptr;
    lumPushButton* btnDPStandard = nullptr;
    lumPushButton* btnDPHigh = nullptr;
    QButtonGroup* buttonGroup = nullptr;
    QLabel* lbRefreshRate = nullptr;
    lumPushButton* btn72Hz = nullptr;
    lumPushButton* btn90Hz = nullptr;
    QLabel* lbController = nullptr;
    LinkLabel* lbCtrlRecommend = nullptr;
    lumPushButton* btnCtrlStandard = nullptr;
    lumPushButton* btnCtrlJoystick = nullptr;
    lumPushButton* btnCtrlTouchPad = nullptr;
    QButtonGroup* buttonGroup_2 = nullptr;
    QLabel* lbMic = nullptr;
    QLabel* lbMicHint = nullptr;
    SwitchButton* wgtSwitch = nullptr;
    QLabel* lbAudioLatency = nullptr;
    QSlider* slAudioLatency = nullptr;
    QLabel* lbLatencyValue = nullptr;
    QLabel* lbLanguage = nullptr;
    lumPushButton* btnZH = nullptr;
    lumPushButton* btnEN = nullptr;
    lumPushButton* btnKO = nullptr;
    lumPushButton* btnJP = nullptr;
    QButtonGroup* buttonGroup_4 = nullptr;
    QLabel* lbVersion = nullptr;
    QLabel* lbVersionNum = nullptr;
    lumPushButton* btnVersion = nullptr;
    QLabel* lbUpdate = nullptr;
    QWidget* widgetLayerMarskTop = nullptr;
    QWidget* widgetLayerMarskBottom = nullptr;
    lumPushButton* btnCancel = nullptr;
    lumPushButton* btnConfirm = nullptr;
};

#endif  // SETTINGWIDGET_H
