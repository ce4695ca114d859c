#pragma once
// The application object that keeps Beamdesk to one running instance.
//
// The first instance serves a local socket named after the program file. A later
// start reaches that socket, hands over its command-line arguments (" a b" for the
// arguments a and b) and learns that it must end; the running instance brings its
// window to the front.
#include <QApplication>
#include <QString>

class QLocalServer;
class QWidget;

class lumSingleApplication : public QApplication {
    Q_OBJECT
public:
    // Builds the application and runs the instance check.
    lumSingleApplication(int& argc, char** argv);

    // True when the start-up check reached a running instance.
    bool isRunning();
    // The raw verdict of the instance check, without the process count.
    bool foundRunningInstance() const { return _isRunning; }

    void setActivationWindow(QWidget* window) { activationWindow = window; }
    // Emits sglProcApplicationPara with the own arguments once a window is set.
    void announceArguments();

    const QString& localServerName() const { return serverName; }
    const QString& commandLineArguments() const { return arguments; }
    // True while this instance listens for later starts.
    bool isServing() const;

signals:
    void sglProcApplicationPara(QString text);

private slots:
    void NewLocalConnection();

private:
    void startLocalServer();

    bool _isRunning = false;
    QLocalServer* localServer = nullptr;
    QString serverName;
    QWidget* activationWindow = nullptr;
    QString arguments;
};

// Number of running processes whose program name is `name` (the kernel keeps only
// the first 15 bytes of a process name, so longer names are compared on those).
int countProcessesNamed(const QString& name);
