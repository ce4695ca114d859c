// Beamdesk: prepares the process, makes sure only one instance runs, and runs the
// event loop.
#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFont>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "CommonClasses/PromptWidget.h"
#include "CommonClasses/lumCrashHanler.h"
#include "CommonClasses/lumSingleApplication.h"
#include "Forms/MainWidget/MainWidget.h"
#include "services/ApplicationFolder.h"
#include "services/LogManager.h"
#include "services/LogMessageHandler.h"
#include "services/WholeFileWrite.h"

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

// SIGTERM/SIGINT from the desktop session: only a byte into a pipe here (nothing else is
// safe in a signal handler); the event loop reads it and closes the window, which gives
// SteamVR its drivers back before the program ends.
int quitPipe[2] = {-1, -1};

void onQuitSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(quitPipe[1], &byte, 1);
}

// Caught from before the window claims SteamVR, so a signal during its construction still
// leads to the restore once the event loop runs.
bool catchQuitSignals() {
    if (::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning() << "quit signals cannot be caught: no pipe";
        return false;
    }
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    return true;
}

void closeOnQuitSignals(MainWidget& window) {
    auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char byte = 0;
        while (::read(quitPipe[0], &byte, 1) > 0) {
        }
        window.close();
    });
}

// More than the program writes at a time (a settings file, the restore record).
constexpr qint64 kFolderCheckBytes = 16 * 1024;

// A full disk or a folder that cannot be written loses every setting the user makes: say so
// in the window (the log cannot hold it either), and on standard error.
void sayWhenTheFolderTakesNoWrites(QWidget& window) {
    QString reason;
    if (folderTakesWrites(applicationFolder(), kFolderCheckBytes, &reason)) return;
    std::fprintf(stderr, "beamdesk: cannot write its folder: %s\n", reason.toLocal8Bit().constData());
    std::fflush(stderr);
    LogManager::notice(QStringLiteral("cannot write its folder: %1").arg(reason));
    auto* prompt = new PromptWidget(&window, 1);
    prompt->setObjectName(QStringLiteral("folderNotWritablePrompt"));
    prompt->setTitle(QObject::tr("Cannot save"));
    prompt->setHint(QObject::tr("Beamdesk cannot write its folder %1 (is the disk full?). Settings you change are "
                                "not kept until it can.")
                        .arg(QDir::toNativeSeparators(applicationFolder()).toHtmlEscaped()));
    prompt->setConfirmText(QObject::tr("OK"));
    prompt->showPrompt(false, PromptWidget::ConfirmPurple, PromptWidget::PictureWarningYellowSmall);
}

}  // namespace

// Outside the anonymous namespace, so the optimiser keeps it even though nothing reads it.
lumCrashHanler* gCrashHandler = nullptr;

int main(int argc, char** argv) {
    // A peer that closes its socket must not end the program.
    std::signal(SIGPIPE, SIG_IGN);

    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    // Lives as long as the process; the global pointer keeps it reachable to leak checkers.
    gCrashHandler = new lumCrashHanler(nullptr);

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
    // Built before it is shown: its construction claims SteamVR and picks the start page.
    const bool quitSignalsCaught = catchQuitSignals();
    MainWidget window(nullptr);
    if (quitSignalsCaught) closeOnQuitSignals(window);
    window.show();
    sayWhenTheFolderTakesNoWrites(window);
    const int result = app.exec();
    qWarning().noquote() << QStringLiteral("quit error : %1").arg(result);
    return result;
}
