#pragma once
// Writes "DumpFile.dmp" in the current directory when the process crashes
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT): the signal, a backtrace and the
// memory map, written from a handler on an alternate stack with async-signal-safe
// calls only. The signal is then raised again, so the process ends with it.
// The alternate stack belongs to the thread that builds the handler (the main
// thread, so a stack overflow there is still written); other threads run the
// handler on their own stacks.
#include <QObject>

class lumCrashHanler : public QObject {
    Q_OBJECT
public:
    explicit lumCrashHanler(QObject* parent = nullptr);
};

// The file the crash handler writes.
inline constexpr const char* kCrashDumpFileName = "DumpFile.dmp";
