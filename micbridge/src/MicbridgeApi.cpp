#include "MicbridgeApi.h"

#include <mutex>

#include "AudioPlayer.h"
#include "BridgeRuntime.h"
#include "TaskControl.h"
#include "VirtualMicrophone.h"

namespace micbridge {

namespace {

// Begin and end come from the host's window thread; the lock only keeps two hosts' threads
// from tearing one session down twice.
std::mutex gSessionMutex;
TaskControl* currentSession = nullptr;

}  // namespace

bool MicAudioBegin(void** window, int port, const char* /*iniPath: the settings path is fixed*/) {
    if (!window) return false;  // the handle is read through this pointer
    settings().load(settingsPath());
    std::lock_guard lock(gSessionMutex);
    if (currentSession) {
        // One session at a time: a second begin replaces the first.
        delete currentSession;
        currentSession = nullptr;
    }
    currentSession = new TaskControl();
    return currentSession->TaskControlInit(*window, port) == 1;
}

bool MicAudioEnd() {
    std::lock_guard lock(gSessionMutex);
    if (currentSession) {
        currentSession->TaskEnd();
        delete currentSession;
        currentSession = nullptr;
    }
    return true;
}

void onLibraryLoad() {
    openMicRecords();
}

void onLibraryUnload() {
    MicAudioEnd();
    AudioPlayer::instance()->release();
    releaseVirtualMicrophone();
    closeReceivedPcmFile();
    releaseRuntime();
}

}  // namespace micbridge
