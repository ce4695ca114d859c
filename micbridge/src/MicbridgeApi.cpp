#include "MicbridgeApi.h"

#include <mutex>

#include "AudioPlayer.h"
#include "BridgeRuntime.h"
#include "TaskControl.h"
#include "VirtualMicrophone.h"

namespace micbridge {

namespace {

// Begin and end come from the host's window thread; the lock keeps two hosts' threads from
// tearing one session down twice, and a begin from loading settings under a running session.
std::mutex gSessionMutex;
TaskControl* currentSession = nullptr;

}  // namespace

bool MicAudioBegin(void** window, int port, const char* /*iniPath: the settings path is fixed*/) {
    if (!window) return false;  // the handle is read through this pointer
    std::lock_guard lock(gSessionMutex);
    if (currentSession) {
        // One session at a time: a second begin replaces the first, whose threads read the
        // settings, so it ends before they are loaded again.
        currentSession->TaskEnd();
        delete currentSession;
        currentSession = nullptr;
    }
    settings().load(settingsPath());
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
    AudioPlayer::destroyInstance();
    releaseVirtualMicrophone();
    closeReceivedPcmFile();
    releaseRuntime();
}

}  // namespace micbridge
