#pragma once
// Records, codes and identifiers of the NVIDIA-style encoder kit.
//
// The kit encodes with the libavcodec core (plat/gpu/encoder_core.h); these
// records carry the settings the NVENC back-end makes and the kit maps them
// onto the core. Fields the core cannot honour are kept but not acted on (see
// each field).
#include <cstdint>

namespace plat::gpu {

using NVENCSTATUS = int32_t;
inline constexpr NVENCSTATUS NV_ENC_SUCCESS = 0;
inline constexpr NVENCSTATUS NV_ENC_ERR_NO_ENCODE_DEVICE = 1;
inline constexpr NVENCSTATUS NV_ENC_ERR_UNSUPPORTED_DEVICE = 2;
inline constexpr NVENCSTATUS NV_ENC_ERR_INVALID_PARAM = 8;
inline constexpr NVENCSTATUS NV_ENC_ERR_UNSUPPORTED_PARAM = 12;
inline constexpr NVENCSTATUS NV_ENC_ERR_ENCODER_NOT_INITIALIZED = 11;
// The picture was taken; its packet comes only after more input.
inline constexpr NVENCSTATUS NV_ENC_ERR_NEED_MORE_INPUT = 17;
inline constexpr NVENCSTATUS NV_ENC_ERR_ENCODER_BUSY = 18;
inline constexpr NVENCSTATUS NV_ENC_ERR_GENERIC = 20;

// Codec and preset identifiers.
struct NvGuid {
    uint32_t value = 0;
    friend bool operator==(NvGuid a, NvGuid b) { return a.value == b.value; }
};
inline constexpr NvGuid NV_ENC_CODEC_H264_GUID{0x264};
inline constexpr NvGuid NV_ENC_CODEC_HEVC_GUID{0x265};
// Presets: the fastest low-latency one is the kit's default.
inline constexpr NvGuid NV_ENC_PRESET_LOW_LATENCY_HP_GUID{0x100};
inline constexpr NvGuid NV_ENC_PRESET_LOW_LATENCY_HQ_GUID{0x101};
inline constexpr NvGuid NV_ENC_PRESET_DEFAULT_GUID{0x102};

// Input formats. ABGR is 8-bit R, G, B, A in memory order (R8G8B8A8 textures);
// ARGB is B, G, R, A in memory order (B8G8R8A8 textures).
enum NV_ENC_BUFFER_FORMAT : uint32_t {
    NV_ENC_BUFFER_FORMAT_UNDEFINED = 0,
    NV_ENC_BUFFER_FORMAT_ARGB = 0x1000000,
    NV_ENC_BUFFER_FORMAT_ABGR = 0x10000000,
};

// Rate-control modes; the numbers are those the settings file uses.
enum NV_ENC_PARAMS_RC_MODE : uint32_t {
    NV_ENC_PARAMS_RC_CONSTQP = 0x0,
    NV_ENC_PARAMS_RC_VBR = 0x1,
    NV_ENC_PARAMS_RC_CBR = 0x2,
    NV_ENC_PARAMS_RC_CBR_LOWDELAY_HQ = 0x8,  // encoded as CBR
    NV_ENC_PARAMS_RC_CBR_HQ = 0x10,          // encoded as CBR
    NV_ENC_PARAMS_RC_VBR_HQ = 0x20,          // encoded as VBR
};

inline constexpr uint32_t NV_ENC_INFINITE_GOPLENGTH = 0xFFFFFFFFu;

// Picture flags of NV_ENC_PIC_PARAMS::encodePicFlags.
inline constexpr uint32_t NV_ENC_PIC_FLAG_FORCEINTRA = 0x1;  // encoded as an IDR as well
inline constexpr uint32_t NV_ENC_PIC_FLAG_FORCEIDR = 0x2;
inline constexpr uint32_t NV_ENC_PIC_FLAG_OUTPUT_SPSPPS = 0x4;  // parameter sets come with every IDR anyway
inline constexpr uint32_t NV_ENC_PIC_FLAG_EOS = 0x8;

struct NV_ENC_QP {
    uint32_t qpInterP = 0;
    uint32_t qpInterB = 0;
    uint32_t qpIntra = 0;
};

struct NV_ENC_RC_PARAMS {
    NV_ENC_PARAMS_RC_MODE rateControlMode = NV_ENC_PARAMS_RC_VBR;
    NV_ENC_QP constQP{28, 31, 25};  // ConstQP: qpInterP is the encoder's QP
    uint32_t averageBitRate = 0;    // bit/s
    uint32_t maxBitRate = 0;        // bit/s
    uint32_t vbvBufferSize = 0;     // kept, not used
    uint32_t enableMinQP = 0;       // kept, not used
    uint32_t enableMaxQP = 0;       // kept, not used
    NV_ENC_QP minQP{};              // kept, not used
    NV_ENC_QP maxQP{};              // kept, not used
    uint32_t enableAQ = 0;          // kept, not used
    uint32_t zeroReorderDelay = 0;  // always so: the kit never reorders
};

// Slice modes: 0 one slice per picture, 3 sliceModeData slices per picture;
// the other modes are kept and encoded as one slice.
struct NV_ENC_CONFIG_H264 {
    uint32_t level = 0;  // kept, the encoder picks the level
    uint32_t idrPeriod = NV_ENC_INFINITE_GOPLENGTH;
    uint32_t repeatSPSPPS = 0;        // parameter sets come with every IDR anyway
    uint32_t enableIntraRefresh = 0;  // kept, not used: IDRs only on request
    uint32_t sliceMode = 0;
    uint32_t sliceModeData = 0;
    uint32_t enableLTR = 0;  // kept, not used
    uint32_t outputAUD = 0;
};

struct NV_ENC_CONFIG_HEVC {
    uint32_t level = 0;
    uint32_t idrPeriod = NV_ENC_INFINITE_GOPLENGTH;
    uint32_t repeatSPSPPS = 0;
    uint32_t enableIntraRefresh = 0;
    uint32_t sliceMode = 0;
    uint32_t sliceModeData = 0;
    uint32_t enableLTR = 0;
    uint32_t outputAUD = 0;
};

struct NV_ENC_CODEC_CONFIG {
    NV_ENC_CONFIG_H264 h264Config;
    NV_ENC_CONFIG_HEVC hevcConfig;
};

struct NV_ENC_CONFIG {
    uint32_t gopLength = NV_ENC_INFINITE_GOPLENGTH;  // the kit's GOP is always endless
    int32_t frameIntervalP = 1;                      // 1: no B-frames (the only mode)
    NV_ENC_RC_PARAMS rcParams;
    NV_ENC_CODEC_CONFIG encodeCodecConfig;
};

struct NV_ENC_INITIALIZE_PARAMS {
    NvGuid encodeGUID;
    NvGuid presetGUID;
    uint32_t encodeWidth = 0;
    uint32_t encodeHeight = 0;
    uint32_t darWidth = 0;
    uint32_t darHeight = 0;
    uint32_t frameRateNum = 30;
    uint32_t frameRateDen = 1;
    uint32_t enableEncodeAsync = 1;  // the kit always encodes on its own thread
    uint32_t enablePTD = 1;          // the kit always decides picture types
    uint32_t maxEncodeWidth = 0;
    uint32_t maxEncodeHeight = 0;
    NV_ENC_CONFIG* encodeConfig = nullptr;                               // points into the encoder object
    NV_ENC_BUFFER_FORMAT bufferFormat = NV_ENC_BUFFER_FORMAT_UNDEFINED;  // set by the option object
};

struct NV_ENC_PIC_PARAMS {
    uint32_t inputWidth = 0;   // filled by the kit
    uint32_t inputHeight = 0;  // filled by the kit
    uint32_t inputPitch = 0;   // filled by the kit
    uint32_t encodePicFlags = 0;
    uint64_t inputTimeStamp = 0;  // comes back as the packet's time stamp
    uint64_t inputDuration = 0;
    void* inputBuffer = nullptr;      // filled by the kit
    void* outputBitstream = nullptr;  // filled by the kit
    void* completionEvent = nullptr;  // not used: the kit signals completion to GetEncodedPacketOnce itself
    NV_ENC_BUFFER_FORMAT bufferFmt = NV_ENC_BUFFER_FORMAT_UNDEFINED;  // filled by the kit
};

}  // namespace plat::gpu
