/*
 * Reads an ini file into a list of lines, answers lookups from that list and writes it back so
 * that untouched lines keep their text. A line holds its raw text, which save writes, beside the
 * decoded name and value, which lookups use, so a setter has to change both. parse decodes through
 * the unescape functions and the setters encode through their counterparts. Names are compared
 * without regard to case, and the first match wins. Changes stay in memory until save; the free
 * functions at the end load the file anew on each call.
 */
#include "plat/ini_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {

// The result views the caller's text. The casts matter because isspace is undefined for negative
// values, which UTF-8 bytes have where char is signed.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Keys outside any section belong to [General], as in Qt's ini files.
bool same_section(std::string_view a, std::string_view b) {
    const auto norm = [](std::string_view s) { return s.empty() ? std::string_view("General") : s; };
    return iequals(norm(a), norm(b));
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Writes one to four bytes by the size of cp: U+00E9 becomes 0xC0 | 3 and 0x80 | 0x29, that is C3
// A9. Surrogates are not checked here; Utf16ToUtf8 keeps them out.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at s[i]; advances i. Invalid bytes come back as themselves.
uint32_t next_code_point(std::string_view s, size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const size_t extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    // A plain byte, a stray continuation byte or a sequence cut off by the end of s moves i by
    // one, so a caller's loop always advances.
    if (extra == 0 || i + extra >= s.size()) {
        ++i;
        return b;
    }
    // The mask strips the length bits of the lead byte: for C3 A9, extra is 1, the mask 0x1F
    // leaves 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
    uint32_t cp = b & (0x3Fu >> extra);
    for (size_t k = 1; k <= extra; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return b;
        }
        cp = (cp << 6) | (c & 0x3Fu);
    }
    i += extra + 1;
    return cp;
}

// Escapes in keys and values name UTF-16 code units, as Qt writes them; characters beyond
// U+FFFF arrive as a surrogate pair and must be joined before they become UTF-8. Bytes that
// stand in the file as they are pass through unchanged.
class Utf16ToUtf8 {
public:
    explicit Utf16ToUtf8(std::string& out) : out_(out) {}
    ~Utf16ToUtf8() { flush(); }
    // A high surrogate waits in high_ until the next call shows whether its partner follows: D83D
    // then DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. If anything else comes first, flush puts
    // out '?' for the lone half.
    void unit(uint32_t u) {
        u &= 0xFFFF;
        if (u >= 0xDC00 && u <= 0xDFFF && high_) {
            append_utf8(out_, 0x10000 + ((high_ - 0xD800) << 10) + (u - 0xDC00));
            high_ = 0;
            return;
        }
        flush();
        if (u >= 0xD800 && u <= 0xDBFF)
            high_ = u;
        else if (u >= 0xDC00 && u <= 0xDFFF)
            out_ += '?';  // a lone surrogate names no character; Qt reads it as '?' too
        else
            append_utf8(out_, u);
    }
    void byte(char c) {
        flush();
        out_ += c;
    }
    void flush() {
        if (high_) out_ += '?';
        high_ = 0;
    }

private:
    // Borrowed: the string must outlive this object, whose destructor may still append to it.
    std::string& out_;
    uint32_t high_ = 0;
};

// Turns '\' into '/', %UXXXX into one code unit and %XX into one character, so a%20b reads as "a
// b". A '%' without enough hex digits after it stays as it is.
std::string unescape_key(std::string_view raw) {
    std::string out;
    Utf16ToUtf8 text(out);
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\\') {
            text.byte('/');
        } else if (c == '%' && i + 5 < raw.size() && raw[i + 1] == 'U' && hex_value(raw[i + 2]) >= 0 &&
                   hex_value(raw[i + 3]) >= 0 && hex_value(raw[i + 4]) >= 0 && hex_value(raw[i + 5]) >= 0) {
            uint32_t cp = 0;
            for (int k = 2; k <= 5; ++k) cp = cp * 16 + static_cast<uint32_t>(hex_value(raw[i + k]));
            text.unit(cp);
            i += 5;
        } else if (c == '%' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 && hex_value(raw[i + 2]) >= 0) {
            text.unit(static_cast<uint32_t>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2])));
            i += 2;
        } else {
            text.byte(c);
        }
    }
    // Done before the return, because the destructor runs after the result is formed and its '?'
    // could miss a copied or moved string.
    text.flush();
    return out;
}

