#pragma once
// The C functions the encoder plug-in exports, and the pointer types hosts use
// to look them up after loading the library by name.
#include <cstdint>

#include "Framecast/IFramecast.h"
#include "Framecast/PoseRecord.h"

extern "C" {
HLX::IFramecast* CreateFramecast() noexcept;
HLX::IFramecast* CreateFramecastLumo() noexcept;
uint32_t GetIFramecastVersion() noexcept;
const char* GetFramecastName() noexcept;
void SetIp(const char* address) noexcept;
void SetPoseCache(const PoseRecord* pose) noexcept;
void SetPoseDepth(float depth) noexcept;
}

using CreateFramecastFn = HLX::IFramecast* (*)();
using GetIFramecastVersionFn = uint32_t (*)();
using GetFramecastNameFn = const char* (*)();
using SetIpFn = void (*)(const char*);
using SetPoseCacheFn = void (*)(const PoseRecord*);
using SetPoseDepthFn = void (*)(float);
