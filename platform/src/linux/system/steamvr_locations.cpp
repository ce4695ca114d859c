/*
 * Builds the paths of SteamVR's registry file and programs from environment variables or a given
 * runtime folder. It only joins text: nothing checks that a resulting path exists.
 */
#include "plat/system/steamvr_locations.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace plat::system {
namespace {

std::string env_text(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// An unset and an empty HOME are treated alike; the user database is then asked, and an empty
// result means no home is known.
std::string home_folder() {
    std::string home = env_text("HOME");
    if (!home.empty()) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return {};
}

// Stops at one character so that the root "/" does not become empty.
std::string without_trailing_separators(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

}  // namespace

// The override wins and is returned unchanged. Otherwise, with XDG_CONFIG_HOME unset and HOME
// "/home/u/", the result is "/home/u/.config/openvr/openvrpaths.vrpath". Empty means no base
// folder was found.
std::string openvr_paths_file() {
    if (std::string override_path = env_text("VR_PATHREG_OVERRIDE"); !override_path.empty()) return override_path;
    std::string config = env_text("XDG_CONFIG_HOME");
    if (config.empty()) {
        const std::string home = home_folder();
        if (home.empty()) return {};
        config = without_trailing_separators(home) + "/.config";
    }
    return without_trailing_separators(config) + "/openvr/openvrpaths.vrpath";
}

std::string vrpathreg_program(const std::string& runtime_dir) {
    return without_trailing_separators(runtime_dir) + "/bin/vrpathreg.sh";
}

std::string vrstartup_program(const std::string& runtime_dir) {
    return without_trailing_separators(runtime_dir) + "/bin/vrstartup.sh";
}

std::string vrserver_program(const std::string& runtime_dir) {
    return without_trailing_separators(runtime_dir) + "/bin/linux64/vrserver";
}

const char* vrserver_process_name() { return "vrserver"; }
const char* vrmonitor_process_name() { return "vrmonitor"; }

}  // namespace plat::system
