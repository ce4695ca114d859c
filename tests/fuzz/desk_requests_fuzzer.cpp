// The desk program's side of the headset link fed any sequence of datagrams from three
// senders: every status and request type is handled without fault, the table holds one
// headset at most, and only requests from the known headset start anything.
#include <QDesktopServices>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "scratch_folder.h"
#include "services/ClientManager.h"
#include "url_catcher.h"

namespace {

void makeProgramFolder() {
    // No listen port: the link binds nothing, and its timers never run, so it sends nothing.
    const std::string& folder = fuzz_scratch_folder();
    std::FILE* file = std::fopen((folder + "/beamdesk.ini").c_str(), "wb");
    if (!file) std::abort();
    std::fputs("[General]\nlistenport=0\nmulticastport=9\nwebSite=https://www.example.invalid\n", file);
    std::fclose(file);
    ::setenv("BEAMDESK_APP_DIR", folder.c_str(), 1);
}

const QString kSenders[] = {QStringLiteral("192.168.1.20"), QStringLiteral("192.168.1.21"),
                            QStringLiteral("10.0.0.7")};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    makeProgramFolder();
    // Kept until the process ends (and reachable): the framework's own exit leaks stay out of
    // the leak report.
    static QGuiApplication* const app = new QGuiApplication(*argc, *argv);
    static UrlCatcher* const catcher = new UrlCatcher();
    (void)app;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), catcher, "open");
    return 0;
}

// The input is a list of datagrams, each as: sender (one byte: which of the three), length
// (one byte), the datagram.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ClientManager link;
    int started = 0;
    QObject::connect(&link, &ClientManager::StartSteamVRStreamer, [&] { ++started; });
    QObject::connect(&link, &ClientManager::StartBindWidthTest, [&](int flag) {
        if (flag != 0 && flag != 1) std::abort();
        ++started;
    });
    size_t at = 0;
    while (at + 2 <= size) {
        const QString sender = kSenders[data[at] % 3];
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        const QByteArray datagram(reinterpret_cast<const char*>(data + at + 2), static_cast<int>(length));
        at += 2 + length;

        std::map<QString, ClientInfo> before;
        link.GetClientMap(before);
        const bool fromKnown = !before.empty() && before.begin()->second.address == sender;
        const int startedBefore = started;
        link.ProcessMsg(datagram, sender);
        if (!fromKnown && started != startedBefore) std::abort();
        std::map<QString, ClientInfo> after;
        link.GetClientMap(after);
        if (after.size() > 1) std::abort();
    }
    return 0;
}
