/*
 * Holds the bridge's process-wide state behind one mutex and works out the folders its files live
 * in. Callers reach the log, the record file and the sound system through free functions, which
 * take gRuntimeMutex to look at the shared pointers. Folder lookups feed the openers: ensureLog
 * builds on libraryFolder, openMicRecords on programFolder. The log and the system's own audio
 * object are made on first demand, and releaseRuntime, which frees them, has to come after their
 * last use.
 */
#include "BridgeRuntime.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "KeptPointer.h"
#include "LogTool/LogTool.h"
#include "plat/audio/audio_system.h"
#include "plat/dynamic_library.h"
#include "plat/log_capture.h"

namespace micbridge {

namespace {

constexpr const char* kLibraryFileName = "Micbridge.so";

std::mutex gRuntimeMutex;
KeptPointer<lumLogTool> gLog;
FILE* gMicRecords = nullptr;
KeptPointer<plat::audio::AudioSystem> gOwnAudio;
// Borrowed from the test, so releaseRuntime leaves it alone.
plat::audio::AudioSystem* gTestAudio = nullptr;
std::string gLibraryPathForTesting;

// Without a slash the result is ".", and "/opt/desk/app" gives "/opt/desk" with no trailing slash;
// callers add their own.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

void removeAll(std::string& text, const std::string& part) {
    // The search resumes at the same position, since erasing moves the rest of the text there.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

}  // namespace

BridgeSettings& settings() {
    static BridgeSettings instance;
    return instance;
}

std::string programFolder() {
    const char* overridden = std::getenv("BEAMDESK_APP_DIR");
    // A variable set to an empty string counts as unset.
    if (overridden && *overridden) return overridden;
    return folderOf(plat::program_path());
}

std::string settingsPath() {
    return programFolder() + "/driver/bin/win64/HLXPlugin.ini";
}

std::string libraryFolder() {
    std::string path;
    {
        std::lock_guard lock(gRuntimeMutex);
        path = gLibraryPathForTesting;
    }
    if (path.empty()) path = plat::module_path_of(reinterpret_cast<const void*>(&libraryFolder));
    removeAll(path, kLibraryFileName);
    return path;
}

void setLibraryPathForTesting(const std::string& path) {
    std::lock_guard lock(gRuntimeMutex);
    gLibraryPathForTesting = path;
}

void ensureLog() {
    // Worked out before locking: libraryFolder takes the same mutex, which a thread cannot lock
    // twice.
    const std::string folder = libraryFolder() + "Logs/";
    std::lock_guard lock(gRuntimeMutex);
    if (!gLog) gLog = std::make_unique<lumLogTool>("Micbridge", 1, folder);
}

namespace {
void logAt(int level, const std::string& message) {
    lumLogTool* log = nullptr;
    {
        std::lock_guard lock(gRuntimeMutex);
        // The lock covers just the fetch of the pointer, so writing a line does not hold up the
        // other functions.
        log = gLog.get();
    }
    if (!log) {
        // No tool yet: standard output, as the tool itself does without a file.
        plat::publish_log("Micbridge", level, message);
        simplelogger::LogEntry(nullptr, level).write(message, "", 0, "");
        return;
    }
    if (level == simplelogger::INFO)
        log->LogInfo(message);
    else
        log->LogError(message);
}
}  // namespace

void logInfo(const std::string& message) {
    logAt(simplelogger::INFO, message);
}

void logError(const std::string& message) {
    logAt(simplelogger::ERROR, message);
}

void openMicRecords() {
    const std::string path = programFolder() + "/logmic.txt";
    std::lock_guard lock(gRuntimeMutex);
    if (gMicRecords) std::fclose(gMicRecords);
    gMicRecords = std::fopen(path.c_str(), "wb");
}

void writeMicRecord(const char* record) {
    std::lock_guard lock(gRuntimeMutex);
    if (!gMicRecords) return;
    // The + 1 includes the zero byte that separates records: "abc" writes 4 bytes.
    std::fwrite(record, 1, std::char_traits<char>::length(record) + 1, gMicRecords);
    std::fflush(gMicRecords);
}

plat::audio::AudioSystem& audioSystem() {
    std::lock_guard lock(gRuntimeMutex);
    if (gTestAudio) return *gTestAudio;
    if (!gOwnAudio) gOwnAudio = plat::audio::make_system_audio();
    return *gOwnAudio;
}

void useAudioSystemForTesting(plat::audio::AudioSystem* system) {
    std::lock_guard lock(gRuntimeMutex);
    gTestAudio = system;
}

void releaseRuntime() {
    std::lock_guard lock(gRuntimeMutex);
    gOwnAudio.reset();
    gLog.reset();
    if (gMicRecords) std::fclose(gMicRecords);
    gMicRecords = nullptr;
}

}  // namespace micbridge
