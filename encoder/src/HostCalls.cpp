/*
 * Carries out the library's exported calls: it creates sessions, and feeds the destination and the
 * poses into process-wide objects that the sessions do not own. The address and the pose data can
 * therefore be set before any session exists. Unloading frees the shared senders.
 */
#include "HostCalls.h"

#include <cstdio>
#include <new>
#include <string>

#include "Destination.h"
#include "FramecastLog.h"
#include "FramecastLumo.h"
#include "FramecastLumoNullDllForQualcomm.h"
#include "PoseCache.h"
#include "RtpSender.h"
#include "TcpSender.h"
#include "plat/key_state.h"

namespace framecast {

HLX::IFramecast* HostCreateFramecast() {
    LogText(6, "CreateFramecast");
    return new (std::nothrow) FramecastLumoNullDllForQualcomm();
}

HLX::IFramecast* HostCreateFramecastLumo() {
    auto* session = new (std::nothrow) FramecastLumo();
    // A failed allocation reaches the host as a null pointer, and the log line below needs a live
    // object.
    if (session == nullptr) return nullptr;
    LogText(6, "Framecast Encode framework: AMF. Instance Point:" + session->instance_text());
    return session;
}

uint32_t HostGetIFramecastVersion() {
    LogText(6, "GetIFramecastVersion");
    return HLX::kIFramecastVersion;
}

const char* HostGetFramecastName() {
    return "Framecast.so";
}

void HostSetIp(const char* address) {
    Destination::Process().Set(address);
}

void HostSetPoseCache(const PoseRecord* pose) {
    if (pose == nullptr) {
        LogText(6, "SetPoseCache: no pose given, ignored");
        return;
    }
    PoseCache::Process().Store(*pose);
}

void HostSetPoseDepth(float depth) {
    auto& cache = PoseCache::Process();
    cache.SetNewestDepth(depth);
    // Bit 0x8000 is set while a key is down, so the depth is printed only while D and F are held
    // together.
    const bool debugKeysHeld = (plat::get_async_key_state('D') & 0x8000) && (plat::get_async_key_state('F') & 0x8000);
    if (!debugKeysHeld) return;
    // Reads the value back from the cache, so the output shows what was really stored.
    const float stored = cache.Entry(cache.NewestEntryIndex()).depth;
    // The debugger output of this platform is standard error.
    std::fprintf(stderr, "send out depth = % f\n", static_cast<double>(stored));
    char line[64];
    std::snprintf(line, sizeof line, "depth=%f", static_cast<double>(stored));
    LogText(6, line);
}

void OnLibraryAttach() {
    LogText(6, "====LumoVR Framecast implementation process attached====");
}

void OnLibraryDetach() {
    TcpSender::ReleaseInstances();
    RtpSender::ReleaseInstances();
    LogText(6, "====LumoVR Framecast implementation process detached====");
}

}  // namespace framecast
