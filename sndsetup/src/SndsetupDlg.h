#pragma once
// The installer's one dialog: shows the progress text, runs the installation once the dialog is
// visible, and closes itself three ticks of a second after the installation has ended.
#include <QDialog>
#include <QLabel>
#include <memory>

#include "DriverInstaller.h"

class CSndsetupDlg : public QDialog {
    Q_OBJECT
public:
    // registry: where the device is installed; wait: the pause before the installation starts.
    CSndsetupDlg(plat::audio::DeviceRegistry& registry, std::string infPath, sndsetup::WaitMs wait,
                 QWidget* parent = nullptr);

    // The installation's result (0 success, -1 to -7 the failed step); 1 before it has run.
    int installResult() const { return mResult; }
    QString progressText() const { return mProgress->text(); }
    int countdown() const { return mCountdown; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void showAbout();

    plat::audio::DeviceRegistry& mRegistry;
    std::string mInfPath;
    sndsetup::WaitMs mWait;
    QLabel* mProgress;  // "static text 1000"
    QLabel* mSpare;     // "static text 1001", empty
    int mCountdown = 3;
    int mStartTimer = 0;
    int mCloseTimer = 0;
    int mResult = 1;
};

// The about box: the program's name and version.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
