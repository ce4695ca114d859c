/*
 * Declares the guide's device page: a widget built in code, its children held as raw pointers,
 * with two atomic flags for the bandwidth test. Headset data comes in as a ClientInfo beside a
 * valid flag, so the not-connected view needs no special ClientInfo value. Other code drives the
 * page through the public slots and reads its state through the small inline getters;
 * requestSetting() is the one signal it declares for the way out. The pointers start null, so the
 * objects have to be created before a refresh or a slot uses them.
 */
#ifndef EQUIPMENTWIDGET_H
#define EQUIPMENTWIDGET_H

#include <QString>
#include <atomic>
#include <cstdint>

#include "CommonClasses/lumBaseWidget.h"
#include "services/ClientInfo.h"

// Forward declarations are enough because these types appear here at most as pointers. A source
// file that creates one of them or calls into it must include the full header.
class ClientManager;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;
class SwitchButton;
class USBHintWidget;
class lumBandwidthTool;
class lumPushButton;

// Guide page 4, the device page: whether a headset is connected and which one, its
// batteries and controllers, the connection mode and a summary of the settings. It owns
// the headset link, so the PC announces itself as soon as the guide is built, and it acts
// on the headset's stream and bandwidth-test requests.
class EquipmentWidget : public lumBaseWidget {
    Q_OBJECT
public:
    // With a parent, Qt deletes this widget together with it; without one it is a window of its
    // own and its creator must delete it.
    explicit EquipmentWidget(QWidget* parent = nullptr);
    // The members are raw pointers, so their own destruction frees nothing: an object goes away
    // through its Qt parent or through an explicit delete.
    ~EquipmentWidget() override;

    // A call from lumBaseWidget's constructor would run the base version, since C++ does not
    // dispatch into a class whose construction has not begun.
    void initStyle() override;

    // Lends the pointer without handing over ownership; it is null as long as no link has been
    // created, so check it before use.
    ClientManager* headsetLink() const { return clientManager; }
    // A snapshot: with another thread writing the flag, the answer may be out of date as soon as
    // it is returned.
    bool isBandwidthRunning() const { return bandwidthRunning.load(); }
    int32_t shownHmdType() const { return hmdType; }

    // Shows a headset (valid) or the not-connected view; the refresh calls it with the link's
    // first headset.
    void UpdateDeviceView(bool valid, const ClientInfo& info);

    // "first ten characters..." for names longer than eleven characters.
    static QString shortHostName(const QString& name);
    // Battery picture for a percentage (below 20 .. 80 and above).
    static QString batteryPictureForPercent(int percent);

    // Must stay equal to kDevicePage in MainWidget.cpp, which selects this page in the guide stack
    // by its own constant 4.
    static constexpr int kPageIndex = 4;
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 800;
    // In milliseconds, so 3000 is three seconds.
    static constexpr int kRefreshMs = 3000;

signals:
    void requestSetting();

public slots:
    void TimerUpdate();
    void WidgetActive(int index);
    void StartSteamVR();
    void StartBandwidthTool(int flag);
    void sltMicSwitchChange(bool flag);
    void UpdateMicSwitchStatus(bool flag);
    void PopUSBHintWidget(QString link);
    // This name and the next two have the on_<objectName>_<signal> form that Qt's
    // connectSlotsByName() looks for. Where that binding is used, renaming the button's object
    // drops the connection, and an extra connect() by hand runs the slot twice per click.
    void on_btnDisplayMode_clicked();
    void on_btnControllerMode_clicked();
    void on_btnMic_clicked();
    void UpdateCurPageSettingInfo();

private:
    void buildForm();
    void buildHiddenBlocks();
    void translateTexts();
    void initLanguageLayout();
    void initDeviceState();
    void createClientManager();
    void showListenState(bool listening, int port);
    void UpdateSettingSummary();
    void UpdateConnectModeView();
    void UpdateBatteryIcons(const ClientInfo& info);
    void showConnected(const ClientInfo& info);
    void showDisconnected();
    void storeHmdType(int type);
    // These handlers are private and not slots, so code outside the class reaches them only
    // through something made inside it, such as a lambda. Qt lets widgets be touched on the GUI
    // thread only, so a handler running on another thread must pass its display changes over.
    void IperfCB_OnStart();
    void IperfCB_OnConnect();
    void IperfCB_OnReport(const QString& text);
    void IperfCB_OnFinish();
    void IperfCB_OnError(const QString& message, int code);

