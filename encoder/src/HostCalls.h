#pragma once
// What the library's exported functions do; the exports only guard the boundary.
#include <cstdint>

#include "Framecast/IFramecast.h"
#include "Framecast/PoseRecord.h"

namespace framecast {

HLX::IFramecast* HostCreateFramecast();
HLX::IFramecast* HostCreateFramecastLumo();
uint32_t HostGetIFramecastVersion();
const char* HostGetFramecastName();
void HostSetIp(const char* address);
void HostSetPoseCache(const PoseRecord* pose);
void HostSetPoseDepth(float depth);

// Library load and unload: the unload stops every thread the library started.
void OnLibraryAttach();
void OnLibraryDetach();

}  // namespace framecast