// Writes what unescape_key reads: a space gives %20 and U+20AC gives %U20AC. '=' and ']' are
// escaped too, so a key or section name can't end early when parsed.
std::string escape_key(std::string_view key) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < key.size();) {
        const char c = key[i];
        if (c == '/') {
            out += '\\';
            ++i;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.') {
            out += c;
            ++i;
        } else {
            const uint32_t cp = next_code_point(key, i);
            if (cp <= 0xFF) {
                out += '%';
                out += hex[cp >> 4];
                out += hex[cp & 0xF];
            } else if (cp <= 0xFFFF) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "%%U%04X", static_cast<unsigned>(cp));
                out += buf;
            } else {
                // Qt names code units: a character beyond U+FFFF is a surrogate pair.
                const uint32_t v = cp - 0x10000;
                char buf[16];
                std::snprintf(buf, sizeof buf, "%%U%04X%%U%04X", static_cast<unsigned>(0xD800 + (v >> 10)),
                              static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
                out += buf;
            }
        }
    }
    return out;
}

// to_chars writes the shortest text that reads back as the same double, and does so whatever the
// locale.
std::string format_double(double v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

}  // namespace

// Reads a leading number and ignores what follows it: " -12px" gives -12. Text with no digit after
// the optional sign gives nullopt, so callers can tell it from 0.
std::optional<int64_t> parse_profile_int(std::string_view text) {
    text = trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front()))) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        if (value > (INT64_MAX - 9) / 10) break;  // saturate instead of overflowing
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

