#pragma once
// The plug-in's settings: read once from the settings file, readable and replaceable by
// hosts until the first frame arrives.
//
// The plug-in object calls Read (Load and GetPluginSettings), Replace (SetPluginSettings),
// LockForStreaming (first SetTexture) and Unlock (Unload). Not thread-safe: the hosts call
// these from their render thread, and Load/Unload never overlap other calls.
#include <string>

#include "HLXUtils/HLXSettings.h"
#include "settings/PluginPrivateSettings.h"
#include "settings/PluginSettings.h"
#include "settings/SettingKeys.h"

namespace HLX {

class PluginSettingsStore {
public:
    explicit PluginSettingsStore(const std::string& iniPath = kPluginSettingsFile);

    // Reads the file the first time only (validates, checks the level, sets the log level);
    // then copies the block to out when out is not null.
    void Read(PluginSettings* out);

    struct ReplaceResult {
        int result;                 // 0 taken, -1 refused
        bool poseReceiverAffected;  // posePort or fps changed: the pose receiver must be rebuilt
    };
    // Takes a host's block unless frames have started ("ReInitialization failed", -1).
    // The block is taken as given except for the checks of ValidateHostSettings; it does
    // not count as a read, so a later first read replaces it with the file's values.
    ReplaceResult Replace(const PluginSettings* settings);

    void LockForStreaming() { replaceable_ = false; }
    void Unlock() { replaceable_ = true; }
    bool Replaceable() const { return replaceable_; }
    bool HasRead() const { return read_; }

    const PluginSettings& Block() const { return block_; }
    const PluginPrivateSettings& Values() const { return values_; }
    const HLXSettings& File() const { return file_; }

private:
    HLXSettings file_;
    PluginSettings block_{};
    PluginPrivateSettings values_;
    bool read_ = false;
    bool replaceable_ = true;
};

}  // namespace HLX
