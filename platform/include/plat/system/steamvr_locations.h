#pragma once
// Where SteamVR keeps its path registry and its tools on this system.
#include <string>

namespace plat::system {

// The path registry file (openvrpaths.vrpath): $VR_PATHREG_OVERRIDE when set,
// else $XDG_CONFIG_HOME/openvr/openvrpaths.vrpath, else ~/.config/openvr/....
// Empty when none of these can be formed (no home folder).
std::string openvr_paths_file();

// SteamVR's own programs inside one runtime folder (trailing separators allowed).
std::string vrpathreg_program(const std::string& runtime_dir);
std::string vrstartup_program(const std::string& runtime_dir);
std::string vrserver_program(const std::string& runtime_dir);

// Process names of SteamVR's server and of its monitor, as the process list gives them.
const char* vrserver_process_name();
const char* vrmonitor_process_name();

}  // namespace plat::system
