#pragma once
// The bridge's process-wide objects: settings, log, the diagnostic record file logmic.txt, the
// folders it works in and the sound system. They outlive the sessions and go when the library
// is unloaded (releaseRuntime).
#include <string>

#include "BridgeSettings.h"

namespace plat::audio {
class AudioSystem;
}

namespace micbridge {

BridgeSettings& settings();

// The folder the desk program works in: $BEAMDESK_APP_DIR when set (as the desk program itself
// honours it), else the running program's folder. The desk program's files live there.
std::string programFolder();
// HLXPlugin.ini of the driver folder below the program folder; the bridge reads no other.
std::string settingsPath();
// The folder of the bridge library (its path with every "Micbridge.so" removed), ending in '/'.
std::string libraryFolder();
// Tests that link the bridge's code into their own program name the library path here.
void setLibraryPathForTesting(const std::string& path);

// The log tool "Micbridge" with threshold 1 in <library folder>Logs/; made once, kept after.
void ensureLog();
void logInfo(const std::string& message);
void logError(const std::string& message);

// logmic.txt in the program folder: opened (emptied) when the library is loaded.
void openMicRecords();
// Writes one record with its terminating zero byte and flushes; nothing when the file is not open.
void writeMicRecord(const char* record);

// The sound system: the system's own unless a test put its double in place (not owned then).
plat::audio::AudioSystem& audioSystem();
void useAudioSystemForTesting(plat::audio::AudioSystem* system);

// Frees everything above (log, record file, sound system); the library is being unloaded.
void releaseRuntime();

}  // namespace micbridge
