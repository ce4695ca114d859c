/*
 * Turns an RGB eye picture, with an optional overlay blended on top, into a YUV texture and a
 * separate alpha texture, all on the CPU. InitializeShaderResources must succeed before Convert:
 * it makes both textures and their views, and records the size and layout that Convert works to.
 * For each frame Convert refreshes its cached input views if the textures changed, lets
 * prepare_source supply pixels at the output size, and passes those and the target planes to
 * convert_rgb. Release drops the views, targets and staging buffer, after which Convert fails
 * until the targets are made again.
 */
#include "gpu/HLXColorConvert.h"

#include <algorithm>

#include "HLXUtils/Log.h"
#include "gpu/PixelSampling.h"
#include "plat/gpu/color_convert.h"

using plat::HRESULT;
using namespace plat::gpu;

namespace HLX {
namespace {

constexpr const char* kInitTarget = "HLX::HLXColorConvert::InitRenderTarget";
constexpr const char* kCreateResources = "HLX::HLXColorConvert::CreateResources";
constexpr const char* kRgbSrv = "HLX::HLXColorConvert::CreateRGBTextureSRV";
constexpr const char* kDebugSrv = "HLX::HLXColorConvert::CreateDebugTextureSRV";

// Each texture gets both a target view and a resource view in make_targets, so both bindings are
// needed.
constexpr uint32_t kTargetBinding = kBindRenderTarget | kBindShaderResource;

// The formats that must agree for one codec format: the YUV texture, the alpha texture at the same
// sample width, and the two views that expose the luma and chroma planes of the YUV texture
// separately.
struct OutputForm {
    PixelFormat yuv, alpha, luma_view, chroma_view;
    YuvLayout layout;
};

// Any value other than 2 or 3 gives 8-bit NV12, including the 1 that make_targets passes when
// there are no codec settings.
OutputForm output_form(int32_t codec_format) {
    switch (codec_format) {
        case 2:
            return {PixelFormat::P010, PixelFormat::R16_UNORM, PixelFormat::R16_UNORM, PixelFormat::R16G16_UNORM,
                    YuvLayout::P010};
        case 3:
            return {PixelFormat::P016, PixelFormat::R16_UNORM, PixelFormat::R16_UNORM, PixelFormat::R16G16_UNORM,
                    YuvLayout::P016};
        default:
            return {PixelFormat::NV12, PixelFormat::R8_UNORM, PixelFormat::R8_UNORM, PixelFormat::R8G8_UNORM,
                    YuvLayout::NV12};
    }
}

// The two accepted formats differ only in the order of red and blue, which prepare_source relies
// on when it compares the overlay's format with the input's.
bool is_rgb(PixelFormat format) {
    return format == PixelFormat::R8G8B8A8_UNORM || format == PixelFormat::B8G8R8A8_UNORM;
}

// Logs a failed step of a creation sequence and passes its result on.
HRESULT logged(HRESULT hr, const char* what, const char* where) {
    if (plat::failed(hr)) Log(5, nullptr, "%s: Failed to create %s", where, what);
    return hr;
}

}  // namespace

// The settings and codec are read when the targets are made, not here; only the matrix choice is
// fixed at construction.
HLXColorConvert::HLXColorConvert(const PluginSettings* settings, const CodecSettings* codec, bool enableYCoCg,
                                 Device* device, DeviceContext* context)
    : settings_(settings),
      codec_(codec),
      device_(Ref<Device>::share(device)),
      context_(Ref<DeviceContext>::share(context)) {
    constants_[0] = enableYCoCg ? 1 : 0;
}

HLXColorConvert::~HLXColorConvert() {
    Release();
}

HRESULT HLXColorConvert::InitializeShaderResources() {
    // The passes themselves are CPU code: beyond the targets and the fixed
    // resources there is nothing to compile or create.
    HRESULT hr = InitRenderTarget();
    if (plat::failed(hr)) return hr;
    return CreateResources();
}

// Convert tests the target views, so clearing them after a partial failure is what turns a
// half-finished set-up into a plain E_FAIL for each frame.
HRESULT HLXColorConvert::InitRenderTarget() {
    const HRESULT hr = make_targets();
    // Nothing stays half made: a converter without all its targets fails every frame.
    if (plat::failed(hr)) release_targets();
    return hr;
}

// Makes the textures first, then the views on them, and stops at the first failure. It leaves the
// clean-up to InitRenderTarget, so it should be called through that.
HRESULT HLXColorConvert::make_targets() {
    if (!device_ || !settings_) return logged(plat::E_POINTER, "YCC texture", kInitTarget);
    const OutputForm form = output_form(codec_ ? codec_->format : 1);
    const int32_t w = settings_->eyeWidth, h = settings_->eyeHeight;
    TextureDesc desc;
    desc.width = w > 0 ? uint32_t(w) : 0;  // a bad size is refused by the device
    desc.height = h > 0 ? uint32_t(h) : 0;
    desc.format = form.yuv;
    desc.bind_flags = kTargetBinding;
    desc.misc_flags = kMiscShared;
    HRESULT hr = logged(device_->CreateTexture2D(desc, yuvTexture_.put()), "YCC texture", kInitTarget);
    if (plat::failed(hr)) return hr;
    // Only the format changes, so the alpha texture has the same size, bindings and sharing as the
    // YUV texture.
    desc.format = form.alpha;
    hr = logged(device_->CreateTexture2D(desc, alphaTexture_.put()), "AlphaTexture", kInitTarget);
    if (plat::failed(hr)) return hr;
    // One view to create. The texture pointers are read when the table is built, so the table has
    // to come after both textures exist.
    struct Step {
        bool target;
        Texture2D* texture;
        PixelFormat format;
        Ref<TextureView>* view;
        const char* name;
    };
    const Step steps[] = {
        {true, yuvTexture_.get(), form.luma_view, &yTarget_, "YCCTargetView"},
        {false, yuvTexture_.get(), form.luma_view, &yView_, "YCCResourceView"},
        {true, alphaTexture_.get(), form.alpha, &alphaTarget_, "AlphaTextureTargetView"},
        {false, alphaTexture_.get(), form.alpha, &alphaView_, "AlphaTextureResourceView"},
        {true, yuvTexture_.get(), form.chroma_view, &uvTarget_, "YCCTargetView1"},
        {false, yuvTexture_.get(), form.chroma_view, &uvView_, "YCCResourceView1"},
    };
    for (const Step& s : steps) {
        hr = s.target ? device_->CreateRenderTargetView(s.texture, s.format, s.view->put())
                      : device_->CreateShaderResourceView(s.texture, s.format, s.view->put());
        if (plat::failed(logged(hr, s.name, kInitTarget))) return hr;
    }
    // Size and layout are stored only once each view exists, so they always describe a complete
    // set of targets.
    width_ = desc.width;
    height_ = desc.height;
    layout_ = form.layout;
    return plat::S_OK;
}

HRESULT HLXColorConvert::CreateResources() {
    // The full-screen quad, the sampler and the constant buffer are fixed
    // arithmetic of the CPU pass (one output pixel per input pixel, the flag
    // in constants_); nothing here can fail.
    if (!device_) return logged(plat::E_POINTER, "Vertex Buffer", kCreateResources);
    return plat::S_OK;
}

// On the path from Convert device_ is known to be set, since the targets it tests could not have
// been made without a device. An unsupported format is refused before the device is asked, and a
// failure leaves no view behind.
HRESULT HLXColorConvert::CreateRGBTextureSRV(Texture2D* texture) {
    if (!texture) {
        Log(5, nullptr, "%s: Input texture null to RGB SRV", kRgbSrv);
        return plat::E_FAIL;
    }
    // The pass reads 8-bit four-channel colour in the order the texture has.
    const HRESULT hr = is_rgb(texture->desc().format)
                           ? device_->CreateShaderResourceView(texture, PixelFormat::Unknown, rgbView_.put())
                           : plat::gpu::E_INVALIDARG;
    if (plat::failed(hr)) {
        rgbView_.reset();
        Log(5, nullptr, "%s: Failed to create RGB SRV - %d", kRgbSrv, hr);
    }
    return hr;
}

// Follows the same steps as CreateRGBTextureSRV, for the overlay's view.
HRESULT HLXColorConvert::CreateDebugTextureSRV(Texture2D* texture) {
    if (!texture) {
        Log(5, nullptr, "%s: Input texture null to RGB SRV", kDebugSrv);
        return plat::E_FAIL;
    }
    const HRESULT hr = is_rgb(texture->desc().format)
                           ? device_->CreateShaderResourceView(texture, PixelFormat::Unknown, overlayView_.put())
                           : plat::gpu::E_INVALIDARG;
    if (plat::failed(hr)) {
        overlayView_.reset();
        Log(5, nullptr, "%s: Failed to create RGB SRV - %d", kDebugSrv, hr);
    }
    return hr;
}

HRESULT HLXColorConvert::Convert(Texture2D* rgbTexture, Texture2D* overlayTexture) {
    // Targets that were not all made (a failed set-up) make every frame fail.
    if (!rgbTexture || !yTarget_ || !uvTarget_ || !alphaTarget_) return plat::E_FAIL;
    // Views are remade only for a new texture; a failed view is retried on the
    // next frame rather than remembered as made.
    if (rgbTexture != rgbSource_ || !rgbView_) {
        // The remembered source is cleared first and set again only after success, so an early
        // return cannot leave it paired with a missing view.
        rgbSource_ = nullptr;
        rgbView_.reset();
        const HRESULT hr = CreateRGBTextureSRV(rgbTexture);
        if (plat::failed(hr)) return hr;
        rgbSource_ = rgbTexture;
    }
    // A frame without an overlay keeps the cached view, so switching the same overlay texture off
    // and on again does not remake it.
    if (overlayTexture && (overlayTexture != overlaySource_ || !overlayView_)) {
        overlaySource_ = nullptr;
        overlayView_.reset();
        const HRESULT hr = CreateDebugTextureSRV(overlayTexture);
        if (plat::failed(hr)) return hr;
        overlaySource_ = overlayTexture;
    }
    uint32_t pitch = 0;
    // The overlay view is passed by this frame's argument, not by whether a cached view exists;
    // otherwise an overlay that was switched off would still be blended.
    const uint8_t* source = prepare_source(*rgbView_, overlayTexture ? overlayView_.get() : nullptr, &pitch);
    if (!source) return plat::E_OUTOFMEMORY;
    YuvTarget target;
    target.layout = layout_;
    target.matrix = constants_[0] ? YuvMatrix::YCoCg : YuvMatrix::Bt709Limited;
    // Plane 0 takes luma and plane 1 the chroma pairs, both written through views of the one YUV
    // texture.
    target.image.planes[0] = yTarget_->data();
    target.image.planes[1] = uvTarget_->data();
    target.image.pitches[0] = int(yTarget_->row_pitch());
    target.image.pitches[1] = int(uvTarget_->row_pitch());
    target.image.width = width_;
    target.image.height = height_;
    target.alpha = alphaTarget_->data();
    target.alpha_pitch = int(alphaTarget_->row_pitch());
    // The source has the output size by now, whichever path it took. Its format is still the
    // input's, because the staging buffer keeps the input's channel order.
    const RgbImage image{source, pitch, width_, height_, rgbView_->format()};
    return convert_rgb(image, target) ? plat::S_OK : plat::E_FAIL;
}

// Returns pixels of exactly width_ x height_ and sets their pitch in bytes. The result points
// either into the input texture or into staging_, so it is good only while that memory stays
// unchanged.
const uint8_t* HLXColorConvert::prepare_source(TextureView& rgb, TextureView* overlay, uint32_t* pitch) {
    const TextureDesc& in = rgb.texture()->desc();
    // With no overlay and a matching size the input is read in place, without a copy or a staging
    // buffer.
    if (!overlay && in.width == width_ && in.height == height_) {
        *pitch = rgb.row_pitch();
        return rgb.data();
    }
    // The buffer is sized once and reused for later frames. Release empties it, so targets of a
    // different size must be made after a Release. If the allocation fails it stays empty and the
    // next frame tries again.
    if (staging_.empty()) {
        try {
            // The cast comes before the product: in 32 bits, 65536 x 65536 would wrap to 0.
            staging_.resize(size_t(width_) * height_);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    const PixelPlane input{rgb.data(), rgb.row_pitch(), in.width, in.height};
    // This runs even at equal sizes when there is an overlay, because the blend writes into its
    // destination and the input texture must stay untouched.
    resample_bilinear(input, staging_.data(), width_, height_);
    if (overlay) {
        // Both textures passed is_rgb, so differing formats can only mean that red and blue are
        // exchanged.
        const TextureDesc& od = overlay->texture()->desc();
        const PixelPlane layer{overlay->data(), overlay->row_pitch(), od.width, od.height};
        // Channel order of the overlay as seen from the input's order.
        blend_over(staging_.data(), width_, height_, layer, od.format != in.format);
    }
    *pitch = width_ * 4;
    // Staging rows are packed without padding at four bytes a pixel, hence the pitch of width_ *
    // 4.
    return reinterpret_cast<const uint8_t*>(staging_.data());
}

void HLXColorConvert::Release() {
    rgbView_.reset();
    overlayView_.reset();
    // Forgetting the sources makes the next Convert build new views even for the same textures.
    rgbSource_ = overlaySource_ = nullptr;
    release_targets();
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<uint32_t>().swap(staging_);
}

// Also undoes a partly finished make_targets, so some of these may already be empty. Views go
// before the textures they look into, and the zero size matches having no targets.
void HLXColorConvert::release_targets() {
    yTarget_.reset();
    alphaTarget_.reset();
    uvTarget_.reset();
    yView_.reset();
    alphaView_.reset();
    uvView_.reset();
    yuvTexture_.reset();
    alphaTexture_.reset();
    width_ = height_ = 0;
}

}  // namespace HLX
