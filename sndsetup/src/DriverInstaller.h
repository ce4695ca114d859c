#pragma once
// Installs, or reinstalls, the virtual audio device from its INF file: removes the first old
// device of the INF's class that carries the device's compatible id, creates a new one and
// installs the driver on it. Every step's outcome is shown as it happens.
#include <functional>
#include <string>

#include "plat/audio/device_registry.h"

namespace sndsetup {

using ShowText = std::function<void(const std::string&)>;
using WaitMs = std::function<void(int)>;

// 0 on success, -1 to -7 for the step that failed.
int InstallDriver(plat::audio::DeviceRegistry& registry, const std::string& infPath, const ShowText& show,
                  const WaitMs& wait);

// A name with a drive ("C:...") or a path is used as given; a plain name is looked for beside
// the program.
std::string MakeModulePath(const std::string& name, const std::string& programPath);

// Writes "<call> failed with error <code>: <text>" to standard output when the registry holds
// an error.
void ReportLastError(const plat::audio::DeviceRegistry& registry, const char* call);

}  // namespace sndsetup
