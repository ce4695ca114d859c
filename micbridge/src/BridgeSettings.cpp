/*
 * Loads the bridge's ini keys into plain fields and rereads three of them from the file on demand.
 * load runs first, because the live reads use the path it stores; they take no lock on it, so load
 * must not overlap them. A live read returns what the file holds now and leaves the loaded MicWork
 * field as it was.
 */
#include "BridgeSettings.h"

#include "LiveSettingRead.h"
#include "plat/ini_file.h"

namespace {

constexpr const char* kLumo = "LUMO";
constexpr const char* kTextDefault = "lumo";
// The texts come through a buffer of 256 characters, so longer values are cut.
constexpr std::size_t kTextLimit = 255;

std::string readText(const plat::IniFile& ini, const char* key) {
    std::string text = ini.get_string(kLumo, key, kTextDefault);
    // Counted in bytes: a 300-byte value keeps its first 255.
    if (text.size() > kTextLimit) text.resize(kTextLimit);
    return text;
}

}  // namespace

void BridgeSettings::load(std::string path) {
    mPath = std::move(path);
    plat::IniFile ini(mPath);
    ini.load();  // a missing or unreadable file leaves every key at its default
    controllertype = ini.get_int(kLumo, "controllertype", 0);
    triggertest = ini.get_int(kLumo, "triggertest", 0);
    super = ini.get_int(kLumo, "super", 0);
    leftControllerModelNumber = readText(ini, "leftControllerModelNumber");
    rightControllerModelNumber = readText(ini, "rightControllerModelNumber");
    HmdModelNumber = readText(ini, "HmdModelNumber");
    ControllerInputProfilePath = readText(ini, "ControllerInputProfilePath");
    HmdInputProfilePath = readText(ini, "HmdInputProfilePath");
    leftControllerModelName = readText(ini, "leftControllerModelName");
    rightControllerModelName = readText(ini, "rightControllerModelName");
    SystemName = readText(ini, "SystemName");
    ManufacturerName = readText(ini, "ManufacturerName");
    AudioCapturePort = ini.get_int(kLumo, "AudioCapturePort", 0);
    // Taken from section rtp, unlike the other keys here.
    mtu = ini.get_int("rtp", "mtu", 0);
    LumoAudioModel = ini.get_int(kLumo, "LumoAudioModel", 0);
    AudioDelayTime = ini.get_int(kLumo, "AudioDelayTime", 0);
    // Only the upper end is limited: 800 becomes 500, while a negative value stays.
    if (AudioDelayTime > kMaxAudioDelayTime) AudioDelayTime = kMaxAudioDelayTime;
    MicWork = ini.get_int(kLumo, "MicWork", 0);
}

int BridgeSettings::readLive(const char* key, std::atomic<int>& last) {
    // Read for every datagram: the quick reader takes no heap memory; the shared one reads the rest.
    int32_t value = 0;
    // False means the quick reader could not decide; a missing key yields true with 0.
    if (!micbridge::readProfileIntQuickly(mPath.c_str(), kLumo, key, 0, &value))
        value = plat::ini_read_int(mPath, kLumo, key, 0);
    // Relaxed order suffices, as no other data is published through this value.
    last.store(value, std::memory_order_relaxed);
    return value;
}

int BridgeSettings::readMicWork() {
    return readLive("MicWork", mLastMicWork);
}
int BridgeSettings::readNoAAC() {
    return readLive("NoAAC", mLastNoAAC);
}
int BridgeSettings::readChangeSpeaker() {
    return readLive("ChangeSpeaker", mLastChangeSpeaker);
}
