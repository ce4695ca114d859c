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
        if (had_previous_) ::setenv(kApplicationFolderVariable, previous_.c_str(), 1);
        else ::unsetenv(kApplicationFolderVariable);
    }
    ScopedAppFolder(const ScopedAppFolder&) = delete;
    ScopedAppFolder& operator=(const ScopedAppFolder&) = delete;

private:
    std::string previous_;
    bool had_previous_ = false;
};

// Path of the running test program, for running one of its own tests in a child.
inline std::string selfPath() { return plat::program_path(); }

}  // namespace desktest
