// Any file text: reading never fails, and a write keeps every other key as it was read.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "plat/ini_file.h"

namespace {

using Entries = std::map<std::pair<std::string, std::string>, std::string>;

// Every key as a reader sees it: the first spelling of each section and key.
Entries everything(const plat::IniFile& ini) {
    Entries out;
    std::vector<std::string> sections = ini.sections();
    sections.push_back("");
    for (const std::string& section : sections)
        for (const std::string& key : ini.keys(section)) out[{section, key}] = *ini.value(section, key);
    return out;
}

bool iequals(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

[[noreturn]] void fail(const char* what, const std::pair<std::string, std::string>& key) {
    std::fprintf(stderr, "%s: [%s] %s\n", what, key.first.c_str(), key.second.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::IniFile ini;
    ini.parse(std::string_view(reinterpret_cast<const char*>(data), size));
    const Entries before = everything(ini);
    for (const auto& entry : before) {
        const auto& [section, key] = entry.first;
        (void)ini.get_int(section, key, 0);
        (void)ini.get_int64(section, key, 0);
        (void)ini.get_double(section, key, 0);
        (void)ini.get_bool(section, key, false);
    }

    // A program writes its own key, in text Qt marks or escapes; everything else must read
    // back unchanged.
    const std::string written("x\0@\xF0\x9F\x98\x80,;\"\\", 11);
    ini.set_string("Fuzz", "Key", written);
    plat::IniFile reread;
    reread.parse(ini.to_text());
    if (reread.get_string("fuzz", "key") != written) fail("written value lost", {"Fuzz", "Key"});
    for (const auto& [name, value] : before) {
        if (iequals(name.first, "fuzz") && iequals(name.second, "key")) continue;
        const auto found = reread.value(name.first, name.second);
        if (!found) fail("key lost on write", name);
        if (*found != value) fail("value changed on write", name);
    }
    return 0;
}
