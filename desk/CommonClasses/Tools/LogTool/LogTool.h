#pragma once
// Beamdesk's file log: <application folder>/Logs/<name>.log, emptied at each start.
// A line is written when its level reaches beamdesk.ini loglevel (255 by default:
// nothing). Every line, written or not, is also published to the platform log
// hooks under the source "beamdesk", so tests can watch it.
#include <QString>
#include <string>

#include "plat/simple_logger.h"

class lumLogTool {
public:
    explicit lumLogTool(QString name);
    lumLogTool(const lumLogTool&) = delete;
    lumLogTool& operator=(const lumLogTool&) = delete;

    // Direct entry points (UTF-8 text); the line shows the log tool's own position.
    void LogTrace(const std::string& message);
    void LogInfo(const std::string& message);
    void LogWarning(const std::string& message);
    void LogError(const std::string& message);
    void LogFatal(const std::string& message);  // ends the process (exit code 1) when written
    // A line the user must be able to find whatever loglevel says (a failure that
    // nothing else shows): written at ERROR level, never swallowed by the threshold.
    void LogNotice(const std::string& message);

    // Forwarding entry points: the line shows the given source position.
    // A null file prints as an empty name.
    void LogTrace(const std::string& message, const char* file, int line, const char* function);
    void LogInfo(const std::string& message, const char* file, int line, const char* function);
    void LogWarning(const std::string& message, const char* file, int line, const char* function);
    void LogError(const std::string& message, const char* file, int line, const char* function);
    void LogFatal(const std::string& message, const char* file, int line, const char* function);

    const QString& name() const { return mName; }
    const QString& path() const { return mPath; }
    bool hasLogger() const { return mLogger != nullptr; }

private:
    void write(int level, const std::string& message, const char* file, int line, const char* function);

    simplelogger::LoggerFactory::FileLogger* mLogger = nullptr;  // lives until the process ends
    QString mName;
    QString mPath;
};
