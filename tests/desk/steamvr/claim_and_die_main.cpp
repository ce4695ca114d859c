// Claims SteamVR as Beamdesk does at start, then dies without the quit prompt
// (the folders come from VR_PATHREG_OVERRIDE and BEAMDESK_APP_DIR).
#include <QCoreApplication>
#include <csignal>

#include "services/DriverManager.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    registerDriverExclusively();
    std::raise(SIGKILL);
    return 0;
}
