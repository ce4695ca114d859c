// Sndsetup: installs the virtual audio device from tlkvad.inf beside the program. No command
// line; the dialog closes itself, and the exit status says whether the installation worked.
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "SndsetupDlg.h"
#include "plat/dynamic_library.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    auto registry = plat::audio::make_device_registry();
    const std::string inf = sndsetup::MakeModulePath("tlkvad.inf", plat::program_path());
    // The pause before the installation keeps the dialog painted and movable.
    CSndsetupDlg dialog(*registry, inf, [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    });
    dialog.show();
    app.exec();
    return dialog.installResult() == 0 ? 0 : 1;
}
