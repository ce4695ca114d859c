#pragma once
// What the desk program's network tests share: one application object for the
// process, and Beamdesk's application folder pointed at a test's own folder.
#include <QCoreApplication>
#include <cstdlib>
#include <string>

#include "services/ApplicationFolder.h"

namespace desktest {

inline QCoreApplication* application() {
    static int argc = 1;
    static char name[] = "desk_network_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return app;
}

class AppFolder {
public:
    explicit AppFolder(const std::string& path) { ::setenv(kApplicationFolderVariable, path.c_str(), 1); }
    ~AppFolder() { ::unsetenv(kApplicationFolderVariable); }
    AppFolder(const AppFolder&) = delete;
    AppFolder& operator=(const AppFolder&) = delete;
};

}  // namespace desktest
