/*
 * Parses a small INF text into a DriverInf, or refuses it with a reason. The parser walks the text
 * line by line and remembers the current section, so a key counts only under the header above it;
 * the collected values are checked after the last line. The file reader loads a bounded number of
 * bytes and hands them to the parser, which applies the size rule and the content rules. After a
 * refusal the output can still hold values read so far, so only a true result makes it usable.
 */
#include "plat/audio/driver_inf.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string_view>

#include "plat/audio/virtual_audio_names.h"

namespace plat::audio {

namespace {

std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

std::string lower(std::string s) {
    // tolower is undefined for negative values other than EOF, so the byte goes in as unsigned
    // char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool printable(const std::string& line) {
    // Bytes from 0x80 up pass, so UTF-8 text is accepted; a NUL byte is refused.
    return std::all_of(line.begin(), line.end(), [](unsigned char c) { return c == '\t' || c == '\r' || c >= 0x20; });
}

bool ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool hex_digit(char c) {
    return ascii_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// A letter, then at most 31 letters, digits or underscores.
bool is_class_name(const std::string& name) {
    if (name.empty() || name.size() > 32 || !ascii_letter(name[0])) return false;
    return std::all_of(name.begin() + 1, name.end(), [](char c) { return ascii_letter(c) || ascii_digit(c) || c == '_'; });
}

// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} in hexadecimal digits of either case.
bool is_braced_guid(const std::string& guid) {
    constexpr std::string_view layout = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    if (guid.size() != layout.size()) return false;
    for (size_t i = 0; i < layout.size(); ++i)
        if (layout[i] == 'X' ? !hex_digit(guid[i]) : guid[i] != layout[i]) return false;
    return true;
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
        // On the last line end is text.size(), so start moves past it and the loop ends.
        start = end + 1;
        ++lineNo;
        if (!printable(line)) return reason = "control character on line " + std::to_string(lineNo), false;
        line = trim(line);
        // A semicolon opens a comment only at the start of a line; after a value it stays part of
        // that value.
        if (line.empty() || line[0] == ';') continue;
        if (line.front() == '[') {
            if (line.back() != ']') return reason = "broken section line " + std::to_string(lineNo), false;
            // A lone [ has failed the check above, so the line has at least two characters and the
            // subtraction cannot wrap. "[ Version ]" gives "version".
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
        // The split is at the first =, so later ones stay in the value. Its case is kept, because
        // the module names are compared exactly.
        const std::string value = trim(line.substr(eq + 1));
        if (section == "version") {
            // Other keys in this section are ignored, and a repeated key replaces the earlier
            // value.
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
    // A key that never came left its field empty, which fails here too.
    if (!is_class_name(out.className)) return reason = "missing or invalid Class", false;
    if (!is_braced_guid(out.classGuid)) return reason = "missing or invalid ClassGuid", false;
    if (out.sourceModule != kSourceModule) return reason = "Source must be " + std::string(kSourceModule), false;
    if (out.sinkModule != kSinkModule) return reason = "Sink must be " + std::string(kSinkModule), false;
    return true;
}

bool read_driver_inf(const std::string& path, DriverInf& out, std::string& reason) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return reason = "cannot open " + path, false;
    std::string text;
    // One byte above the limit is enough for the parser to see that a file is too large.
    text.resize(kMaxInfBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A shorter file puts the stream in a failed state, but gcount still tells how many bytes
    // arrived.
    text.resize(static_cast<size_t>(in.gcount()));
    return parse_driver_inf(text, out, reason);
}

}  // namespace plat::audio
