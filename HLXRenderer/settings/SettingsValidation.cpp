/*
 * Replaces out-of-range numbers in place and logs each replacement, so callers get usable values
 * and no error result. The file path checks the block together with the codec and other private
 * values. The host path terminates the strings and then shares the eye size, fps and port checks
 * with the file path.
 */
#include "settings/SettingsValidation.h"

#include "HLXUtils/Log.h"
#include "settings/SettingKeys.h"

namespace HLX {
namespace {

// Values compared "as unsigned": a negative value counts as far too large.
bool AboveUnsigned(int32_t value, uint32_t limit) {
    // The cast turns -1 into 4294967295, so one comparison covers both ends of the range 0 to
    // limit.
    return static_cast<uint32_t>(value) > limit;
}

// The message is passed as an argument to "%s", so a percent sign in it would be printed and not
// read as a format.
void Correct(int32_t& value, int32_t replacement, const char* message) {
    value = replacement;
    Log(4, nullptr, "%s", message);
}

void ValidateEyeSize(PluginSettings& block) {
    // Width and height are corrected independently: 0 by 1200 becomes 1440 by 1200.
    if (block.eyeWidth <= 0)
        Correct(block.eyeWidth, Keys::SessionEyeWidth.defaultValue, "Invalid Value, width set to default");
    if (block.eyeHeight <= 0)
        Correct(block.eyeHeight, Keys::SessionEyeHeight.defaultValue, "Invalid Value, height set to default");
}

void ValidateFps(PluginSettings& block) {
    if (block.fps <= 0) Correct(block.fps, Keys::SessionFps.defaultValue, "Invalid Value, fps set to default");
}

// A port the sockets cannot use would be cut to 16 bits and reach some other port.
void ValidatePort(int32_t& port, const Keys::Int& key) {
    // 1 and 65535 are kept, 0 and 65536 are replaced. Cut to 16 bits, 70000 would have become port
    // 4464.
    if (port > 0 && port <= 65535) return;
    port = key.defaultValue;
    Log(4, nullptr, "Invalid Value, %s/%s set to default", key.section, key.name);
}

void ValidatePorts(PluginSettings& block) {
    ValidatePort(block.portL, Keys::RtpPortL);
    ValidatePort(block.portR, Keys::RtpPortR);
    ValidatePort(block.portEvent, Keys::RtpPortEvent);
    ValidatePort(block.posePort, Keys::PoseFeederPort);
    ValidatePort(block.audioPort, Keys::AudioPort);
}

// Writes only the last byte: a string that ends earlier is unchanged, and one that fills the whole
// field loses its last character.
template <size_t N>
void Terminate(char (&field)[N]) {
    field[N - 1] = '\0';
}

}  // namespace

void ValidateFileSettings(PluginSettings& block, PluginPrivateSettings& values) {
    CodecSettings& codec = values.codec;
    ValidateEyeSize(block);
    // Unlike the eye size and fps, a value of 0 passes here.
    if (block.fov < 0.0f) {
        block.fov = static_cast<float>(Keys::SessionFov.defaultValue);
        Log(4, nullptr, "Invalid Value, fov set to default");
    }
    ValidateFps(block);
    if (codec.gop <= 0) Correct(codec.gop, Keys::CodecGop.defaultValue, "Invalid Value, GOP set to default");
    // The replacement is a literal, as in several checks below, so a changed default in
    // SettingKeys.h does not carry over to it.
    if (AboveUnsigned(codec.rcMode, 1)) Correct(codec.rcMode, 0, "Invalid Value, rcMode set to default");
    if (codec.bitrate <= 0)
        Correct(codec.bitrate, Keys::CodecBitrate.defaultValue, "Invalid Value, bitrate set to default");
    if (AboveUnsigned(block.audioMode, 2)) Correct(block.audioMode, 2, "Invalid Value, audio set to Stream");
    if (AboveUnsigned(codec.profile, 2)) Correct(codec.profile, 0, "Invalid Value, profile set to default");
    if (AboveUnsigned(codec.entropyCodingMode, 1))
        Correct(codec.entropyCodingMode, 0, "Invalid Value, entropyCodingMode set to default");
    // 2, not the key's default: a bad slice mode falls back to slices of a fixed count.
    if (AboveUnsigned(codec.sliceMode, 3)) Correct(codec.sliceMode, 2, "Invalid Value, sliceMode set to default");
    if (AboveUnsigned(block.localRendering, 1))
        Correct(block.localRendering, 1, "Invalid Value, localRendering set to default");
    if (AboveUnsigned(values.synchronizeToHMDVSync, 1))
        Correct(values.synchronizeToHMDVSync, 1, "Invalid Value, synchronizeToHMDVSync set to default");
    if (AboveUnsigned(block.debugOverlay, 1)) Correct(block.debugOverlay, 0, "Invalid Value, debug overlay set to off");
    ValidatePorts(block);
}

// Leaves fov, audioMode, localRendering and debugOverlay as the host gave them; only the file path
// checks those.
void ValidateHostSettings(PluginSettings& block) {
    Terminate(block.inputFile);
    Terminate(block.outputFile);
    Terminate(block.controllerOutputFile);
    Terminate(block.sink);
    ValidateEyeSize(block);
    ValidateFps(block);
    ValidatePorts(block);
}

}  // namespace HLX
