#pragma once
// The small file logger under both log tools, Beamdesk's and the microphone bridge's: plain C++
// with no Qt, because the bridge is a plain library. Each log tool keeps its own file, threshold
// and reported source positions; this only formats and writes the lines.
#include <fstream>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>

namespace simplelogger {

enum LogLevel { TRACE = 0, INFO = 1, WARN = 2, ERROR = 3, FATAL = 4 };

// Name printed in the line lead; nullptr for a value outside TRACE..FATAL.
const char* levelName(int level);

class Logger {
public:
    Logger(int threshold, bool printTime);
    virtual ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    virtual std::ostream& stream() = 0;
    virtual void flush() {}

    int threshold() const { return mThreshold; }
    bool printTime() const { return mPrintTime; }
    std::mutex& mutex() { return mMutex; }

    // Formats the lead of a line into the lead buffer and returns it:
    // "[LEVEL][hh:mm:ss][file:line] " (or "[LEVEL] " without time), "[?????] " for
    // an unknown level. A null file prints as empty; a lead too long for the buffer
    // is cut short.
    const char* lead(int level, const char* file, int line, const char* function);

    static constexpr std::size_t kLeadSize = 80;

private:
    int mThreshold;
    char mLeadBuffer[kLeadSize] = {};
    bool mPrintTime;
    std::mutex mMutex;
};

class LoggerFactory {
public:
    class FileLogger : public Logger {
    public:
        // Opens (and empties) the file; a file that cannot be opened loses its lines silently.
        FileLogger(const std::string& path, int threshold, bool printTime);
        ~FileLogger() override;
        std::ostream& stream() override { return mFile; }
        bool isOpen() const { return mFile.is_open(); }

    private:
        std::ofstream mFile;
    };

    static FileLogger* makeFileLogger(const std::string& path, int threshold, bool printTime);
};

// Writes one line through a logger (or to standard output when there is none).
// A FATAL line that passes the threshold ends the process with exit code 1.
class LogEntry {
public:
    LogEntry(Logger* logger, int level) : mLogger(logger), mLevel(level) {}
    void write(const std::string& message, const char* file, int line, const char* function);

private:
    Logger* mLogger;
    int mLevel;
    std::ostringstream mSwallow;  // takes text below the threshold
};

}  // namespace simplelogger
