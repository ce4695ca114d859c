#pragma once
// Writes "DumpFile.dmp" in the current directory when the process crashes
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT): the signal, a backtrace and the
// memory map, written from a handler on an alternate stack with async-signal-safe
// calls only. The signal is then raised again, so the process ends with it.
#include <QObject>

class lumCrashHanler : public QObject {
    Q_OBJECT
public:
    explicit lumCrashHanler(QObject* parent = nullptr);
};

// The file the crash handler writes.
inline constexpr const char* kCrashDumpFileName = "DumpFile.dmp";
