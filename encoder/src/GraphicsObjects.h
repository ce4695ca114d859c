#pragma once
// On this platform the host's graphics device and textures are the platform
// layer's CPU device and textures: the contract's opaque pointers point at them.
#include "Framecast/PlatformTypes.h"
#include "plat/gpu/device.h"

namespace framecast {

inline plat::gpu::Device* AsDevice(ID3D11Device* device) {
    return reinterpret_cast<plat::gpu::Device*>(device);
}
inline plat::gpu::Texture2D* AsTexture(ID3D11Texture2D* texture) {
    return reinterpret_cast<plat::gpu::Texture2D*>(texture);
}
inline ID3D11Device* AsHostDevice(plat::gpu::Device* device) {
    return reinterpret_cast<ID3D11Device*>(device);
}
inline ID3D11Texture2D* AsHostTexture(plat::gpu::Texture2D* texture) {
    return reinterpret_cast<ID3D11Texture2D*>(texture);
}

}  // namespace framecast
