// Micbridge.so: the exports the desk program and other hosts resolve by name. Exceptions stop
// here; every export reports failure instead.
#include "MicbridgeApi.h"
#include "TaskControl.h"
#include "VirtualMicrophone.h"

extern "C" {

MICBRIDGE_API bool MicAudioBegin(void** window, int port, const char* iniPath) noexcept {
    try {
        return micbridge::MicAudioBegin(window, port, iniPath);
    } catch (...) {
        return false;
    }
}

MICBRIDGE_API bool MicAudioEnd() noexcept {
    try {
        return micbridge::MicAudioEnd();
    } catch (...) {
        return true;
    }
}

MICBRIDGE_API int tryInitMicrophone() noexcept {
    try {
        return micbridge::tryInitMicrophone();
    } catch (...) {
        return 0;
    }
}

MICBRIDGE_API int tryWriteToMicrophone(const void* pcm, int length) noexcept {
    try {
        return micbridge::tryWriteToMicrophone(pcm, length);
    } catch (...) {
        return 0;
    }
}

}  // extern "C"

namespace {

// logmic.txt exists from the moment the library is loaded; at unload nothing of the bridge may
// keep running, so the session and every thread and device it holds end here.
__attribute__((constructor)) void loadMicbridge() {
    micbridge::onLibraryLoad();
}

__attribute__((destructor)) void unloadMicbridge() {
    try {
        micbridge::onLibraryUnload();
    } catch (...) {
    }
}

}  // namespace
