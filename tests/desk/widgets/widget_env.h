#pragma once
// What the window tests share: one offscreen application object for the process, and
// Beamdesk's application folder pointed at a test's own folder while a test needs it.
#include <QApplication>
#include <QString>
#include <cstdlib>
#include <string>

#include "services/ApplicationFolder.h"

namespace desktest {

inline QApplication* widgetApplication() {
    static int argc = 1;
    static char name[] = "desk_widget_tests";
    static char* argv[] = {name, nullptr};
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

class ScopedAppDir {
public:
    explicit ScopedAppDir(const std::string& path) { ::setenv(kApplicationFolderVariable, path.c_str(), 1); }
    ~ScopedAppDir() { ::unsetenv(kApplicationFolderVariable); }
    ScopedAppDir(const ScopedAppDir&) = delete;
    ScopedAppDir& operator=(const ScopedAppDir&) = delete;
};

inline QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace desktest
