#pragma once
// What the plug-in needs of each object that a streaming set-up creates. The plug-in talks to
// these objects only through the interfaces here, so that it never depends on how a pass or a
// network part is built; StreamObjectFactory makes them.
//
// Textures and devices are the host's graphics objects, passed as the opaque pointers the
// encoder contract uses.
#include <cstdint>

#include "Framecast/FrameConfig.h"
#include "Framecast/PlatformTypes.h"
#include "plat/hresult.h"

struct ID3D11DeviceContext;

namespace HLX {

// Adapts the video bit rate from the headset's rate reports.
class IRateControl {
public:
    virtual ~IRateControl() = default;
    // Binds its socket and starts its worker; a negative result means it does not run.
    virtual plat::HRESULT Start() = 0;
    // Stops the worker (waiting for it) and closes the socket; a second call does nothing.
    virtual void Uninitialize() = 0;
    // The ladder's rates at the current index, read before every frame.
    virtual uint32_t CurrentBitrate() const = 0;
    virtual uint32_t CurrentMaxBitrate() const = 0;
};

// The event channel towards the headset.
class IEventHandler {
public:
    virtual ~IEventHandler() = default;
    virtual bool Connect(const char* address, uint16_t port) = 0;
    // One datagram, byte for byte; false when it could not be sent.
    virtual bool SendEvent(const void* data, int length) = 0;
};

// Turns one eye's picture into the encoder's input (and the alpha picture when asked).
class IColorConvert {
public:
    virtual ~IColorConvert() = default;
    virtual plat::HRESULT Initialize() = 0;
    virtual void Uninitialize() = 0;
    // Converts source; overlay, when not null, is drawn over it.
    virtual plat::HRESULT Convert(ID3D11Texture2D* source, ID3D11Texture2D* overlay) = 0;
    virtual ID3D11Texture2D* Output() const = 0;
    virtual ID3D11Texture2D* AlphaOutput() const = 0;
};

// Scales one eye to the streaming size.
class IFoveatedScaling {
public:
    virtual ~IFoveatedScaling() = default;
    virtual plat::HRESULT Init() = 0;
    virtual plat::HRESULT Render(ID3D11Texture2D* source) = 0;
    virtual ID3D11Texture2D* Output() const = 0;
};

// The scene-depth source of the set-up: the stereo estimator (driver hosts) or the analyzer of
// the host's depth textures. Both give one depth value per eye.
class IDepthSource {
public:
    virtual ~IDepthSource() = default;
    virtual plat::HRESULT Initialize() = 0;
    virtual void Uninitialize() = 0;
    // The analyzer takes the host's depth texture; the estimator refuses it.
    virtual bool SetDepthTexture(int eye, ID3D11Texture2D* depth) = 0;
    // The estimator runs on the two eye copies after both eyes were queued.
    virtual void Estimate(ID3D11Texture2D* left, ID3D11Texture2D* right) = 0;
    // Picks up a finished result (called before the left eye is sent).
    virtual void Collect() = 0;
    virtual float Depth(uint32_t eye) const = 0;
};

// The overlay text texture.
class IDebugText {
public:
    virtual ~IDebugText() = default;
    virtual plat::HRESULT CreateResources(ID3D11Device* device, uint32_t width, uint32_t height) = 0;
    virtual void Draw(const char* text, int left, int top, int right, int bottom, uint32_t colour) = 0;
    virtual ID3D11Texture2D* Texture() const = 0;
};

// Codes one eye's alpha channel and sends it on a stream of its own.
class IAlphaEncoder {
public:
    virtual ~IAlphaEncoder() = default;
    virtual void StageTexture(ID3D11Texture2D* alpha) = 0;
    // Takes ownership of cfg and its SEIData.
    virtual void EnqueueTexture(ID3D11Texture2D* alpha, FrameConfig* cfg) = 0;
};

}  // namespace HLX
