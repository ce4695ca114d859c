/*
 * Reads the NVIDIA driver version from the loaded kernel module's file and packs it into one
 * number, major * 100 + minor. The path can be replaced under a mutex, and an empty path restores
 * the default.
 */
#include "plat/system/gpu_driver.h"

#include <charconv>
#include <fstream>
#include <mutex>

namespace plat::system {
namespace {

constexpr const char* kModuleVersionFile = "/sys/module/nvidia/version";

std::mutex file_mutex;
std::string& version_file() {
    static std::string path = kModuleVersionFile;
    return path;
}

// Consumes the digits it parses from the front of text, leaving the caller at the next character.
// No digits, or a value beyond 32 bits, gives nullopt.
std::optional<uint32_t> leading_number(std::string_view& text) {
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return value;
}

}  // namespace

// "470.82.01" gives 47082; the third part is ignored. "535.104.05" gives 53599, since a minor
// above 99 is capped so that it cannot spill into the major part. The limit on major keeps the
// product within 32 bits.
std::optional<uint32_t> parse_nvidia_version(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    const auto major = leading_number(text);
    if (!major || *major > 100000) return std::nullopt;
    uint32_t minor = 0;
    if (!text.empty() && text.front() == '.') {
        text.remove_prefix(1);
        const auto parsed = leading_number(text);
        if (!parsed) return std::nullopt;
        minor = *parsed > 99 ? 99 : *parsed;
    }
    return *major * 100 + minor;
}

std::optional<uint32_t> nvidia_driver_version() {
    std::string path;
    {
        std::lock_guard lock(file_mutex);
        path = version_file();
    }
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line)) return std::nullopt;
    return parse_nvidia_version(line);
}

void set_nvidia_version_file(const std::string& path) {
    std::lock_guard lock(file_mutex);
    version_file() = path.empty() ? kModuleVersionFile : path;
}

}  // namespace plat::system
