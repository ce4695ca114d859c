#pragma once
// The virtual audio driver's INF file as the Linux installer reads it: the device class
// ([Version] Class and ClassGuid) and the sound-server modules that make the device
// ([SoundServer] Source and Sink). The file comes from outside, so it is read strictly: anything
// unexpected makes it invalid, and only the two known modules may be named (never arguments).
#include <string>

namespace plat::audio {

struct DriverInf {
    std::string className;
    std::string classGuid;
    std::string sourceModule;
    std::string sinkModule;
};

inline constexpr std::size_t kMaxInfBytes = 64 * 1024;

// False with a reason for a file that is missing, too large or not valid.
bool read_driver_inf(const std::string& path, DriverInf& out, std::string& reason);
bool parse_driver_inf(const std::string& text, DriverInf& out, std::string& reason);

}  // namespace plat::audio
