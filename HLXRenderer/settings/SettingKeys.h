/*
 * Ties each settings key to its section, name, type and default in one constant, so a reader
 * passes a single object and the default travels with the key. ReadSetting unpacks such a constant
 * into a GetValue call. The validation code takes several of its replacement values from the same
 * constants, so changing one of those defaults changes both the result for a missing key and the
 * correction of a bad value.
 */
#pragma once
// Every key of HLXPlugin.ini that the plug-in reads, with its type and default.
// Parts of the plug-in that read a key later (when streaming is set up) take it
// from here so that every reader uses the same default.
#include <cstdint>
#include <string>

#include "HLXUtils/HLXSettings.h"

namespace HLX {

// A plain aggregate, so the keys below can be brace-initialised as compile-time constants. Text
// keys hold const char* for that reason; their pointers refer to string literals, which live as
// long as the program.
template <typename T>
struct SettingKey {
    const char* section;
    const char* name;
    // Passed to GetValue as the fallback; its type also takes part in choosing which GetValue is
    // called.
    T defaultValue;
};

// The return type follows GetValue and is not bound to T. The file reader stores or passes on the
// result of a Text key as a std::string.
template <typename T>
auto ReadSetting(const HLXSettings& settings, const SettingKey<T>& key) {
    return settings.GetValue(key.section, key.name, key.defaultValue);
}

namespace Keys {

using Int = SettingKey<int>;
using Float = SettingKey<float>;
using Double = SettingKey<double>;
using Bool = SettingKey<bool>;
using Text = SettingKey<const char*>;

// [session]
inline constexpr Int SessionEyeWidth{"session", "eyeWidth", 1440};
// The two eye size defaults also replace a size of 0 or less, so they must be positive themselves.
inline constexpr Int SessionEyeHeight{"session", "eyeHeight", 1440};
// Validation does not touch the two streaming sizes, so a 0 reaches the block as 0.
inline constexpr Int SessionStreamingWidth{"session", "streamingWidth", 0};
inline constexpr Int SessionStreamingHeight{"session", "streamingHeight", 0};
// Also the replacement for an fps of 0 or less, so it must stay positive.
inline constexpr Int SessionFps{"session", "fps", 60};
// Read as a whole number and converted to float for the block, so 80 becomes 80.0f. A negative
// value is corrected to this default.
inline constexpr Int SessionFov{"session", "fov", 80};
// Read as a double and narrowed to float for the block, while the far plane is read as a whole
// number.
inline constexpr Double SessionNearClipPlane{"session", "nearClipPlane", 0.1};
inline constexpr Int SessionFarClipPlane{"session", "farClipPlane", 300};
// Values other than 0 and 1 are corrected to 1. Validation writes that 1 as a literal, so a new
// default here would not change the correction.
inline constexpr Int SessionLocalRendering{"session", "localRendering", 1};
inline constexpr Float SessionInterPupilDistance{"session", "interPupilDistance", 0.064f};
inline constexpr Text SessionRemoteIPAddr{"session", "remoteIPAddr", ""};
inline constexpr Int SessionOverlayTextMode{"session", "overlayTextMode", 0};
inline constexpr Int SessionTransparentBackground{"session", "transparentBackground", 0};
inline constexpr Int SessionSynchronizeToHMDVSync{"session", "synchronizeToHMDVSync", 1};
// The file reader keeps 2 and turns every other number into 0, so a 1 in the file gives 0 and not
// this default.
inline constexpr Int SessionDefaultAtwMode{"session", "defaultAtwMode", 2};
inline constexpr Bool SessionDFSEnable{"session", "DFSEnable", true};
inline constexpr Int SessionEnableDebugFeature{"session", "enableDebugFeature", 0};
inline constexpr Bool SessionEnableYCoCg{"session", "enableYCoCg", true};
inline constexpr Bool SessionEnableAlpha{"session", "enableAlpha", false};
inline constexpr Int SessionDummyPktInterval{"session", "dummyPktInterval", 1};
inline constexpr Int SessionDebugOverlay{"session", "debugOverlay", 0};
// The audio sink factory acts on "rtp" and "file"; for other text it makes a sink only when the
// audio mode is 1.
inline constexpr Text SessionSink{"session", "sink", "rtp"};
// Goes to SetLogLevel after the file has been read and validated, so messages logged during that
// first validation still fall under the earlier level.
inline constexpr Int SessionLogLevel{"session", "logLevel", 3};
inline constexpr Int SessionBitRateControl{"session", "bitRateControl", 0};
inline constexpr Bool SessionDumpAlphaFramebuffer{"session", "dumpAlphaFramebuffer", false};
inline constexpr Bool SessionDumpAlphaBitstream{"session", "dumpAlphaBitstream", false};
inline constexpr Int SessionAlphaPortL{"session", "alphaPortL", 7000};
inline constexpr Int SessionAlphaPortR{"session", "alphaPortR", 7002};

// [poseFeeder]
inline constexpr Int PoseFeederMode{"poseFeeder", "mode", 2};
inline constexpr Float PoseFeederInitialOffsetX{"poseFeeder", "initialOffsetX", 0.0f};
inline constexpr Float PoseFeederInitialOffsetY{"poseFeeder", "initialOffsetY", 0.0f};
inline constexpr Float PoseFeederInitialOffsetZ{"poseFeeder", "initialOffsetZ", 0.0f};
inline constexpr Float PoseFeederInitialOffsetPitch{"poseFeeder", "initialOffsetPitch", 0.0f};
inline constexpr Float PoseFeederInitialOffsetYaw{"poseFeeder", "initialOffsetYaw", 0.0f};
inline constexpr Float PoseFeederInitialOffsetRoll{"poseFeeder", "initialOffsetRoll", 0.0f};
inline constexpr Float PoseFeederPositionScaleX{"poseFeeder", "positionScaleX", 1.0f};
inline constexpr Float PoseFeederPositionScaleY{"poseFeeder", "positionScaleY", 1.0f};
inline constexpr Float PoseFeederPositionScaleZ{"poseFeeder", "positionScaleZ", 1.0f};
// The three file keys of this section are taken relative to the settings file's folder: the reader
// puts that folder and ".\\" in front of the text.
inline constexpr Text PoseFeederInputFile{"poseFeeder", "inputFile", "poseInput.txt"};
inline constexpr Text PoseFeederOutputFile{"poseFeeder", "outputFile", ""};
// The key text is what GetValue looks up, so keep its spelling even though it differs from the
// constant's name.
inline constexpr Text PoseFeederControllerOutputFile{"poseFeeder", "controlleroutputFile", ""};
// Also replaces a port outside 1 to 65535. A host block with another pose port makes Replace
// report the pose receiver as affected.
inline constexpr Int PoseFeederPort{"poseFeeder", "port", 8888};

// [antiAliasing]
inline constexpr Int AntiAliasingMode{"antiAliasing", "mode", 0};
inline constexpr Float AntiAliasingMinThreshhold{"antiAliasing", "minThreshhold", 0.0f};
inline constexpr Float AntiAliasingEdgeThreshhold{"antiAliasing", "edgeThreshhold", 0.0f};
inline constexpr Float AntiAliasingEdgeSharpness{"antiAliasing", "edgeSharpness", 0.0f};

// [audio]
inline constexpr Int AudioMode{"audio", "mode", 2};
inline constexpr Int AudioPort{"audio", "port", 6000};
// The audio sink factory reads audioWindow and mtu by their literal names with its own copies of
// the defaults 0 and 13000, so change both places together.
inline constexpr Int AudioWindow{"audio", "audioWindow", 0};
inline constexpr Int AudioMtu{"audio", "mtu", 13000};

// [codec]
inline constexpr Int CodecGop{"codec", "gop", 4};
inline constexpr Int CodecRcMode{"codec", "rcMode", 0};
inline constexpr Int CodecBitrate{"codec", "bitrate", 50000000};
// Only a starting value: the settings store passes it through CheckH264Level with the eye size and
// fps and keeps the result.
inline constexpr Int CodecLevel{"codec", "level", 51};
inline constexpr Int CodecProfile{"codec", "profile", 0};
inline constexpr Int CodecEntropyCodingMode{"codec", "entropyCodingMode", 0};
inline constexpr Int CodecMaxBitrate{"codec", "maxBitrate", 100000000};
inline constexpr Int CodecBufferSizeVBV{"codec", "bufferSizeVBV", -1};
inline constexpr Int CodecCodec{"codec", "codec", 0};  // 0 H.264, 1 HEVC
inline constexpr Int CodecFormat{"codec", "format", 1};
inline constexpr Int CodecMinIQP{"codec", "minIQP", 0};
inline constexpr Int CodecMaxIQP{"codec", "maxIQP", 51};
inline constexpr Int CodecMinPQP{"codec", "minPQP", 0};
inline constexpr Int CodecMaxPQP{"codec", "maxPQP", 51};
inline constexpr Int CodecEnableForceIntraRefresh{"codec", "enableForceIntraRefresh", 0};
inline constexpr Int CodecIntraRefreshLength{"codec", "intraRefreshLength", -1};
inline constexpr Int CodecIntraRefreshPeriod{"codec", "intraRefreshPeriod", -1};
// This 0 applies when the key is missing; a value outside 0 to 3 becomes 2 instead.
inline constexpr Int CodecSliceMode{"codec", "SliceMode", 0};
inline constexpr Int CodecSliceSize{"codec", "sliceSize", 10};
inline constexpr Int CodecIndependentSliceEncode{"codec", "independentSliceEncode", 0};
inline constexpr Int CodecEncoderOutputMode{"codec", "encoderOutputMode", 0};
inline constexpr Bool CodecLowLatencyMode{"codec", "lowLatencyMode", true};
inline constexpr Int CodecEnableHWAccel{"codec", "enableHWAccel", 1};
inline constexpr Text CodecEnableForceSPSPPS{"codec", "enableForceSPSPPS", "Radeon"};  // comma-separated card names

// [rtp]
inline constexpr Int RtpFrameAdvanceInNs{"rtp", "frameAdvanceInNs", 6000000};
inline constexpr Int RtpPortL{"rtp", "portL", 5000};
inline constexpr Int RtpPortR{"rtp", "portR", 5002};
inline constexpr Int RtpPortEvent{"rtp", "portEvent", 5004};
inline constexpr Int RtpMtu{"rtp", "mtu", 16000};
inline constexpr Int RtpStreamingMode{"rtp", "streamingMode", 1};  // 1 UDP, 0 TCP server
inline constexpr Int RtpTxSocketSize{"rtp", "txSocketSize", 1000000000};

// [file]
inline constexpr Bool FileAddSEINAL{"file", "addSEINAL", true};
inline constexpr Text FileFileL{"file", "fileL", ".\\OutputLeft.h264"};
inline constexpr Text FileFileR{"file", "fileR", ".\\OutputRight.h264"};

}  // namespace Keys

// The plug-in's settings file, relative to the process's current folder.
inline constexpr const char* kPluginSettingsFile = ".\\HLXPlugin.ini";

}  // namespace HLX
