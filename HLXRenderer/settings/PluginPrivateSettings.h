#pragma once
// The settings the plug-in reads with the block but does not show to hosts.
#include <cstdint>
#include <string>

namespace HLX {

struct CodecSettings {
    int32_t gop = 4;
    int32_t rcMode = 0;
    int32_t bitrate = 50000000;
    int32_t level = 51;  // H.264 level_idc; raised by the level check
    int32_t maxBitrate = 100000000;
    int32_t bufferSizeVBV = -1;
    int32_t codec = 0;  // 0 H.264, 1 HEVC
    int32_t profile = 0;
    int32_t entropyCodingMode = 0;
    int32_t format = 1;
    int32_t minIQP = 0;
    int32_t maxIQP = 51;
    int32_t minPQP = 0;
    int32_t maxPQP = 51;
    bool enableForceIntraRefresh = false;
    int32_t intraRefreshLength = -1;
    int32_t intraRefreshPeriod = -1;
    int32_t sliceMode = 0;
    int32_t sliceSize = 10;
    bool independentSliceEncode = false;
    bool enableHWAccel = true;
    int32_t encoderOutputMode = 0;
    bool lowLatencyMode = true;
};

struct PluginPrivateSettings {
    static constexpr size_t kMaxRemoteIPAddr = 255;

    std::string remoteIPAddr;      // where the pose receiver sends its start-up message; may be empty
    uint32_t overlayTextMode = 0;  // bits of the overlay text
    int32_t synchronizeToHMDVSync = 1;
    int32_t atwMode = 2;  // 2 when the file says 2, else 0
    bool dfsEnable = true;
    int32_t enableDebugFeature = 0;
    bool enableYCoCg = true;
    bool enableAlpha = false;
    CodecSettings codec;
    int32_t dummyPktInterval = 1;
    int64_t frameAdvanceInNs = 6000000;
};

}  // namespace HLX
