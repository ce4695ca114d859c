#include <unistd.h>

#include <cstdlib>

#include "plat/audio/virtual_audio_names.h"

namespace plat::audio {

std::string virtual_device_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) return std::string(runtime) + "/hlx-virtual-audio";
    return "/tmp/hlx-virtual-audio-" + std::to_string(::getuid());
}

std::string virtual_control_path() {
    // The control device's name without its device-namespace prefix.
    std::string name = kControlDeviceName;
    const auto slash = name.rfind('\\');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    return virtual_device_folder() + "/" + name;
}

}  // namespace plat::audio
