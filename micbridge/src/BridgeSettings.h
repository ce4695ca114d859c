#pragma once
// The bridge's keys of HLXPlugin.ini. Most are read once per session and unused by the bridge;
// MicWork, NoAAC and ChangeSpeaker are read from the file again at each call, so a change the
// desk program writes takes effect at the next read. A missing file or key gives the default.
#include <atomic>
#include <string>

class BridgeSettings {
public:
    // Reads every key from the file at path and keeps the path for the live reads.
    void load(std::string path);

    int readMicWork();
    int readNoAAC();
    int readChangeSpeaker();

    // Largest AudioDelayTime kept; larger values are cut to it.
    static constexpr int kMaxAudioDelayTime = 500;

    int controllertype = 0;
    int triggertest = -1;
    int super = 0;
    std::string leftControllerModelNumber;
    std::string rightControllerModelNumber;
    std::string HmdModelNumber;
    std::string ControllerInputProfilePath;
    std::string HmdInputProfilePath;
    std::string leftControllerModelName;
    std::string rightControllerModelName;
    std::string SystemName;
    std::string ManufacturerName;
    int AudioCapturePort = 0;
    int mtu = 0;
    int LumoAudioModel = 0;
    int AudioDelayTime = 0;
    int MicWork = 0;

    const std::string& path() const { return mPath; }

private:
    int readLive(const char* key, std::atomic<int>& last);

    std::string mPath;
    // The live reads run on several threads at once; the last values are only kept.
    std::atomic<int> mLastMicWork{0};
    std::atomic<int> mLastChangeSpeaker{0};
    std::atomic<int> mLastNoAAC{0};
};
