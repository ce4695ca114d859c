/*
 * Waits in a nested event loop, so other events of the thread still run, until the signal or the
 * time limit comes; a signal emitted before the call goes unnoticed.
 */
#include "CommonClasses/lumTimeTool.h"

#include <QEventLoop>
#include <QTimer>

void lumTimeTool::wait(int seconds, QObject* sender, const char* signal) {
    QEventLoop loop;
    if (sender && signal) QObject::connect(sender, signal, &loop, SLOT(quit()));
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
}
