#pragma once
// The plug-in's views of the event channel and of rate control, over their real classes.
#include "events/HLXEventHandler.h"
#include "events/RateControl.h"
#include "plugin/StreamObjects.h"

namespace HLX {

class EventHandlerAdapter : public IEventHandler {
public:
    bool Connect(const char* address, uint16_t port) override { return handler_.Connect(address, port); }
    // An unconnected channel refuses quietly: the plug-in writes the one failure line itself.
    bool SendEvent(const void* data, int length) override {
        if (!handler_.IsConnected() || !data || length < 0) return false;
        return handler_.Send(static_cast<const uint8_t*>(data), static_cast<size_t>(length));
    }

private:
    HLXEventHandler handler_;
};

class RateControlAdapter : public IRateControl {
public:
    // The ladder always starts at its full rate; level is where the plug-in asks it to start.
    RateControlAdapter(int32_t bitrate, int32_t maxBitrate, int32_t fps)
        : rateControl_(static_cast<uint32_t>(bitrate), static_cast<uint32_t>(maxBitrate), fps) {}
    plat::HRESULT Start() override { return rateControl_.Start(); }
    void Uninitialize() override { rateControl_.Uninitialize(); }
    uint32_t CurrentBitrate() const override { return rateControl_.Bitrate(); }
    uint32_t CurrentMaxBitrate() const override { return rateControl_.MaxBitrate(); }

private:
    RateControl rateControl_;
};

}  // namespace HLX
