#include "LiveSettingRead.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>

#include "plat/ini_file.h"

namespace micbridge {

namespace {

constexpr size_t kBufferBytes = 16 * 1024;

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

bool sameSection(std::string_view a, std::string_view b) {
    return iequals(a.empty() ? "General" : a, b.empty() ? "General" : b);
}

// A name the shared reader would take as it stands: printable ASCII without its escapes.
// Anything else (escapes, bytes of other characters) is left to the shared reader.
bool plainName(std::string_view s) {
    for (const char c : s)
        if (c < 0x20 || c > 0x7E || c == '\\' || c == '%' || c == '"') return false;
    return true;
}

// A value that is a plain integer or nothing; the shared reader unescapes anything else first.
bool plainNumber(std::string_view s) {
    for (const char c : s)
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == ' ' || c == '\t')) return false;
    return true;
}

}  // namespace

bool readProfileIntQuickly(const char* path, const char* section, const char* key, int32_t def, int32_t* out) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) return false;
        *out = def;
        return true;
    }
    char buffer[kBufferBytes];
    size_t size = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer + size, sizeof buffer - size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        size += static_cast<size_t>(n);
        if (size == sizeof buffer) break;
    }
    char probe;
    const bool larger = size == sizeof buffer && ::read(fd, &probe, 1) > 0;
    ::close(fd);
    if (larger) return false;

    return readProfileIntFromText(std::string_view(buffer, size), section, key, def, out);
}

bool readProfileIntFromText(std::string_view text, const char* section, const char* key, int32_t def, int32_t* out) {
    // Every byte-order mark at the start is skipped, as the shared reader does.
    while (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::string_view current;  // before any header: [General]
    while (!text.empty()) {
        // A line ends at LF, at CR alone, or at CR LF: blank lines between do not matter.
        const size_t end = std::min(text.find_first_of("\r\n"), text.size());
        const std::string_view line = trim(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[' && line.find(']') != std::string_view::npos) {
            current = trim(line.substr(1, line.find(']') - 1));
            if (!plainName(current)) return false;
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0 || !sameSection(current, section)) continue;
        const std::string_view name = trim(line.substr(0, eq));
        if (!plainName(name)) return false;
        if (!iequals(name, key)) continue;
        const std::string_view value = trim(line.substr(eq + 1));
        if (!plainNumber(value)) return false;
        const auto parsed = plat::parse_profile_int(value);
        *out = !parsed ? def
                       : static_cast<int32_t>(std::clamp<int64_t>(*parsed, std::numeric_limits<int32_t>::min(),
                                                                  std::numeric_limits<int32_t>::max()));
        return true;
    }
    *out = def;
    return true;
}

}  // namespace micbridge
