/*
 * Decides at construction whether an instance is already serving: it tries a local socket named
 * after the program file, then either sends its arguments there and sets _isRunning, or starts the
 * server itself. The serving instance emits the text of a later connection through
 * sglProcApplicationPara and raises the activation window. The constructor only records the
 * verdict, so the caller must ask for it and end the program.
 */
#include "CommonClasses/lumSingleApplication.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTextStream>
#include <QWidget>
#include <cstdio>

namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr int kSendTimeoutMs = 30000;
constexpr int kReceiveTimeoutMs = 1000;
constexpr int kProcessNameLimit = 15;  // what the kernel keeps of a process name

}  // namespace

lumSingleApplication::lumSingleApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // QApplication has already taken the options it knows out of argc and argv, so those do not
    // appear in the text.
    for (int i = 1; i < argc; ++i) arguments += QStringLiteral(" %1").arg(QString::fromUtf8(argv[i]));
    serverName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();

    QLocalSocket socket;
    socket.connectToServer(serverName, QIODevice::ReadWrite);
    if (socket.waitForConnected(kConnectTimeoutMs)) {
        std::fprintf(stderr, "%s already running.\n", serverName.toUtf8().constData());
        _isRunning = true;
        if (!arguments.isEmpty()) {
            QTextStream stream(&socket);
            stream.setCodec("UTF-8");
            stream << arguments;
            stream.flush();
            // No event loop runs yet, so the write is waited for here, before the socket is
            // destroyed at the return.
            socket.waitForBytesWritten(kSendTimeoutMs);
        }
        return;
    }
    startLocalServer();
}

void lumSingleApplication::startLocalServer() {
    localServer = new QLocalServer(this);
    connect(localServer, &QLocalServer::newConnection, this, &lumSingleApplication::NewLocalConnection);
    // Only the user's own later starts may reach this instance.
    localServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (localServer->listen(serverName)) return;
    if (localServer->serverError() == QAbstractSocket::AddressInUseError) {
        // A name left behind by an instance that ended abnormally; nobody answered on it.
        QLocalServer::removeServer(serverName);
        if (localServer->listen(serverName)) return;
    }
    // Runs without a server: later starts will not find this instance.
}

bool lumSingleApplication::isServing() const {
    return localServer && localServer->isListening();
}

bool lumSingleApplication::isRunning() {
    // The count includes this process itself when its kernel name matches, so _isRunning normally
    // decides; a count of zero gives false.
    const int count = countProcessesNamed(serverName);
    qDebug() << "isRunningnum" << count << "_isRunning" << _isRunning;
    return count >= 1 ? _isRunning : false;
}

void lumSingleApplication::announceArguments() {
    // The text has the same form as one received from a later start, so one slot can serve both.
    if (activationWindow && !arguments.isEmpty()) emit sglProcApplicationPara(arguments);
}

void lumSingleApplication::NewLocalConnection() {
    QLocalSocket* socket = localServer ? localServer->nextPendingConnection() : nullptr;
    if (!socket) return;
    // A start without arguments sends nothing; the wait then ends without data, the signal carries
    // an empty text, and the window still comes forward.
    socket->waitForReadyRead(kReceiveTimeoutMs);
    // Both sides are this program, which sends its arguments as UTF-8.
    const QString text = QString::fromUtf8(socket->readAll());
    emit sglProcApplicationPara(text);
    delete socket;
    if (activationWindow) {
        activationWindow->showNormal();
        activationWindow->raise();
        activationWindow->activateWindow();
    }
}

int countProcessesNamed(const QString& name) {
    // Cut in bytes, as the kernel does: a 20-byte name is compared on its first 15, so programs
    // that share those bytes are counted together.
    const QByteArray wanted = name.toLocal8Bit().left(kProcessNameLimit);
    int count = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        entry.toInt(&numeric);
        // Process folders in /proc are named by number; others, such as /proc/sys, are skipped.
        if (!numeric) continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(entry));
        if (!comm.open(QIODevice::ReadOnly)) continue;  // the process ended meanwhile
        // The kernel ends the name with a line feed, which would spoil the comparison if it were
        // not trimmed.
        if (comm.readAll().trimmed() == wanted) ++count;
    }
    return count;
}
