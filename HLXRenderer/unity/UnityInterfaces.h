#pragma once
// The parts of the game engine's native plug-in interface that the plug-in uses: the interface
// registry it is handed at load, the graphics interface (renderer kind and device events) and
// the Direct3D 11 interface (the device). Each table is declared only up to the last entry the
// plug-in calls; the engine's tables hold these entries first and in this order.
#include <cstdint>

#include "Framecast/PlatformTypes.h"

namespace unity {

// An interface id: two 64-bit halves, as the engine publishes them.
struct InterfaceGuid {
    uint64_t high;
    uint64_t low;
};

inline constexpr InterfaceGuid kGraphicsGuid{0x7CBA0A9CA4DDB544ULL, 0x8C5AD4926EB17B11ULL};
inline constexpr InterfaceGuid kGraphicsD3D11Guid{0xAAB37EF87A87D748ULL, 0xBF76967F07EFB177ULL};

// Renderer kinds that matter here; every other value is a renderer the plug-in does not support.
enum Renderer : int32_t {
    kRendererD3D11 = 2,
    kRendererNull = 4,  // no device
};

enum DeviceEvent : int32_t {
    kDeviceEventInitialize = 0,
    kDeviceEventShutdown = 1,
};

struct IInterface;  // any interface, opaque

using DeviceEventCallback = void (*)(int32_t eventType);

struct IInterfaces {
    IInterface* (*GetInterface)(InterfaceGuid guid);
    void (*RegisterInterface)(InterfaceGuid guid, IInterface* ptr);
};

struct IGraphics {
    int32_t (*GetRenderer)();
    void (*RegisterDeviceEventCallback)(DeviceEventCallback callback);
    void (*UnregisterDeviceEventCallback)(DeviceEventCallback callback);
};

struct IGraphicsD3D11 {
    ID3D11Device* (*GetDevice)();
};

}  // namespace unity