namespace {

// A value while it is unescaped: UTF-16 code units from escapes and ASCII, and bytes that
// stood in the file as they are (tagged, so they reach the result unchanged).
constexpr uint32_t kRawByte = 0x10000;

bool starts_with(const std::vector<uint32_t>& units, std::string_view prefix) {
    if (units.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (units[i] != static_cast<unsigned char>(prefix[i])) return false;
    return true;
}

std::string units_to_utf8(const std::vector<uint32_t>& units, size_t from, size_t to) {
    std::string out;
    Utf16ToUtf8 text(out);
    for (size_t i = from; i < to; ++i) {
        if (units[i] & kRawByte)
            text.byte(static_cast<char>(units[i] & 0xFF));
        else
            text.unit(units[i]);
    }
    text.flush();
    return out;
}

// A byte array's characters are its bytes; Qt turns what cannot be one into '?'.
std::string units_to_bytes(const std::vector<uint32_t>& units, size_t from, size_t to) {
    std::string out;
    // An untagged unit above 0xFF, such as 0x20AC, does not fit a byte and becomes '?'; lower
    // units are written as single bytes, not as UTF-8.
    for (size_t i = from; i < to; ++i)
        out += units[i] <= 0xFF || (units[i] & kRawByte) ? static_cast<char>(units[i] & 0xFF) : '?';
    return out;
}

}  // namespace

// The loop turns the raw text into units, and the '@' markers are then looked for in the finished
// units. Blanks inside quotes survive, since trim runs before the quotes are removed.
std::string ini_unescape_value(std::string_view raw) {
    raw = trim(raw);
    std::vector<uint32_t> units;
    units.reserve(raw.size());
    bool in_quotes = false;
    bool list = false;  // an unquoted comma makes a list for Qt: its '@' forms do not apply
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '"') {
            // Quotes only switch the state and are dropped, wherever they stand: "a, b" in quotes
            // gives the text a, b and no list. An escaped quote never gets here, because the
            // backslash branch consumes it.
            in_quotes = !in_quotes;
            continue;
        }
        if (c == ',' && !in_quotes) list = true;
        if (c != '\\' || i + 1 >= raw.size()) {
            units.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<unsigned char>(c)
                                                                 : kRawByte | static_cast<unsigned char>(c));
            continue;
        }
        // A backslash that ends the text was kept as a character above, so this read stays in
        // range.
        const char e = raw[++i];
        switch (e) {
            case 'a':
                units.push_back('\a');
                break;
            case 'b':
                units.push_back('\b');
                break;
            case 'f':
                units.push_back('\f');
                break;
            case 'n':
                units.push_back('\n');
                break;
            case 'r':
                units.push_back('\r');
                break;
            case 't':
                units.push_back('\t');
                break;
            case 'v':
                units.push_back('\v');
                break;
            case 'x': {
                // As many digits as follow; the code unit keeps the low 16 bits, as in Qt.
                size_t j = i + 1;
                uint32_t unit = 0;
                while (j < raw.size() && hex_value(raw[j]) >= 0)
                    unit = ((unit << 4) | static_cast<uint32_t>(hex_value(raw[j++]))) & 0xFFFF;
                // \x with no digit after it adds nothing. With digits, \x20AC gives one unit and
                // \x12345 keeps 0x2345.
                if (j > i + 1) units.push_back(unit);
                i = j - 1;
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    // Starts at i and not behind it, since e is already the first digit: \101
                    // gives 65.
                    size_t j = i;
                    uint32_t unit = 0;
                    while (j < raw.size() && raw[j] >= '0' && raw[j] <= '7')
                        unit = ((unit << 3) | static_cast<uint32_t>(raw[j++] - '0')) & 0xFFFF;
                    units.push_back(unit);
                    i = j - 1;
                } else {
                    // \" \\ \' \? stand for themselves; so does anything unknown, which keeps
                    // hand-written Windows paths readable.
                    units.push_back(static_cast<unsigned char>(e) < 0x80 ? static_cast<unsigned char>(e)
                                                                         : kRawByte | static_cast<unsigned char>(e));
                }
        }
    }
    // Qt marks text that would otherwise be misread: a leading '@' is doubled, text holding a
    // NUL is wrapped in @String(...), and byte arrays are written as @ByteArray(...).
    if (!list && starts_with(units, "@")) {
        // back() is allowed because units starts with '@' and so isn't empty. 11 and 8 are the
        // lengths of the two prefixes, and size() - 1 leaves out the ')'. For @@home the text from
        // index 1 is @home.
        const bool closed = units.back() == ')';
        if (closed && starts_with(units, "@ByteArray(")) return units_to_bytes(units, 11, units.size() - 1);
        if (closed && starts_with(units, "@String(")) return units_to_utf8(units, 8, units.size() - 1);
        if (starts_with(units, "@@")) return units_to_utf8(units, 1, units.size());
    }
    return units_to_utf8(units, 0, units.size());
}

