#pragma once
// Points Beamdesk's application folder at a test's own folder while it lives.
#include <cstdlib>
#include <string>

#include "plat/dynamic_library.h"
#include "services/ApplicationFolder.h"
#include "temp_dir.h"

namespace desktest {

class ScopedAppFolder {
public:
    explicit ScopedAppFolder(const std::string& path) {
        if (const char* old = std::getenv(kApplicationFolderVariable)) previous_ = old, had_previous_ = true;
        ::setenv(kApplicationFolderVariable, path.c_str(), 1);
    }
    ~ScopedAppFolder() {
        if (had_previous_)
            ::setenv(kApplicationFolderVariable, previous_.c_str(), 1);
        else
            ::unsetenv(kApplicationFolderVariable);
    }
    ScopedAppFolder(const ScopedAppFolder&) = delete;
    ScopedAppFolder& operator=(const ScopedAppFolder&) = delete;

private:
    std::string previous_;
    bool had_previous_ = false;
};

// Path of the running test program, for running one of its own tests in a child.
inline std::string selfPath() {
    return plat::program_path();
}

}  // namespace desktest

#include <fstream>
#include <sstream>
#include <vector>

#include "process.h"

namespace desktest {

// Runs one (disabled) test of this program in a child process with the given
// application folder; the child's exit code or signal tells the outcome.
inline testsupport::ProcessResult runChildTest(const std::string& test, const std::string& appFolder,
                                               const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> argv = {"env", std::string(kApplicationFolderVariable) + "=" + appFolder};
    argv.insert(argv.end(), extraEnv.begin(), extraEnv.end());
    argv.push_back(selfPath());
    argv.push_back("--gtest_also_run_disabled_tests");
    argv.push_back("--gtest_filter=" + test);
    return testsupport::run_process(argv, 60000);
}

inline std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace desktest
