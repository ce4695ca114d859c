/*
 * Sends each message to the platform log hooks and then to a file logger that the constructor
 * opens. The level methods all go through write and differ only in level and reported position,
 * while LogNotice writes to the logger's stream itself. If the log file cannot be created, mLogger
 * stays null for the object's whole life and LogNotice only publishes.
 */
#include "CommonClasses/Tools/LogTool/LogTool.h"

#include <mutex>
#include <ostream>

#include "CommonClasses/Tools/FileTool/FileTool.h"
#include "plat/log_capture.h"
#include "services/ApplicationFolder.h"
#include "services/SettingManager.h"

namespace {

// The position that direct calls report: the log tool itself.
constexpr const char* kOwnFile = "CommonClasses\\Tools\\LogTool\\LogTool";
// Fixed numbers printed as the line of a direct call, one for each method; they do not follow the
// real positions of the methods below.
constexpr int kTraceLine = 50;
constexpr int kInfoLine = 55;
constexpr int kWarningLine = 65;
constexpr int kErrorLine = 75;
constexpr int kFatalLine = 85;
constexpr int kNoticeLine = 95;

}  // namespace

// mPath is built from mName because the argument has already been moved from; this relies on mName
// being declared before mPath in the class.
lumLogTool::lumLogTool(QString name)
    : mName(std::move(name)), mPath(applicationFolder() + QStringLiteral("/Logs/") + mName + QStringLiteral(".log")) {
    // Creates the Logs folder too, so it must come before the logger opens the file.
    if (!lumFileTool::createFile(mPath)) return;  // no log this run
    // The level is read once, when the log object is built.
    const int threshold = SettingManager::instance()->getLogLevel();
    mLogger = simplelogger::LoggerFactory::makeFileLogger(mPath.toStdString(), threshold, true);
}

void lumLogTool::write(int level, const std::string& message, const char* file, int line, const char* function) {
    // Published first: a FATAL line ends the process once it is written.
    plat::publish_log("beamdesk", level, message);
    simplelogger::LogEntry(mLogger, level).write(message, file, line, function);
}

void lumLogTool::LogTrace(const std::string& message) {
    write(simplelogger::TRACE, message, kOwnFile, kTraceLine, "");
}
void lumLogTool::LogInfo(const std::string& message) {
    write(simplelogger::INFO, message, kOwnFile, kInfoLine, "");
}
void lumLogTool::LogWarning(const std::string& message) {
    write(simplelogger::WARN, message, kOwnFile, kWarningLine, "");
}
void lumLogTool::LogError(const std::string& message) {
    write(simplelogger::ERROR, message, kOwnFile, kErrorLine, "");
}
void lumLogTool::LogFatal(const std::string& message) {
    write(simplelogger::FATAL, message, kOwnFile, kFatalLine, "");
}

void lumLogTool::LogNotice(const std::string& message) {
    plat::publish_log("beamdesk", simplelogger::ERROR, message);
    if (!mLogger) return;
    // The logger's mutex is held over the whole line and both flushes, so another thread that
    // takes it cannot write into the middle of the line.
    std::lock_guard lock(mLogger->mutex());
    std::ostream& out = mLogger->stream();
    // Writing to the stream directly bypasses LogEntry, and with it the threshold; lead supplies
    // the start of the line.
    out << mLogger->lead(simplelogger::ERROR, kOwnFile, kNoticeLine, "") << message << '\n';
    out.flush();
    mLogger->flush();
}

// From here on the caller supplies the position, and only the level is fixed by the method.
void lumLogTool::LogTrace(const std::string& message, const char* file, int line, const char* function) {
    write(simplelogger::TRACE, message, file, line, function);
}
void lumLogTool::LogInfo(const std::string& message, const char* file, int line, const char* function) {
    write(simplelogger::INFO, message, file, line, function);
}
void lumLogTool::LogWarning(const std::string& message, const char* file, int line, const char* function) {
    write(simplelogger::WARN, message, file, line, function);
}
void lumLogTool::LogError(const std::string& message, const char* file, int line, const char* function) {
    write(simplelogger::ERROR, message, file, line, function);
}
void lumLogTool::LogFatal(const std::string& message, const char* file, int line, const char* function) {
    write(simplelogger::FATAL, message, file, line, function);
}
