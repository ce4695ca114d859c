#include "plat/audio/driver_inf.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <regex>

#include "plat/audio/virtual_audio_names.h"

namespace plat::audio {

namespace {

std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool printable(const std::string& line) {
    return std::all_of(line.begin(), line.end(), [](unsigned char c) { return c == '\t' || c == '\r' || c >= 0x20; });
}

}  // namespace

bool parse_driver_inf(const std::string& text, DriverInf& out, std::string& reason) {
    out = {};
    if (text.size() > kMaxInfBytes) return reason = "file too large", false;
    std::string section;
    size_t lineNo = 0, start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNo;
        if (!printable(line)) return reason = "control character on line " + std::to_string(lineNo), false;
        line = trim(line);
        if (line.empty() || line[0] == ';') continue;
        if (line.front() == '[') {
            if (line.back() != ']') return reason = "broken section line " + std::to_string(lineNo), false;
            section = lower(trim(line.substr(1, line.size() - 2)));
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            if (section == "version" || section == "soundserver")
                return reason = "line " + std::to_string(lineNo) + " has no value", false;
            continue;  // other sections belong to other systems
        }
        const std::string key = lower(trim(line.substr(0, eq)));
        const std::string value = trim(line.substr(eq + 1));
        if (section == "version") {
            if (key == "class") out.className = value;
            if (key == "classguid") out.classGuid = value;
        } else if (section == "soundserver") {
            if (key == "source")
                out.sourceModule = value;
            else if (key == "sink")
                out.sinkModule = value;
            else
                return reason = "unknown key " + key + " in [SoundServer]", false;
        }
        if (start > text.size()) break;
    }
    static const std::regex kClassName("[A-Za-z][A-Za-z0-9_]{0,31}");
    static const std::regex kGuid("\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}");
    if (!std::regex_match(out.className, kClassName)) return reason = "missing or invalid Class", false;
    if (!std::regex_match(out.classGuid, kGuid)) return reason = "missing or invalid ClassGuid", false;
    if (out.sourceModule != kSourceModule) return reason = "Source must be " + std::string(kSourceModule), false;
    if (out.sinkModule != kSinkModule) return reason = "Sink must be " + std::string(kSinkModule), false;
    return true;
}

bool read_driver_inf(const std::string& path, DriverInf& out, std::string& reason) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return reason = "cannot open " + path, false;
    std::string text;
    text.resize(kMaxInfBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return parse_driver_inf(text, out, reason);
}

}  // namespace plat::audio
