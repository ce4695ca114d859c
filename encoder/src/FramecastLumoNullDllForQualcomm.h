#pragma once
// The placeholder encoder of CreateFramecast: every operation reports "not implemented".
#include "Framecast/IFramecast.h"
#include "plat/hresult.h"

class FramecastLumoNullDllForQualcomm final : public HLX::IFramecast {
public:
    int32_t Initialize(const EncoderInitParams*) override { return plat::E_NOTIMPL; }
    int32_t Uninitialize() override { return plat::E_NOTIMPL; }
    int32_t QueueBuffer(ID3D11Texture2D*, FrameConfig*) override { return plat::E_NOTIMPL; }
    int32_t Flush() override { return plat::E_NOTIMPL; }
};
