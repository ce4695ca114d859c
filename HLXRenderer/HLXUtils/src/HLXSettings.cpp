/*
 * Answers each typed lookup by loading the ini file into a temporary object and running a small
 * reader on it. The GetValue overloads differ only in that reader and in how they treat the
 * result. Between calls an object keeps just its path and whether a failed load was logged.
 */
#include "HLXUtils/HLXSettings.h"

#include <algorithm>
#include <cmath>

#include "HLXUtils/Log.h"
#include "plat/ini_file.h"

namespace HLX {

std::string ToNativePath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

HLXSettings::HLXSettings(const std::string& path) : path_(ToNativePath(path)) {}

template <typename Read>
auto HLXSettings::Lookup(Read read) const {
    plat::IniFile file(path_);
    // The exchange runs only after a failed load and returns the old value, so one object logs
    // this once, even with several threads reading. The flag is never reset.
    if (!file.load() && !unreadableReported_.exchange(true))
        Log(4, nullptr, "HLXSettings : cannot read %s, using defaults", path_.c_str());
    return read(file);
}

int HLXSettings::GetValue(const char* section, const char* key, int defaultValue) const {
    return Lookup([&](const plat::IniFile& f) { return static_cast<int>(f.get_int(section, key, defaultValue)); });
}

float HLXSettings::GetValue(const char* section, const char* key, float defaultValue) const {
    return Lookup([&](const plat::IniFile& f) {
        // Read as a double so the range can be checked before narrowing: 1e39 gives the default,
        // while infinity and NaN pass on to the cast.
        const double value = f.get_double(section, key, defaultValue);
        // A finite number beyond float's range is not a usable setting.
        if (std::isfinite(value) && std::fabs(value) > 3.4028234663852886e38) return defaultValue;
        return static_cast<float>(value);
    });
}

double HLXSettings::GetValue(const char* section, const char* key, double defaultValue) const {
    return Lookup([&](const plat::IniFile& f) { return f.get_double(section, key, defaultValue); });
}

bool HLXSettings::GetValue(const char* section, const char* key, bool defaultValue) const {
    return Lookup([&](const plat::IniFile& f) { return f.get_bool(section, key, defaultValue); });
}

std::string HLXSettings::GetValue(const char* section, const char* key, const char* defaultValue) const {
    // A null default becomes empty text, since a std::string can't be built from null.
    return Lookup([&](const plat::IniFile& f) { return f.get_string(section, key, defaultValue ? defaultValue : ""); });
}

std::string HLXSettings::GetValue(const char* section, const char* key, const std::string& defaultValue) const {
    return Lookup([&](const plat::IniFile& f) { return f.get_string(section, key, defaultValue); });
}

std::string HLXSettings::GetConfigFilePath() const {
    // The constructor has already turned '\' into '/', so one separator is enough: "conf/a.ini"
    // gives "conf/".
    const size_t slash = path_.find_last_of('/');
    if (slash == std::string::npos) return "./";
    return path_.substr(0, slash + 1);
}

}  // namespace HLX