std::string ini_escape_value(std::string_view value) {
    // What Qt reads back as other than text is marked as Qt marks it (see ini_unescape_value).
    std::string marked;
    // Tested before the leading '@', so text with both is only wrapped; the reader takes an '@'
    // inside @String(...) as it stands. value then views marked, which therefore has to live until
    // the end.
    if (value.find('\0') != std::string_view::npos) {
        marked = "@String(" + std::string(value) + ")";
        value = marked;
    } else if (!value.empty() && value.front() == '@') {
        marked = "@" + std::string(value);
        value = marked;
    }
    std::string out;
    bool needs_quotes = false;
    bool escape_next_if_hex = false;
    for (size_t i = 0; i < value.size();) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c == ';' || c == ',' || c == '=') needs_quotes = true;
        // The reader takes as many hex digits after \x as it finds, so a digit right after an
        // escape is escaped too: U+00E9 and '1' give \xe9\x31, where \xe91 would be one unit. The
        // flag stays set, since this character has now become an escape itself.
        if (escape_next_if_hex && hex_value(static_cast<char>(c)) >= 0) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%x", c);
            out += buf;
            ++i;
            continue;
        }
        escape_next_if_hex = false;
        switch (c) {
            case '\0':
                out += "\\0";
                escape_next_if_hex = true;
                ++i;
                continue;
            case '\a':
                out += "\\a";
                ++i;
                continue;
            case '\b':
                out += "\\b";
                ++i;
                continue;
            case '\f':
                out += "\\f";
                ++i;
                continue;
            case '\n':
                out += "\\n";
                ++i;
                continue;
            case '\r':
                out += "\\r";
                ++i;
                continue;
            case '\t':
                out += "\\t";
                ++i;
                continue;
            case '\v':
                out += "\\v";
                ++i;
                continue;
            case '"':
            case '\\':
                out += '\\';
                out += static_cast<char>(c);
                ++i;
                continue;
            default:
                break;
        }
        // next_code_point moves i itself, so the other side of the choice below steps by hand;
        // 0x7F is a single byte and takes that side.
        if (c <= 0x1F || c >= 0x7F) {
            // Qt writes what is not printable ASCII as \x of the UTF-16 code unit.
            const uint32_t cp = c >= 0x80 ? next_code_point(value, i) : (++i, c);
            char buf[16];
            if (cp > 0xFFFF) {
                const uint32_t v = cp - 0x10000;
                std::snprintf(buf, sizeof buf, "\\x%x\\x%x", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
            } else {
                std::snprintf(buf, sizeof buf, "\\x%x", cp);
            }
            out += buf;
            escape_next_if_hex = true;
            continue;
        }
        out += static_cast<char>(c);
        ++i;
    }
    // The reader trims the raw text, so outer blanks survive only inside quotes; tabs and line
    // breaks are escaped by now and need no test. A bare comma would make a list.
    if (needs_quotes || (!out.empty() && (out.front() == ' ' || out.back() == ' '))) out = '"' + out + '"';
    return out;
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

