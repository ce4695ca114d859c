#pragma once
// Reader of one ini settings file.
//
// Every lookup reads the file afresh, because the desk program may rewrite it at
// any time and some values are meant to be taken as they are at that moment.
// Sections and keys are matched without regard to case; a missing file, section
// or key, or a value of the wrong form, gives the default.
#include <atomic>
#include <string>

namespace HLX {

class HLXSettings {
public:
    // The path may use either '\' or '/' as separator (".\HLXPlugin.ini" works).
    explicit HLXSettings(const std::string& path);

    int GetValue(const char* section, const char* key, int defaultValue) const;
    float GetValue(const char* section, const char* key, float defaultValue) const;
    double GetValue(const char* section, const char* key, double defaultValue) const;
    bool GetValue(const char* section, const char* key, bool defaultValue) const;
    std::string GetValue(const char* section, const char* key, const char* defaultValue) const;
    std::string GetValue(const char* section, const char* key, const std::string& defaultValue) const;

    // The folder that holds the settings file, ending in a separator ("./" for a bare file name).
    std::string GetConfigFilePath() const;
    const std::string& GetFilePath() const { return path_; }

private:
    template <typename Read>
    auto Lookup(Read read) const;

    std::string path_;
    mutable std::atomic<bool> unreadableReported_{false};
};

// Turns '\' separators into '/', which every supported system accepts.
std::string ToNativePath(std::string path);

}  // namespace HLX
