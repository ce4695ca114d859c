#pragma once
// Shared set-up of the headset link tests: a private network, the application object, a
// temporary program folder with both ini files, and catchers for URLs and debug lines.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "headset_control.h"
#include "services/ClientInfo.h"
#include "temp_dir.h"

class ClientManager;

namespace headsettest {

QGuiApplication& guiApp();

// Runs the event loop until `done` or the time-out; gives `done()`.
bool waitFor(const std::function<bool()>& done, int timeoutMs);

// Catches every https URL the program asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher();
    ~UrlCatcher() override;
    std::vector<QUrl> urls;
public slots:
    void open(const QUrl& url);
};

// Collects the debug messages of the framework while it lives.
class DebugLines {
public:
    DebugLines();
    ~DebugLines();
    static std::vector<std::string>& lines();

private:
    QtMessageHandler previous_;
};

// The desk program's folder for one test: beamdesk.ini and driver/bin/win64/HLXPlugin.ini.
class ProgramFolder {
public:
    ProgramFolder();
    ~ProgramFolder();
    void writeDeskIni(const std::string& content) const;
    void writePluginIni(const std::string& content) const;
    std::string pluginIniPath() const;
    const std::string& path() const { return dir_.path(); }

private:
    testsupport::TempDir dir_;
};

std::map<QString, ClientInfo> clientMapOf(ClientManager& link);

}  // namespace headsettest