    ClientManager* clientManager = nullptr;
    USBHintWidget* usbHintWidget = nullptr;
    QTimer* refreshTimer = nullptr;
    lumBandwidthTool* bandwidthTool = nullptr;
    // Each flag is atomic by itself, so threads may share it without a lock. Reading both is still
    // two steps, and one may change in between.
    std::atomic<bool> bandwidthRunning{false};
    std::atomic<bool> bandwidthStartSeen{false};
    int32_t connectMode = 0;
    // Starts at 3 rather than 0, so shownHmdType() returns 3 until another value is assigned.
    int32_t hmdType = 3;

    QLabel* lbEquiTitle = nullptr;
    QWidget* widget_2 = nullptr;
    QLabel* lbLP = nullptr;
    QLabel* lbEquiSubTitle = nullptr;
    QLabel* lbRP = nullptr;
    lumPushButton* widgetImage = nullptr;
    QWidget* widgetUnconnect = nullptr;
    lumPushButton* btnEquiPrev = nullptr;
    QLabel* lbSub1_1 = nullptr;
    QLabel* lbSub1_2 = nullptr;
    QLabel* lbSub2_2 = nullptr;
    QLabel* lbSub2_3 = nullptr;
    QLabel* lbSub2_4 = nullptr;
    QLabel* lbListenPortBusy = nullptr;  // shown while another program holds the listen port
    QPushButton* btnSubImage1 = nullptr;
    QPushButton* btnSubImage2 = nullptr;
    QPushButton* btnLogo = nullptr;
    QWidget* widgetConnected = nullptr;
    QWidget* widgetConnectStatus = nullptr;
    QLabel* lbConnectStatus = nullptr;
    lumPushButton* btnLController = nullptr;
    lumPushButton* btnHMD = nullptr;
    lumPushButton* btnRController = nullptr;
    lumPushButton* btnLControllerBattery = nullptr;
    lumPushButton* btnHMDBattery = nullptr;
    lumPushButton* btnRControllerBattery = nullptr;
    QWidget* widgetSetting = nullptr;
    QLabel* lbSetting = nullptr;
    QLabel* lbDisplayTitle = nullptr;
    QLabel* lbDisplay = nullptr;
    lumPushButton* btnDisplayMode = nullptr;
    QLabel* lbControllerModeTitle = nullptr;
    QLabel* lbControllerMode = nullptr;
    lumPushButton* btnControllerMode = nullptr;
    QLabel* lbMicStatusTitle = nullptr;
    QLabel* lbMicStatus = nullptr;
    lumPushButton* btnMic = nullptr;
    lumPushButton* btnSettingImage = nullptr;
    lumPushButton* EuipPC = nullptr;
    lumPushButton* EquipHMD = nullptr;
    lumPushButton* btnPCStatusIcon = nullptr;
    QLabel* lbPCStatus = nullptr;
    QLabel* lbPCName = nullptr;
    QPushButton* btnHMDStatusIcon = nullptr;
    QLabel* lbHMDStatus = nullptr;
    QLabel* lbHMDHint = nullptr;
    QLabel* lbHMDSN = nullptr;
    QPushButton* btnControllerStatus = nullptr;
    QWidget* widget = nullptr;
    QLabel* lbController = nullptr;
    QLabel* lbControllerHelp = nullptr;
    QLabel* lbLeftBattery = nullptr;
    QLabel* lbRightBattery = nullptr;
    QWidget* wgtMic = nullptr;
    QLabel* lbMic = nullptr;
    SwitchButton* wgtSwitch = nullptr;
    QLabel* lbMicHint = nullptr;
    QLabel* lbStreamingHelp = nullptr;
    QWidget* widgetHelp = nullptr;
    QLabel* lbHelp = nullptr;
    lumPushButton* btnHelpImage = nullptr;
    QLabel* lbHelp_1 = nullptr;
    QLabel* lbHelp_2 = nullptr;
    QLabel* lbHelp_3 = nullptr;
    QLabel* lbHelp_4 = nullptr;
};

#endif  // EQUIPMENTWIDGET_H
