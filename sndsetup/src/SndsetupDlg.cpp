/*
 * Runs the installation from timer ticks on the GUI thread. The start timer waits for the dialog
 * to be visible, then hands over to InstallDriver, whose texts land in the progress label. Once
 * that returns, the close timer counts down and closes the dialog, leaving the result for the
 * caller to read.
 */
#include "SndsetupDlg.h"

#include <QAction>
#include <QGridLayout>
#include <QPushButton>
#include <QTimerEvent>

CSndsetupDlg::CSndsetupDlg(plat::audio::DeviceRegistry& registry, std::string infPath, sndsetup::WaitMs wait,
                           QWidget* parent)
    : QDialog(parent), mRegistry(registry), mInfPath(std::move(infPath)), mWait(std::move(wait)) {
    setWindowTitle(QStringLiteral("Driver Install"));
    setObjectName(QStringLiteral("CSndsetupDlg"));
    mProgress = new QLabel(QStringLiteral("Preparing installation"), this);
    mProgress->setObjectName(QStringLiteral("static1000"));
    // Paths and error texts are shown literally, even if they contain characters that look like
    // markup.
    mProgress->setTextFormat(Qt::PlainText);
    mProgress->setWordWrap(true);
    mProgress->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    mSpare = new QLabel(this);
    mSpare->setObjectName(QStringLiteral("static1001"));
    auto* layout = new QGridLayout(this);
    layout->addWidget(mProgress, 0, 0);
    layout->addWidget(mSpare, 1, 0, Qt::AlignRight);
    resize(483, 120);  // the dialog's 322 x 74 dialog units at the usual scale

    // The window manager's menu cannot take items here; the about box sits in the context menu.
    auto* about = new QAction(QStringLiteral("&About Sndsetup..."), this);
    connect(about, &QAction::triggered, this, &CSndsetupDlg::showAbout);
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    mStartTimer = startTimer(1000);
}

void CSndsetupDlg::timerEvent(QTimerEvent* event) {
    if (event->timerId() == mStartTimer) {
        if (!isVisible()) return;  // the next tick tries again
        // Stopped before the installation because mWait may run an event loop: a further tick
        // there would start a second installation.
        killTimer(mStartTimer);
        mStartTimer = 0;
        mResult = sndsetup::InstallDriver(
            mRegistry, mInfPath, [this](const std::string& text) { mProgress->setText(QString::fromStdString(text)); },
            mWait);
        // Started only now, so the countdown leaves the final text readable however long the
        // installation took.
        mCloseTimer = startTimer(1000);
        return;
    }
    if (event->timerId() == mCloseTimer) {
        // From 3 the ticks give 2, 1 and 0, and the third one closes the dialog.
        if (--mCountdown <= 0) {
            killTimer(mCloseTimer);
            mCloseTimer = 0;
            close();
        }
        return;
    }
    QDialog::timerEvent(event);
}

void CSndsetupDlg::showAbout() {
    // Lives on the stack, as exec() returns only once the box is closed.
    CAboutDlg about(this);
    about.exec();
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Sndsetup"));
    auto* layout = new QGridLayout(this);
    auto* icon = new QLabel(this);
    // Without a parent there is no icon to borrow, and the label stays empty.
    icon->setPixmap(parent ? parent->windowIcon().pixmap(32, 32) : QPixmap());
    layout->addWidget(icon, 0, 0, 2, 1);
    layout->addWidget(new QLabel(QStringLiteral("Sndsetup Version 1.0"), this), 0, 1);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, 2);
}
