// A stand-in microphone bridge that records what the desk program hands it.
#include <cstdint>
#include <cstring>

#include "micbridge_recorder.h"

namespace {
// Starts all zero, so both exports return false until a test sets their results through the
// pointer from MicRecorderStateOf.
MicRecorderState g_state{};
}

extern "C" {

__attribute__((visibility("default"))) MicRecorderState* MicRecorderStateOf() noexcept {
    return &g_state;
}

__attribute__((visibility("default"))) bool MicAudioBegin(void** window, int port, const char* iniPath) noexcept {
    ++g_state.beginCalls;
    g_state.windowPointer = window;
    g_state.windowHandle = window ? *window : nullptr;
    g_state.port = port;
    // At most 511 bytes are copied, leaving the zeroed last byte as terminator; strncpy fills the
    // rest with zeros, clearing an earlier, longer path.
    std::strncpy(g_state.iniPath, iniPath ? iniPath : "", sizeof g_state.iniPath - 1);
    return g_state.beginResult;
}

#ifndef RECORDER_WITHOUT_END
__attribute__((visibility("default"))) bool MicAudioEnd() noexcept {
    ++g_state.endCalls;
    return g_state.endResult;
}
#endif
}
