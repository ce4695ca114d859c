#pragma once
// A stand-in for the game engine's side of the native plug-in interface: an interface registry
// that hands out a graphics interface (renderer kind, device events) and a Direct3D 11 interface
// whose device is a platform CPU device. The engine's tables are plain function pointers without
// context, so there is one fake engine per process.
#include <cstdint>

#include "plat/gpu/device.h"
#include "unity/UnityInterfaces.h"

namespace testhost {

class FakeUnity {
public:
    // The process's fake engine, with renderer D3D11 and no device until SetDevice.
    static FakeUnity& Instance();

    unity::IInterfaces* Interfaces() { return &interfaces_; }

    void SetRenderer(int32_t renderer) { renderer_ = renderer; }
    void SetDevice(plat::gpu::Device* device) { device_ = device; }
    // Whether the graphics interface is offered at all.
    void OfferGraphics(bool offer) { offerGraphics_ = offer; }

    // Sends a device event to the registered callback (if any); false when none is registered.
    bool FireDeviceEvent(int32_t eventType);
    bool CallbackRegistered() const { return callback_ != nullptr; }
    int RegisterCount() const { return registerCount_; }
    int UnregisterCount() const { return unregisterCount_; }
    void Reset();

private:
    FakeUnity();
    static unity::IInterface* GetInterface(unity::InterfaceGuid guid);
    static void RegisterInterface(unity::InterfaceGuid guid, unity::IInterface* ptr);
    static int32_t GetRenderer();
    static void RegisterCallback(unity::DeviceEventCallback callback);
    static void UnregisterCallback(unity::DeviceEventCallback callback);
    static ID3D11Device* GetDevice();

    unity::IInterfaces interfaces_;
    unity::IGraphics graphics_;
    unity::IGraphicsD3D11 d3d11_;
    int32_t renderer_ = unity::kRendererD3D11;
    plat::gpu::Device* device_ = nullptr;
    bool offerGraphics_ = true;
    unity::DeviceEventCallback callback_ = nullptr;
    int registerCount_ = 0;
    int unregisterCount_ = 0;
};

}  // namespace testhost
