#pragma once
// On this platform the host's graphics device, context and textures are the platform layer's CPU
// device objects: the opaque pointers of the host interfaces point at them.
#include "Framecast/PlatformTypes.h"
#include "plat/gpu/device.h"
#include "plugin/StreamObjects.h"

namespace HLX {

inline plat::gpu::Device* AsGpuDevice(ID3D11Device* device) {
    return reinterpret_cast<plat::gpu::Device*>(device);
}
inline plat::gpu::DeviceContext* AsGpuContext(ID3D11DeviceContext* context) {
    return reinterpret_cast<plat::gpu::DeviceContext*>(context);
}
inline plat::gpu::Texture2D* AsGpuTexture(ID3D11Texture2D* texture) {
    return reinterpret_cast<plat::gpu::Texture2D*>(texture);
}
inline ID3D11DeviceContext* AsHostContext(plat::gpu::DeviceContext* context) {
    return reinterpret_cast<ID3D11DeviceContext*>(context);
}
inline ID3D11Texture2D* AsHostTexture(plat::gpu::Texture2D* texture) {
    return reinterpret_cast<ID3D11Texture2D*>(texture);
}

}  // namespace HLX
