#pragma once
// The bridge's file log: <folder>/<name>.log, emptied when the tool is made. A line is written
// when its level reaches the threshold; without a file every line goes to standard output with
// "[-----] " in front. Every line is also published to the platform log hooks under the source
// "Micbridge", so tests can watch it.
#include <string>

#include "plat/simple_logger.h"

class lumLogTool {
public:
    // folder ends with a separator; the file is folder + name + ".log".
    lumLogTool(std::string name, int threshold, const std::string& folder);
    ~lumLogTool();
    lumLogTool(const lumLogTool&) = delete;
    lumLogTool& operator=(const lumLogTool&) = delete;

    void LogTrace(const std::string& message);
    void LogInfo(const std::string& message);
    void LogWarning(const std::string& message);
    void LogError(const std::string& message);
    void LogFatal(const std::string& message);  // ends the process (exit code 1) when written

    const std::string& path() const { return mPath; }
    bool hasLogger() const { return mLogger != nullptr; }

private:
    void write(int level, const std::string& message, int line);

    simplelogger::LoggerFactory::FileLogger* mLogger = nullptr;
    std::string mName;
    std::string mPath;
};
