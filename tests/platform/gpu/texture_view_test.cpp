// Texture views, the device's creation counters and its failure injection.
#include <gtest/gtest.h>

#include "gpu_test_util.h"
#include "plat/gpu/device.h"

using namespace plat;
using namespace plat::gpu;

namespace {

// Uses EXPECT because ASSERT needs a function returning void; a failed creation is recorded and
// the caller goes on with whatever t holds. Both sides are even, as the 4:2:0 formats need for
// their half-size chroma plane.
Ref<Texture2D> make(Device& device, PixelFormat format, uint32_t bind) {
    TextureDesc desc;
    desc.width = 64;
    desc.height = 32;
    desc.format = format;
    desc.bind_flags = bind;
    Ref<Texture2D> t;
    EXPECT_EQ(device.CreateTexture2D(desc, t.put()), S_OK);
    return t;
}

// With both flags one texture can back either kind of view, so a refusal in the table comes from
// the formats and not from the binding.
constexpr uint32_t kBoth = kBindShaderResource | kBindRenderTarget;

}  // namespace

TEST(TextureView, ViewsFindTheirPlaneOrAreRefused) {
    Ref<Device> device = gputest::make_device();
    // One row serves both kinds of view. The plane is compared only where S_OK is expected, so the
    // 0 in a refused row means nothing.
    struct Case {
        PixelFormat texture, view;
        uint32_t bind;
        HRESULT expected;
        uint32_t plane;
    };
    // The view format picks the plane by its element: for NV12, R8 is the luma plane 0 and R8G8
    // the interleaved chroma plane 1, while P010 and P016 need the 16-bit counterparts. Unknown
    // stands for the texture's own format, which works only where there is a single plane.
    const Case cases[] = {
        {PixelFormat::B8G8R8A8_UNORM, PixelFormat::Unknown, kBoth, S_OK, 0},
        {PixelFormat::B8G8R8A8_UNORM, PixelFormat::B8G8R8A8_UNORM, kBoth, S_OK, 0},
        {PixelFormat::R8G8B8A8_UNORM, PixelFormat::B8G8R8A8_UNORM, kBoth, E_INVALIDARG, 0},  // no reinterpretation
        {PixelFormat::NV12, PixelFormat::R8_UNORM, kBoth, S_OK, 0},
        {PixelFormat::NV12, PixelFormat::R8G8_UNORM, kBoth, S_OK, 1},
        {PixelFormat::NV12, PixelFormat::Unknown, kBoth, E_INVALIDARG, 0},  // a plane must be chosen
        {PixelFormat::NV12, PixelFormat::R16_UNORM, kBoth, E_INVALIDARG, 0},
        {PixelFormat::P010, PixelFormat::R16_UNORM, kBoth, S_OK, 0},
        {PixelFormat::P016, PixelFormat::R16G16_UNORM, kBoth, S_OK, 1},
        {PixelFormat::P016, PixelFormat::R8G8_UNORM, kBoth, E_INVALIDARG, 0},
        {PixelFormat::R8_UNORM, PixelFormat::Unknown, 0, E_INVALIDARG, 0},  // made without bind flags
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << format_name(c.texture) << " as " << format_name(c.view));
        Ref<Texture2D> texture = make(*device, c.texture, c.bind);
        for (bool target : {false, true}) {
            Ref<TextureView> view;
            const HRESULT hr = target ? device->CreateRenderTargetView(texture.get(), c.view, view.put())
                                      : device->CreateShaderResourceView(texture.get(), c.view, view.put());
            EXPECT_EQ(hr, c.expected);
            // The reference must be filled exactly when the call succeeds, so a refused request
            // leaves it empty.
            EXPECT_EQ(bool(view), c.expected == S_OK);
            if (!view) continue;
            EXPECT_EQ(view->kind(), target ? ViewKind::RenderTarget : ViewKind::ShaderResource);
            EXPECT_EQ(view->plane(), c.plane);
            // The view points at the texture's own memory, not at a copy, so writes through it
            // reach the texture.
            EXPECT_EQ(view->data(), texture->plane_data(c.plane));
            EXPECT_EQ(view->format(), c.view == PixelFormat::Unknown ? c.texture : c.view);
        }
    }
    Ref<TextureView> none;
    EXPECT_EQ(device->CreateShaderResourceView(nullptr, PixelFormat::Unknown, none.put()), E_INVALIDARG);
    // Bind flags are checked for each kind of view: this texture has one flag, but not the one a
    // render target needs. The temporary reference lives until the end of the whole expression, so
    // the raw pointer is valid during the call.
    EXPECT_EQ(device->CreateRenderTargetView(make(*device, PixelFormat::R8_UNORM, kBindShaderResource).get(),
                                             PixelFormat::Unknown, none.put()),
              E_INVALIDARG);
}

TEST(TextureView, AViewKeepsItsTextureAlive) {
    Ref<Device> device = gputest::make_device();
    Ref<Texture2D> texture = make(*device, PixelFormat::R8_UNORM, kBoth);
    Ref<TextureView> view;
    ASSERT_EQ(device->CreateShaderResourceView(texture.get(), PixelFormat::Unknown, view.put()), S_OK);
    // A plain pointer holds no reference, so after the reset only the view keeps the memory that
    // is read through raw below.
    Texture2D* raw = texture.get();
    texture.reset();
    // Still there: writing through the view is what ASan would catch otherwise.
    view->data()[0] = 7;
    EXPECT_EQ(raw->plane_data(0)[0], 7);
}

TEST(TextureView, CountersAndInjectedFailures) {
    Ref<Device> device = gputest::make_device();
    // Counters are compared with this snapshot, so the test does not depend on what was created on
    // the device before.
    const DeviceCounters before = device->counters();
    Ref<Texture2D> a = make(*device, PixelFormat::R8_UNORM, kBoth);
    Ref<TextureView> v;
    ASSERT_EQ(device->CreateShaderResourceView(a.get(), PixelFormat::Unknown, v.put()), S_OK);
    EXPECT_EQ(device->counters().textures_created, before.textures_created + 1);
    EXPECT_EQ(device->counters().views_created, before.views_created + 1);

    // The third creation from now fails, whichever kind it is; the others go through.
    device->FailCreation(3, E_OUTOFMEMORY);
    // Textures and views share one countdown: b is the first creation, its view the second and c
    // the third, which fails. The injection fires once, so d succeeds.
    Ref<Texture2D> b, c, d;
    TextureDesc desc = a->desc();
    EXPECT_EQ(device->CreateTexture2D(desc, b.put()), S_OK);
    EXPECT_EQ(device->CreateRenderTargetView(b.get(), PixelFormat::Unknown, v.put()), S_OK);
    EXPECT_EQ(device->CreateTexture2D(desc, c.put()), E_OUTOFMEMORY);
    EXPECT_FALSE(c);
    EXPECT_EQ(device->CreateTexture2D(desc, d.put()), S_OK);
    // A refused request does not use up the injected failure.
    device->FailCreation(1, E_FAIL);
    EXPECT_EQ(device->CreateShaderResourceView(nullptr, PixelFormat::Unknown, v.put()), E_INVALIDARG);
    // This is the first valid request since the injection and takes the failure; the same call
    // right after it succeeds.
    EXPECT_EQ(device->CreateShaderResourceView(d.get(), PixelFormat::Unknown, v.put()), E_FAIL);
    EXPECT_EQ(device->CreateShaderResourceView(d.get(), PixelFormat::Unknown, v.put()), S_OK);
    // The three are a, b and d; the failed c is not counted.
    EXPECT_EQ(device->counters().textures_created, before.textures_created + 3);
}
