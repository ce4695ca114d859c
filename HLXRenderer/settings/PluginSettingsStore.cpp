/*
 * Holds one settings block and the private values beside it. The first Read takes both from the
 * file, validates them and sets the log level; later calls only copy the block out. Replace swaps
 * the whole block for a checked host copy while replaceable_ is true and leaves the private values
 * alone.
 */
#include "settings/PluginSettingsStore.h"

#include <cstring>

#include "HLXUtils/Log.h"
#include "settings/LevelCheck.h"
#include "settings/SettingsFileReader.h"
#include "settings/SettingsValidation.h"

namespace HLX {

PluginSettingsStore::PluginSettingsStore(const std::string& iniPath) : file_(iniPath) {}

void PluginSettingsStore::Read(PluginSettings* out) {
    if (!read_) {
        ReadSettingsFile(file_, block_, values_);
        ValidateFileSettings(block_, values_);
        // Runs after validation, so the level is judged against the corrected eye size and fps.
        values_.codec.level = CheckH264Level(block_.eyeWidth, block_.eyeHeight, block_.fps, values_.codec.level);
        SetLogLevel(block_.logLevel);
        read_ = true;
    }
    if (out) std::memcpy(out, &block_, sizeof block_);
}

PluginSettingsStore::ReplaceResult PluginSettingsStore::Replace(const PluginSettings* settings) {
    if (!replaceable_) {
        Log(5, nullptr, "ReInitialization failed");
        return {-1, false};
    }
    if (!settings) {
        Log(5, nullptr, "SetPluginSettings : no settings given");
        return {-1, false};
    }
    PluginSettings incoming;
    std::memcpy(&incoming, settings, sizeof incoming);
    ValidateHostSettings(incoming);
    // Compared after validation but before block_ is overwritten, so an incoming port of 0 already
    // counts as the default 8888.
    const bool poseAffected = incoming.posePort != block_.posePort || incoming.fps != block_.fps;
    block_ = incoming;
    SetLogLevel(block_.logLevel);
    return {0, poseAffected};
}

}  // namespace HLX
