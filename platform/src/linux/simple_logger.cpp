/*
 * Writes levelled log lines to a logger's stream, or to stdout when an entry has no logger. Each
 * entry is checked against the threshold, then its lead and text are written and flushed under the
 * logger's mutex, so lines from different threads do not mix. A FATAL entry ends the process after
 * its line is flushed.
 */
#include "plat/simple_logger.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace simplelogger {

const char* levelName(int level) {
    static const char* const kNames[] = {"TRACE", "INFO", "WARN", "ERROR", "FATAL"};
    // Relies on the levels running from TRACE to FATAL in the order of the names; others give
    // null, which lead() shows as question marks.
    return level >= TRACE && level <= FATAL ? kNames[level] : nullptr;
}

Logger::Logger(int threshold, bool printTime) : mThreshold(threshold), mPrintTime(printTime) {}

Logger::~Logger() = default;

// The result points into the logger's own buffer and holds only until the next call, so write()
// calls this with the mutex held.
const char* Logger::lead(int level, const char* file, int line, const char* /*function*/) {
    const char* name = levelName(level);
    if (!name) {
        std::snprintf(mLeadBuffer, sizeof mLeadBuffer, "[?????] ");
    } else if (mPrintTime) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // snprintf cuts a lead that does not fit (a very long source file name).
        std::snprintf(mLeadBuffer, sizeof mLeadBuffer, "[%-5s][%02d:%02d:%02d][%s:%d] ", name, local.tm_hour,
                      local.tm_min, local.tm_sec, file ? file : "", line);
    } else {
        std::snprintf(mLeadBuffer, sizeof mLeadBuffer, "[%-5s] ", name);
    }
    return mLeadBuffer;
}

// Truncation discards what an earlier run left at this path.
LoggerFactory::FileLogger::FileLogger(const std::string& path, int threshold, bool printTime)
    : Logger(threshold, printTime), mFile(path, std::ios::out | std::ios::trunc) {}

LoggerFactory::FileLogger::~FileLogger() {
    mFile.close();
}

LoggerFactory::FileLogger* LoggerFactory::makeFileLogger(const std::string& path, int threshold, bool printTime) {
    return new FileLogger(path, threshold, printTime);
}

void LogEntry::write(const std::string& message, const char* file, int line, const char* function) {
    if (!mLogger) {
        std::fputs("[-----] ", stdout);
        std::fwrite(message.data(), 1, message.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        return;
    }
    // An entry at the threshold itself is written; only lower ones are diverted, before the mutex
    // is taken.
    if (mLevel < mLogger->threshold()) {
        mSwallow << message;
        return;
    }
    std::lock_guard lock(mLogger->mutex());
    std::ostream& out = mLogger->stream();
    out << mLogger->lead(mLevel, file, line, function) << message << '\n';
    out.flush();
    mLogger->flush();
    if (mLevel == FATAL) {
        // The line is on disk; end here without exit handlers, which could log again
        // and wait for the lock this thread holds.
        std::_Exit(1);
    }
}

}  // namespace simplelogger
