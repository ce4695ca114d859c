#pragma once
// The ini reader/writer shared by every deliverable.
//
// Sections and keys are matched without regard to case; the first match wins.
// Reads and writes the text forms of Qt's IniFormat (true/false, quoted text,
// backslash escapes, %XX in keys, [General] for keys outside a section).
// Integers are read like the Windows private-profile functions: optional sign,
// then leading digits, else the default. Writes keep every other line of the
// file as it was and replace the file atomically.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class IniFile {
public:
    IniFile() = default;
    explicit IniFile(std::string path);

    // Reads the file; a missing file gives an empty document and true.
    // False when the file exists but cannot be read.
    bool load();
    // Writes the document (creating the folder's file, not the folder); false on failure.
    bool save() const;
    bool exists() const;
    const std::string& path() const { return path_; }

    // Raw access: nullopt when the section or key is missing.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

    std::string get_string(std::string_view section, std::string_view key, std::string_view def = {}) const;
    int32_t get_int(std::string_view section, std::string_view key, int32_t def) const;
    int64_t get_int64(std::string_view section, std::string_view key, int64_t def) const;
    double get_double(std::string_view section, std::string_view key, double def) const;
    bool get_bool(std::string_view section, std::string_view key, bool def) const;

    void set_string(std::string_view section, std::string_view key, std::string_view value);
    void set_int(std::string_view section, std::string_view key, int64_t value);
    void set_double(std::string_view section, std::string_view key, double value);
    void set_bool(std::string_view section, std::string_view key, bool value);
    bool remove_key(std::string_view section, std::string_view key);

    std::vector<std::string> sections() const;
    std::vector<std::string> keys(std::string_view section) const;

    // Parses and serialises without a file.
    void parse(std::string_view text);
    std::string to_text() const;

private:
    struct Line {
        enum class Kind { Blank, Comment, Section, Entry } kind = Kind::Blank;
        std::string raw;    // the line as read (kept for lines we do not change)
        std::string name;   // section name or unescaped key
        std::string value;  // unescaped value of an entry
    };
    std::optional<size_t> find_section(std::string_view section) const;
    std::optional<size_t> find_entry(std::string_view section, std::string_view key) const;
    size_t section_end(size_t section_line) const;

    std::string path_;
    std::vector<Line> lines_;
};

// One-shot helpers in the style of the private-profile functions: each call reads the file.
std::string ini_read_string(const std::string& path, std::string_view section, std::string_view key,
                            std::string_view def = {});
int32_t ini_read_int(const std::string& path, std::string_view section, std::string_view key, int32_t def);
bool ini_write_string(const std::string& path, std::string_view section, std::string_view key,
                      std::string_view value);

// Helpers exposed for tests and other readers.
std::optional<int64_t> parse_profile_int(std::string_view text);
std::string ini_escape_value(std::string_view value);
std::string ini_unescape_value(std::string_view raw);

}  // namespace plat