bool IniFile::exists() const {
    struct stat st {};
    return !path_.empty() && ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IniFile::load() {
    lines_.clear();
    std::ifstream in(path_, std::ios::binary);
    // A file that isn't there counts as loaded and empty, so a first write can create it. One that
    // is there but can't be opened fails, which keeps ini_write_string from replacing it.
    if (!in) return !exists();
    std::stringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return false;
    parse(ss.str());
    return true;
}

void IniFile::parse(std::string_view text) {
    lines_.clear();
    // Skip UTF-8 byte-order marks; an editor that added a second one should not cost the
    // first line (often a section header) its meaning.
    while (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    size_t pos = 0;
    while (pos < text.size()) {
        // A line ends at LF, CR LF, CR alone (as Qt reads them) or CR CR LF (CR LF once more
        // converted by a Windows text-mode write).
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view raw = text.substr(pos, end - pos);
        pos = end;
        while (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;

        Line line;
        line.raw = std::string(raw);
        const std::string_view t = trim(raw);
        if (t.empty()) {
            line.kind = Line::Kind::Blank;
        } else if (t.front() == ';' || t.front() == '#') {
            line.kind = Line::Kind::Comment;
        } else if (t.front() == '[' && t.find(']') != std::string_view::npos) {
            line.kind = Line::Kind::Section;
            // The length is the index of ']' less one for the '[': in "[ui] x" it is 3 - 1 = 2.
            // What follows the bracket stays in raw only.
            const std::string_view name = trim(t.substr(1, t.find(']') - 1));
            // Qt writes a section the program named "General" as [%General], since [General]
            // holds the keys outside any section.
            line.name = iequals(name, "%General") ? std::string(name.substr(1)) : unescape_key(name);
        } else if (const size_t eq = t.find('='); eq != std::string_view::npos && eq > 0) {
            line.kind = Line::Kind::Entry;
            // The first '=' splits, so a=b=c has the name a and the value b=c; an '=' inside a key
            // has to be written as %3D.
            line.name = unescape_key(trim(t.substr(0, eq)));
            line.value = ini_unescape_value(t.substr(eq + 1));
        } else {
            line.kind = Line::Kind::Comment;  // kept as it stands
        }
        lines_.push_back(std::move(line));
    }
}

// Ends each line with LF, the last one included, so a CR LF file is converted by its first save. A
// byte-order mark skipped by parse is not written back.
std::string IniFile::to_text() const {
    std::string out;
    for (const Line& l : lines_) {
        out += l.raw;
        out += '\n';
    }
    return out;
}

bool IniFile::save() const {
    if (path_.empty()) return false;
    // Write beside the file, then rename: readers never see half a file.
    const std::string tmp = path_ + ".tmp" + std::to_string(::getpid());
    const std::string text = to_text();
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << text;
        // Closed before the checks, because until then text may sit in the stream's buffer and
        // stat would see a shorter file.
        out.close();
        // A full disk can take part of the text: the file replaces the old one only when
        // all of it arrived.
        struct stat written {};
        if (out.fail() || ::stat(tmp.c_str(), &written) != 0 ||
            static_cast<uint64_t>(written.st_size) != text.size()) {
            ::unlink(tmp.c_str());
            return false;
        }
    }
    if (::rename(tmp.c_str(), path_.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

std::optional<size_t> IniFile::find_section(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Line::Kind::Section && same_section(lines_[i].name, section)) return i;
    return std::nullopt;
}

// Tracks the section while walking the lines, so a section that appears twice is searched in both
// places. The index holds only until lines_ changes.
std::optional<size_t> IniFile::find_entry(std::string_view section, std::string_view key) const {
    std::string_view current;  // before any header: [General]
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& l = lines_[i];
        if (l.kind == Line::Kind::Section)
            current = l.name;
        else if (l.kind == Line::Kind::Entry && same_section(current, section) && iequals(l.name, key))
            return i;
    }
    return std::nullopt;
}

// Gives the index behind the section's last line that isn't blank, so new entries go above the gap
// before the next header: header 0, entries 1 and 2, blank 3 gives 3. An empty section gives
// section_line + 1.
size_t IniFile::section_end(size_t section_line) const {
    size_t last = section_line;
    for (size_t i = section_line + 1; i < lines_.size() && lines_[i].kind != Line::Kind::Section; ++i)
        if (lines_[i].kind != Line::Kind::Blank) last = i;
    return last + 1;
}

// nullopt means no such entry; an entry with nothing after '=' gives an empty string, which
// get_string returns in place of def.
std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
    if (auto i = find_entry(section, key)) return lines_[*i].value;
    return std::nullopt;
}

std::string IniFile::get_string(std::string_view section, std::string_view key, std::string_view def) const {
    auto v = value(section, key);
    return v ? *v : std::string(def);
}

int32_t IniFile::get_int(std::string_view section, std::string_view key, int32_t def) const {
    // Clamped, not cut: 3000000000 gives 2147483647, where a bare cast would give a negative
    // number.
    const int64_t v = get_int64(section, key, def);
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int64_t IniFile::get_int64(std::string_view section, std::string_view key, int64_t def) const {
    auto v = value(section, key);
    if (!v) return def;
    auto parsed = parse_profile_int(*v);
    return parsed ? *parsed : def;
}

double IniFile::get_double(std::string_view section, std::string_view key, double def) const {
    auto v = value(section, key);
    if (!v) return def;
    const std::string_view t = trim(*v);
    double d = 0;
    // from_chars reads a point as the decimal sign whatever the locale, and stops at the first
    // character that doesn't fit, so "1.5x" gives 1.5. No number, or one out of range, gives def.
    auto res = std::from_chars(t.data(), t.data() + t.size(), d);
    return res.ec == std::errc() ? d : def;
}

bool IniFile::get_bool(std::string_view section, std::string_view key, bool def) const {
    auto v = value(section, key);
    if (!v) return def;
    const std::string_view t = trim(*v);
    if (iequals(t, "true")) return true;
    if (iequals(t, "false")) return false;
    // Any number but 0 is true, so 2 is; other words, such as "yes", give def.
    auto parsed = parse_profile_int(t);
    return parsed ? *parsed != 0 : def;
}

// Tries three places in turn: an existing entry is rewritten where it stands, a new one goes to
// the end of its section, and without such a section a header and the entry are appended.
void IniFile::set_string(std::string_view section, std::string_view key, std::string_view value) {
    if (auto i = find_entry(section, key)) {
        Line& l = lines_[*i];
        // Keep the key as it was spelled in the file.
        l.raw = escape_key(l.name) + "=" + ini_escape_value(value);
        // Set together with raw: save writes raw, while lookups read value.
        l.value = std::string(value);
        return;
    }
    Line entry;
    entry.kind = Line::Kind::Entry;
    entry.name = std::string(key);
    entry.value = std::string(value);
    entry.raw = escape_key(key) + "=" + ini_escape_value(value);
    if (auto s = find_section(section)) {
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(section_end(*s)), std::move(entry));
        return;
    }
    if (!lines_.empty() && lines_.back().kind != Line::Kind::Blank) lines_.push_back(Line{});
    Line header;
    header.kind = Line::Kind::Section;
    // Also reached when General's keys stand before any header; the new key then gets a [General]
    // header, and find_entry treats both places as one section.
    header.name = section.empty() ? "General" : std::string(section);
    header.raw = "[" + escape_key(header.name) + "]";
    lines_.push_back(std::move(header));
    lines_.push_back(std::move(entry));
}

void IniFile::set_int(std::string_view section, std::string_view key, int64_t value) {
    set_string(section, key, std::to_string(value));
}

void IniFile::set_double(std::string_view section, std::string_view key, double value) {
    set_string(section, key, format_double(value));
}

void IniFile::set_bool(std::string_view section, std::string_view key, bool value) {
    set_string(section, key, value ? "true" : "false");
}

// Removes the first match only and leaves the section's header, even if no entries remain. The
// file itself changes at the next save.
bool IniFile::remove_key(std::string_view section, std::string_view key) {
    auto i = find_entry(section, key);
    if (!i) return false;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*i));
    return true;
}

