// Beamdesk: prepares the process, makes sure only one instance runs, and runs the
// event loop.
#include <QApplication>
#include <QDebug>
#include <QFont>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "CommonClasses/lumCrashHanler.h"
#include "CommonClasses/lumSingleApplication.h"
#include "services/LogManager.h"
#include "services/LogMessageHandler.h"

namespace {

// Until the application object stands, a fatal framework message means no window system could
// be reached (no display, or one that does not answer). The framework would abort and leave a
// crash dump for what is a set-up matter: say what to do and end with a plain failure instead.
void startupMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    if (type != QtFatalMsg) return;
    std::fputs(
        "beamdesk: no display could be opened. Start it where one is reachable (DISPLAY), "
        "or without one as QT_QPA_PLATFORM=offscreen beamdesk.\n",
        stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    // A peer that closes its socket must not end the program.
    std::signal(SIGPIPE, SIG_IGN);

    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    new lumCrashHanler(nullptr);  // lives as long as the process

    qInstallMessageHandler(startupMessageHandler);
    lumSingleApplication app(argc, argv);
    qInstallMessageHandler(nullptr);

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
