#pragma once
// The installed NVIDIA display driver's version.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat::system {

// The version in hundredths (461.09 -> 46109); empty when no NVIDIA driver is loaded
// or its version cannot be read.
std::optional<uint32_t> nvidia_driver_version();

// Turns "major.minor[.patch]" into hundredths; minors above 99 count as 99 so that
// later releases never compare below earlier ones.
std::optional<uint32_t> parse_nvidia_version(std::string_view text);

// The file the version is read from (tests); an empty path restores the kernel module's.
void set_nvidia_version_file(const std::string& path);

}  // namespace plat::system
