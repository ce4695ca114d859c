/*
 * Fills the engine's function tables with static functions that reach their state through the
 * single Instance(). A plug-in given the registry asks it for an interface by GUID, then reads the
 * renderer and device or registers a callback through the tables. The test side sets that state
 * with the setters and sends events with FireDeviceEvent.
 */
#include "FakeUnity.h"

namespace testhost {

namespace {
bool SameGuid(unity::InterfaceGuid a, unity::InterfaceGuid b) {
    return a.high == b.high && a.low == b.low;
}
}  // namespace

FakeUnity& FakeUnity::Instance() {
    static FakeUnity instance;
    return instance;
}

FakeUnity::FakeUnity() {
    interfaces_.GetInterface = &FakeUnity::GetInterface;
    interfaces_.RegisterInterface = &FakeUnity::RegisterInterface;
    graphics_.GetRenderer = &FakeUnity::GetRenderer;
    graphics_.RegisterDeviceEventCallback = &FakeUnity::RegisterCallback;
    graphics_.UnregisterDeviceEventCallback = &FakeUnity::UnregisterCallback;
    d3d11_.GetDevice = &FakeUnity::GetDevice;
}

// The function tables stay filled, so interface pointers already handed out keep working. The
// device is only forgotten here, not released.
void FakeUnity::Reset() {
    renderer_ = unity::kRendererD3D11;
    device_ = nullptr;
    offerGraphics_ = true;
    callback_ = nullptr;
    registerCount_ = 0;
    unregisterCount_ = 0;
}

bool FakeUnity::FireDeviceEvent(int32_t eventType) {
    if (!callback_) return false;
    callback_(eventType);
    return true;
}

unity::IInterface* FakeUnity::GetInterface(unity::InterfaceGuid guid) {
    FakeUnity& self = Instance();
    // With graphics withheld the D3D11 interface is still offered; only this lookup yields null.
    if (SameGuid(guid, unity::kGraphicsGuid) && self.offerGraphics_)
        return reinterpret_cast<unity::IInterface*>(&self.graphics_);
    if (SameGuid(guid, unity::kGraphicsD3D11Guid)) return reinterpret_cast<unity::IInterface*>(&self.d3d11_);
    return nullptr;
}

void FakeUnity::RegisterInterface(unity::InterfaceGuid, unity::IInterface*) {}

int32_t FakeUnity::GetRenderer() {
    return Instance().renderer_;
}

void FakeUnity::RegisterCallback(unity::DeviceEventCallback callback) {
    Instance().callback_ = callback;
    ++Instance().registerCount_;
}

void FakeUnity::UnregisterCallback(unity::DeviceEventCallback callback) {
    // A callback other than the registered one leaves the registration alone, yet the call is
    // still counted.
    if (Instance().callback_ == callback) Instance().callback_ = nullptr;
    ++Instance().unregisterCount_;
}

ID3D11Device* FakeUnity::GetDevice() {
    // Only the pointer type changes: behind it is still the platform device, not a real Direct3D
    // object.
    return reinterpret_cast<ID3D11Device*>(Instance().device_);
}

}  // namespace testhost
