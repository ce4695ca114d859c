// Beamdesk: prepares the process, makes sure only one instance runs, and runs the
// event loop.
#include <QApplication>
#include <QDebug>
#include <QFont>
#include <csignal>

#include "CommonClasses/lumCrashHanler.h"
#include "CommonClasses/lumSingleApplication.h"
#include "services/LogManager.h"
#include "services/LogMessageHandler.h"

int main(int argc, char** argv) {
    // A peer that closes its socket must not end the program.
    std::signal(SIGPIPE, SIG_IGN);

    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    new lumCrashHanler(nullptr);  // lives as long as the process

    lumSingleApplication app(argc, argv);

    QFont font;
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    QApplication::setFont(font);

    // Each start empties its log file, so a start that hands over to a running
    // instance must never open it: only the instance that runs logs.
    if (!app.foundRunningInstance()) qInstallMessageHandler(logMessageHandler);
    if (app.isRunning()) return 0;

    app.announceArguments();
    const int result = app.exec();
    qWarning().noquote() << QStringLiteral("quit error : %1").arg(result);
    return result;
}
