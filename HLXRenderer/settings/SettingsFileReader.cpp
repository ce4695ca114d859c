/*
 * Copies the settings file key by key into two structures: the block that hosts can read and the
 * private values kept beside it. ReadSettingsFile runs ReadBlock and then ReadPrivate, which hands
 * the codec part to ReadCodec. The values come through ReadSetting, so a missing key gives the
 * default from SettingKeys.h. Text for fixed char arrays goes through CopyToField. Numbers are
 * mostly stored as read, so ValidateFileSettings has to run afterwards, before they are used.
 */
#include "settings/SettingsFileReader.h"

#include <algorithm>
#include <cstring>

#include "settings/SettingKeys.h"

namespace HLX {

// Zero-fills everything after the copied text, so no bytes of an earlier, longer text remain. With
// size 8, "abc" gives n = 3 and five zero bytes; a ten-character text gives n = 7 and a single
// zero byte, the terminator.
void CopyToField(char* field, size_t size, const std::string& text) {
    // For a size of 0, size - 1 would wrap to the largest size_t and the copy would run past the
    // field.
    if (size == 0) return;
    const size_t n = std::min(text.size(), size - 1);
    std::copy_n(text.data(), n, field);
    std::memset(field + n, 0, size - n);
}

namespace {

// N is deduced from the array itself, so the limit cannot differ from the field's real size, and a
// plain pointer does not compile here.
template <size_t N>
void ReadText(const HLXSettings& file, const Keys::Text& key, char (&field)[N]) {
    CopyToField(field, N, ReadSetting(file, key));
}

// The pose files lie under the settings file's folder.
template <size_t N>
void ReadPoseFilePath(const HLXSettings& file, const Keys::Text& key, char (&field)[N]) {
    // The cut applies to the joined path and not to the key's text alone, so a long folder leaves
    // less room for the file name.
    CopyToField(field, N, ToNativePath(file.GetConfigFilePath() + ".\\" + ReadSetting(file, key)));
}

void ReadBlock(const HLXSettings& file, PluginSettings& b) {
    // Clears what an earlier Replace may have left, so a field that no line below sets ends with
    // its initial value.
    b = PluginSettings{};
    b.eyeWidth = ReadSetting(file, Keys::SessionEyeWidth);
    b.eyeHeight = ReadSetting(file, Keys::SessionEyeHeight);
    b.fps = ReadSetting(file, Keys::SessionFps);
    // The block holds floats, while fov and farClipPlane are int keys and nearClipPlane is a
    // double key, hence the casts.
    b.fov = static_cast<float>(ReadSetting(file, Keys::SessionFov));
    b.nearClipPlane = static_cast<float>(ReadSetting(file, Keys::SessionNearClipPlane));
    b.farClipPlane = static_cast<float>(ReadSetting(file, Keys::SessionFarClipPlane));
    b.localRendering = ReadSetting(file, Keys::SessionLocalRendering);
    b.poseFeederMode = ReadSetting(file, Keys::PoseFeederMode);
    ReadPoseFilePath(file, Keys::PoseFeederInputFile, b.inputFile);
    ReadPoseFilePath(file, Keys::PoseFeederOutputFile, b.outputFile);
    ReadPoseFilePath(file, Keys::PoseFeederControllerOutputFile, b.controllerOutputFile);
    b.interPupilDistance = ReadSetting(file, Keys::SessionInterPupilDistance);
    b.initialOffsetX = ReadSetting(file, Keys::PoseFeederInitialOffsetX);
    b.initialOffsetY = ReadSetting(file, Keys::PoseFeederInitialOffsetY);
    b.initialOffsetZ = ReadSetting(file, Keys::PoseFeederInitialOffsetZ);
    b.initialOffsetPitch = ReadSetting(file, Keys::PoseFeederInitialOffsetPitch);
    b.initialOffsetYaw = ReadSetting(file, Keys::PoseFeederInitialOffsetYaw);
    b.initialOffsetRoll = ReadSetting(file, Keys::PoseFeederInitialOffsetRoll);
    b.positionScaleX = ReadSetting(file, Keys::PoseFeederPositionScaleX);
    b.positionScaleY = ReadSetting(file, Keys::PoseFeederPositionScaleY);
    b.positionScaleZ = ReadSetting(file, Keys::PoseFeederPositionScaleZ);
    b.transparentBackground = ReadSetting(file, Keys::SessionTransparentBackground);
    b.antiAliasingMode = ReadSetting(file, Keys::AntiAliasingMode);
    b.minThreshhold = ReadSetting(file, Keys::AntiAliasingMinThreshhold);
    b.edgeThreshhold = ReadSetting(file, Keys::AntiAliasingEdgeThreshhold);
    b.edgeSharpness = ReadSetting(file, Keys::AntiAliasingEdgeSharpness);
    b.audioMode = ReadSetting(file, Keys::AudioMode);
    // The ports come from different sections: portL, portR and portEvent from [rtp], posePort from
    // [poseFeeder] and audioPort from [audio]. The mtu here is the [rtp] one, not the audio mtu.
    b.portL = ReadSetting(file, Keys::RtpPortL);
    b.portR = ReadSetting(file, Keys::RtpPortR);
    b.mtu = ReadSetting(file, Keys::RtpMtu);
    b.posePort = ReadSetting(file, Keys::PoseFeederPort);
    b.debugOverlay = ReadSetting(file, Keys::SessionDebugOverlay);
    ReadText(file, Keys::SessionSink, b.sink);
    b.audioPort = ReadSetting(file, Keys::AudioPort);
    b.logLevel = ReadSetting(file, Keys::SessionLogLevel);
    b.streamingWidth = ReadSetting(file, Keys::SessionStreamingWidth);
    b.streamingHeight = ReadSetting(file, Keys::SessionStreamingHeight);
    b.portEvent = ReadSetting(file, Keys::RtpPortEvent);
}

// Takes the [codec] numbers without range checks. The level is provisional, since the settings
// store replaces it after validation.
void ReadCodec(const HLXSettings& file, CodecSettings& c) {
    c.gop = ReadSetting(file, Keys::CodecGop);
    c.rcMode = ReadSetting(file, Keys::CodecRcMode);
    c.bitrate = ReadSetting(file, Keys::CodecBitrate);
    c.level = ReadSetting(file, Keys::CodecLevel);
    c.maxBitrate = ReadSetting(file, Keys::CodecMaxBitrate);
    c.bufferSizeVBV = ReadSetting(file, Keys::CodecBufferSizeVBV);
    c.codec = ReadSetting(file, Keys::CodecCodec);
    c.profile = ReadSetting(file, Keys::CodecProfile);
    c.entropyCodingMode = ReadSetting(file, Keys::CodecEntropyCodingMode);
    c.format = ReadSetting(file, Keys::CodecFormat);
    c.minIQP = ReadSetting(file, Keys::CodecMinIQP);
    c.maxIQP = ReadSetting(file, Keys::CodecMaxIQP);
    c.minPQP = ReadSetting(file, Keys::CodecMinPQP);
    c.maxPQP = ReadSetting(file, Keys::CodecMaxPQP);
    // On/off settings with int keys are compared with 0, so 1, 2 and -1 all give true.
    c.enableForceIntraRefresh = ReadSetting(file, Keys::CodecEnableForceIntraRefresh) != 0;
    c.intraRefreshLength = ReadSetting(file, Keys::CodecIntraRefreshLength);
    c.intraRefreshPeriod = ReadSetting(file, Keys::CodecIntraRefreshPeriod);
    c.sliceMode = ReadSetting(file, Keys::CodecSliceMode);
    c.sliceSize = ReadSetting(file, Keys::CodecSliceSize);
    c.independentSliceEncode = ReadSetting(file, Keys::CodecIndependentSliceEncode) != 0;
    c.enableHWAccel = ReadSetting(file, Keys::CodecEnableHWAccel) != 0;
    c.encoderOutputMode = ReadSetting(file, Keys::CodecEncoderOutputMode);
    c.lowLatencyMode = ReadSetting(file, Keys::CodecLowLatencyMode);
}

// Fills the values that a host's block does not carry, so a later Replace cannot change them.
void ReadPrivate(const HLXSettings& file, PluginPrivateSettings& v) {
    v.remoteIPAddr = ReadSetting(file, Keys::SessionRemoteIPAddr);
    // Only a longer text is resized, because resize would pad a shorter one with NUL characters.
    if (v.remoteIPAddr.size() > PluginPrivateSettings::kMaxRemoteIPAddr)
        v.remoteIPAddr.resize(PluginPrivateSettings::kMaxRemoteIPAddr);
    v.overlayTextMode = static_cast<uint32_t>(ReadSetting(file, Keys::SessionOverlayTextMode));
    v.synchronizeToHMDVSync = ReadSetting(file, Keys::SessionSynchronizeToHMDVSync);
    // Folds the key into two states: 2 stays 2, while 0, 1, 3 or a negative number becomes 0. No
    // range check is needed later.
    v.atwMode = ReadSetting(file, Keys::SessionDefaultAtwMode) == 2 ? 2 : 0;
    v.dfsEnable = ReadSetting(file, Keys::SessionDFSEnable);
    v.enableDebugFeature = ReadSetting(file, Keys::SessionEnableDebugFeature);
    v.enableYCoCg = ReadSetting(file, Keys::SessionEnableYCoCg);
    v.enableAlpha = ReadSetting(file, Keys::SessionEnableAlpha);
    ReadCodec(file, v.codec);
    v.dummyPktInterval = ReadSetting(file, Keys::SessionDummyPktInterval);
    v.frameAdvanceInNs = ReadSetting(file, Keys::RtpFrameAdvanceInNs);
}

}  // namespace

// The two halves fill separate objects and neither uses the other's results, so their order does
// not matter.
void ReadSettingsFile(const HLXSettings& file, PluginSettings& block, PluginPrivateSettings& values) {
    ReadBlock(file, block);
    ReadPrivate(file, values);
}

}  // namespace HLX