// Lists a name once, in file order and in its first spelling. Keys that stand before any header
// add no General to the list.
std::vector<std::string> IniFile::sections() const {
    std::vector<std::string> out;
    for (const Line& l : lines_)
        if (l.kind == Line::Kind::Section &&
            std::none_of(out.begin(), out.end(), [&](const std::string& s) { return iequals(s, l.name); }))
            out.push_back(l.name);
    return out;
}

// Merges the keys of repeated sections and lists a key that occurs twice once, as value would find
// only its first entry.
std::vector<std::string> IniFile::keys(std::string_view section) const {
    std::vector<std::string> out;
    std::string_view current;
    for (const Line& l : lines_) {
        if (l.kind == Line::Kind::Section)
            current = l.name;
        else if (l.kind == Line::Kind::Entry && same_section(current, section) &&
                 std::none_of(out.begin(), out.end(), [&](const std::string& k) { return iequals(k, l.name); }))
            out.push_back(l.name);
    }
    return out;
}

std::string ini_read_string(const std::string& path, std::string_view section, std::string_view key,
                            std::string_view def) {
    IniFile f(path);
    // The result can be ignored: a failed load leaves no lines, so def is returned.
    f.load();
    return f.get_string(section, key, def);
}

int32_t ini_read_int(const std::string& path, std::string_view section, std::string_view key, int32_t def) {
    IniFile f(path);
    f.load();
    return f.get_int(section, key, def);
}

bool ini_write_string(const std::string& path, std::string_view section, std::string_view key, std::string_view value) {
    IniFile f(path);
    // Stops if the file exists but can't be read; saving then would put this one entry in place of
    // all it holds.
    if (!f.load()) return false;
    f.set_string(section, key, value);
    return f.save();
}

}  // namespace plat
