// A stand-in microphone bridge for a desk program running in a process of its own: it appends
// what it is handed to the file named by MICBRIDGE_STUB_RECORD, one line per call.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

void record(const char* format, ...) __attribute__((format(printf, 1, 2)));

void record(const char* format, ...) {
    const char* path = std::getenv("MICBRIDGE_STUB_RECORD");
    if (!path) return;
    std::FILE* out = std::fopen(path, "a");
    if (!out) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(out, format, args);
    va_end(args);
    std::fclose(out);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) bool MicAudioBegin(void** window, int port, const char* iniPath) noexcept {
    record("begin window=%s port=%d ini=%s\n", window && *window ? "set" : "none", port, iniPath ? iniPath : "(null)");
    return true;
}

__attribute__((visibility("default"))) bool MicAudioEnd() noexcept {
    record("end\n");
    return true;
}
}
