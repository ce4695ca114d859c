#pragma once
// The one accessor of Beamdesk's two settings files.
//
// beamdesk.ini (application folder) holds the desk program's own choices as plain
// keys in [General]; driver/bin/win64/HLXPlugin.ini holds the streaming settings the
// plug-ins read. Every call opens the file afresh, so the file on disk is the only
// state. Keys and sections are matched without regard to letter case, and a write
// keeps every other key of the file (other programs own some of them).
// Getters give the default while the file does not exist and never create it;
// setters correct values outside their range before writing, and give whether the file
// now holds the value (a failed write leaves the file as it was and is logged).
#include <QString>

class SettingManager {
public:
    static SettingManager* instance();

    SettingManager(const SettingManager&) = delete;
    SettingManager& operator=(const SettingManager&) = delete;

    // Full paths of the two files under the current application folder.
    static QString deskIniPath();
    static QString pluginIniPath();

    static QString getVersion();  // "7.2.0.0"

    // Writes that failed since the program started (logged with their reason as they
    // fail): a caller compares the count before and after its setters to learn whether
    // everything reached the files, and names the file of the last failure.
    int failedWriteCount() const;
    QString lastFailedWritePath() const;

    // --- beamdesk.ini ---
    QString getLanguage() const;  // "CN"
    bool setLanguage(const QString& value);
    int getCkDriverVersion() const;  // 1
    bool setCkDriverVersion(int value);
    QString getEquipmentType() const;  // "Basic"
    bool setEquipmentType(const QString& value);
    bool getFirstStart() const;  // true
    bool setFirstStart(bool value);
    int getHmdType() const;  // 3
    bool setHmdType(int value);
    int getListenPort() const;  // 29875
    bool setListenPort(int value);
    int getLogLevel() const;  // 255
    bool setLogLevel(int value);
    int getManualGraphic() const;  // 0
    bool setManualGraphic(int value);
    int getMicPort() const;  // 29712
    bool setMicPort(int value);
    QString getMulticastGroup() const;  // "224.0.1.9"
    bool setMulticastGroup(const QString& value);
    int getMulticastPort() const;  // 29876
    bool setMulticastPort(int value);
    QString getServerIp() const;  // kDefaultServerIp
    bool setServerIp(const QString& value);
    // Base address of the comparison lists of the PC check.
    QString getCompareServer() const;  // kDefaultCompareServer
    bool setCompareServer(const QString& value);
    // Base address (scheme and host, no trailing slash) of the maker's web site, whose
    // help, terms and privacy pages every window and the headset link open.
    QString getWebSite() const;  // kDefaultWebSite
    bool setWebSite(const QString& value);
    int getMode() const;  // 0 wireless, 1 tethered (USB)
    bool setMode(int value);

    // --- HLXPlugin.ini ---
    int getEyeWidth() const;      // session/eyeWidth 1920
    bool setEyeWidth(int value);  // also writes session/eyeHeight
    int getFps() const;           // session/fps 72
    bool setFps(int value);
    int getFov() const;  // session/fov 1
    bool setFov(int value);
    int getBitrate() const;  // codec/bitrate 40000000
    bool setBitrate(int value);
    int getMaxBitrate() const;  // codec/maxBitrate 50000000
    bool setMaxBitrate(int value);
    int getMtu() const;  // rtp/mtu 1450
    bool setMtu(int value);
    int getCodeGop() const;  // LUMO/codegop 4
    bool setCodeGop(int value);
    int getTcp() const;  // LUMO/tcp 1
    bool setTcp(int value);
    int getMicWork() const;  // LUMO/MicWork 0
    bool setMicWork(int value);
    int getAudioDelayTime() const;  // LUMO/AudioDelayTime 30
    bool setAudioDelayTime(int value);
    int getControllerType() const;  // LUMO/controllertype 0
    bool setControllerType(int value);
    QString getHmd() const;  // Function/hmd "arda3"
    bool setHmd(const QString& value);

    // Base address (scheme and host, no trailing slash) of the update service.
    static constexpr const char* kDefaultServerIp = "https://service.beamdesk.example";
    static constexpr const char* kDefaultCompareServer = "https://stats.beamdesk.example";
    static constexpr const char* kDefaultWebSite = "https://www.beamdesk.example";

private:
    SettingManager() = default;
};
