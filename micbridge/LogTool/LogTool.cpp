#include "LogTool/LogTool.h"

#include <sys/stat.h>

#include "plat/log_capture.h"

namespace {

// The position that every line reports: the log tool itself.
constexpr const char* kOwnFile = "LogTool\\LogTool";
constexpr int kTraceLine = 112;
constexpr int kInfoLine = 117;
constexpr int kWarningLine = 127;
constexpr int kErrorLine = 137;
constexpr int kFatalLine = 147;

simplelogger::LoggerFactory::FileLogger* openLogger(const std::string& path, const std::string& folder, int threshold) {
    auto* logger = simplelogger::LoggerFactory::makeFileLogger(path, threshold, true);
    if (logger->isOpen()) return logger;
    delete logger;
    // Only the log folder itself is made, not its parents: the library's own folder exists.
    ::mkdir(folder.c_str(), 0755);
    logger = simplelogger::LoggerFactory::makeFileLogger(path, threshold, true);
    if (logger->isOpen()) return logger;
    delete logger;
    return nullptr;
}

}  // namespace

lumLogTool::lumLogTool(std::string name, int threshold, const std::string& folder)
    : mName(std::move(name)), mPath(folder + mName + ".log") {
    mLogger = openLogger(mPath, folder, threshold);
}

lumLogTool::~lumLogTool() {
    delete mLogger;
}

void lumLogTool::write(int level, const std::string& message, int line) {
    // Published first: a FATAL line ends the process once it is written.
    plat::publish_log("Micbridge", level, message);
    simplelogger::LogEntry(mLogger, level).write(message, kOwnFile, line, "");
}

void lumLogTool::LogTrace(const std::string& message) {
    write(simplelogger::TRACE, message, kTraceLine);
}
void lumLogTool::LogInfo(const std::string& message) {
    write(simplelogger::INFO, message, kInfoLine);
}
void lumLogTool::LogWarning(const std::string& message) {
    write(simplelogger::WARN, message, kWarningLine);
}
void lumLogTool::LogError(const std::string& message) {
    write(simplelogger::ERROR, message, kErrorLine);
}
void lumLogTool::LogFatal(const std::string& message) {
    write(simplelogger::FATAL, message, kFatalLine);
}
