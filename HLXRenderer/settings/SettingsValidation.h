#pragma once
// Corrections of settings values that would make the plug-in misbehave.
// Each correction logs its message at level 4.
#include "settings/PluginPrivateSettings.h"
#include "settings/PluginSettings.h"

namespace HLX {

// Checks what was read from the settings file, in a fixed order, and corrects bad values.
void ValidateFileSettings(PluginSettings& block, PluginPrivateSettings& values);

// Checks a block given by a host: eye size, frame rate and ports by the same rules as
// the file, and every string field cut to its size with a terminating NUL.
void ValidateHostSettings(PluginSettings& block);

}  // namespace HLX
