// The exported C functions of Framecast.so. Nothing thrown inside the library
// leaves it: a failure becomes a log line and a null or empty result.
#include "Framecast/FramecastExports.h"

#include "FramecastLog.h"
#include "HostCalls.h"

// C linkage keeps the names unmangled, so a host can look them up by their plain text; default
// visibility keeps them exported even when the build hides symbols.
#define FRAMECAST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Runs body and returns its result, or onFailure if it throws. Result is deduced from onFailure,
// so callers with nothing to return pass 0 and have their lambda return 0.
template <typename Fn, typename Result>
Result Guarded(const char* name, Result onFailure, Fn&& body) noexcept {
    try {
        return body();
    } catch (...) {
        // Building the message or logging it can throw too, and an exception leaving a noexcept
        // function would end the process.
        try {
            framecast::LogText(6, std::string(name) + " failed");
        } catch (...) {
        }
        return onFailure;
    }
}

// Runs while the loader brings the library in, before a host can look up an export.
__attribute__((constructor)) void LibraryAttached() {
    Guarded("attach", 0, [] {
        framecast::OnLibraryAttach();
        return 0;
    });
}

__attribute__((destructor)) void LibraryDetached() {
    Guarded("detach", 0, [] {
        framecast::OnLibraryDetach();
        return 0;
    });
}

}  // namespace

FRAMECAST_EXPORT HLX::IFramecast* CreateFramecast() noexcept {
    // The cast makes Result the interface pointer; a bare nullptr would deduce std::nullptr_t, to
    // which the body's pointer cannot convert.
    return Guarded("CreateFramecast", static_cast<HLX::IFramecast*>(nullptr),
                   [] { return framecast::HostCreateFramecast(); });
}

FRAMECAST_EXPORT HLX::IFramecast* CreateFramecastLumo() noexcept {
    return Guarded("CreateFramecastLumo", static_cast<HLX::IFramecast*>(nullptr),
                   [] { return framecast::HostCreateFramecastLumo(); });
}

FRAMECAST_EXPORT uint32_t GetIFramecastVersion() noexcept {
    return Guarded("GetIFramecastVersion", HLX::kIFramecastVersion,
                   [] { return framecast::HostGetIFramecastVersion(); });
}

FRAMECAST_EXPORT const char* GetFramecastName() noexcept {
    return Guarded("GetFramecastName", "Framecast.so", [] { return framecast::HostGetFramecastName(); });
}

FRAMECAST_EXPORT void SetIp(const char* address) noexcept {
    Guarded("SetIp", 0, [address] {
        framecast::HostSetIp(address);
        return 0;
    });
}

FRAMECAST_EXPORT void SetPoseCache(const PoseRecord* pose) noexcept {
    Guarded("SetPoseCache", 0, [pose] {
        framecast::HostSetPoseCache(pose);
        return 0;
    });
}

FRAMECAST_EXPORT void SetPoseDepth(float depth) noexcept {
    Guarded("SetPoseDepth", 0, [depth] {
        framecast::HostSetPoseDepth(depth);
        return 0;
    });
}
