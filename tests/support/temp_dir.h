#pragma once
// A folder of its own for one test, removed with everything in it afterwards.
#include <string>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;

private:
    std::string path_;
};

// Where the build put the programs and plug-in modules (the test program's own folder unless HLX_BIN_DIR says otherwise).
std::string bin_dir();
// The source tree (HLX_SOURCE_DIR overrides the one it was built from).
std::string source_dir();

}  // namespace testsupport
