/*
 * Gives the link tests their surroundings by changing state shared by the whole process: Qt's URL
 * handlers, its message handler and an environment variable. The catcher and folder classes put
 * their change in place on construction and take it back on destruction, so it lasts as long as
 * the object. The free functions start the application once, run its event loop and copy the
 * client table.
 */
#include "link_fixture.h"

#include <QDesktopServices>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "services/ApplicationFolder.h"
#include "services/ClientManager.h"

namespace headsettest {

QGuiApplication& guiApp() {
    // QGuiApplication keeps a reference to argc and uses argv for its whole life, so both need
    // static storage.
    static int argc = 1;
    static char name[] = "headset_link_tests";
    static char* argv[] = {name, nullptr};
    // Kept for the whole process: other objects may still hold the application at exit.
    static QGuiApplication* app = [] {
        // Has to come before the constructor, which picks the platform plugin; offscreen needs no
        // display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    return QTest::qWaitFor(done, timeoutMs);
}

UrlCatcher::UrlCatcher() {
    // Qt invokes the slot by this name, so renaming it breaks the catcher without a compile error.
    QDesktopServices::setUrlHandler("https", this, "open");
    QDesktopServices::setUrlHandler("http", this, "open");
}

UrlCatcher::~UrlCatcher() {
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("http");
}

void UrlCatcher::open(const QUrl& url) {
    urls.push_back(url);
}

DebugLines::DebugLines() {
    lines().clear();
    // A message handler is a plain function pointer and the lambda can't capture, hence the static
    // list. Messages of other types are dropped, not passed on.
    previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtDebugMsg) lines().push_back(text.toStdString());
    });
}

DebugLines::~DebugLines() {
    qInstallMessageHandler(previous_);
}

std::vector<std::string>& DebugLines::lines() {
    static std::vector<std::string> captured;
    return captured;
}

ProgramFolder::ProgramFolder() {
    qputenv(kApplicationFolderVariable, QByteArray::fromStdString(dir_.path()));
}

ProgramFolder::~ProgramFolder() {
    qunsetenv(kApplicationFolderVariable);
}

void ProgramFolder::writeDeskIni(const std::string& content) const {
    dir_.write("beamdesk.ini", content);
}

std::string ProgramFolder::pluginIniPath() const {
    return dir_.path() + "/driver/bin/win64/HLXPlugin.ini";
}

void ProgramFolder::writePluginIni(const std::string& content) const {
    std::filesystem::create_directories(dir_.path() + "/driver/bin/win64");
    // Written whole and renamed, so the link never reads half a file.
    const std::string temporary = pluginIniPath() + ".new";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the rename.
    std::ofstream(temporary, std::ios::binary) << content;
    std::filesystem::rename(temporary, pluginIniPath());
}

std::map<QString, ClientInfo> clientMapOf(ClientManager& link) {
    std::map<QString, ClientInfo> copy;
    link.GetClientMap(copy);
    return copy;
}

}  // namespace headsettest
