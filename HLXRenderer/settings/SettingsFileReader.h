#pragma once
// Reads the block and the private values from the settings file (without validation).
#include "HLXUtils/HLXSettings.h"
#include "settings/PluginPrivateSettings.h"
#include "settings/PluginSettings.h"

namespace HLX {

// Fills every field from its key (the default when the key or file is missing), composes
// the three pose file paths under the settings file's folder, and cuts strings that do not
// fit their field.
void ReadSettingsFile(const HLXSettings& file, PluginSettings& block, PluginPrivateSettings& values);

// Copies text into a fixed field, cut to size - 1 characters and NUL-terminated.
void CopyToField(char* field, size_t size, const std::string& text);

}  // namespace HLX
