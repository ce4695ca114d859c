#ifndef LUMTIMETOOL_H
#define LUMTIMETOOL_H

#include <QObject>

class lumTimeTool : public QObject {
    Q_OBJECT
public:
    // Runs a local event loop (every event of the thread is processed meanwhile)
    // until sender emits signal (a SIGNAL() text) or seconds have passed, whichever
    // comes first. Without a sender or signal it waits the whole time.
    static void wait(int seconds, QObject* sender = nullptr, const char* signal = nullptr);
};

#endif  // LUMTIMETOOL_H
