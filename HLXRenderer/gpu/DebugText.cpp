/*
 * Draws a block of text into a texture by writing pixels straight into the memory behind its
 * target view. CreateResources has to succeed first: it makes the texture, then the view, and
 * DrawDebugText takes an empty view as the sign that it cannot draw. Each draw clears the whole
 * texture, cuts the rectangle to the texture's bounds, splits the text at newlines and hands one
 * centred line at a time to draw_line, which fills the glyph dots that fall inside the cut
 * rectangle.
 */
#include "gpu/DebugText.h"

#include <algorithm>
#include <cstring>

#include "HLXUtils/Log.h"
#include "gpu/BitmapFont.h"

using namespace plat::gpu;

namespace HLX {
namespace {

constexpr const char* kCreate = "HLX::DebugText::CreateResources";
constexpr const char* kDraw = "HLX::DebugText::DrawDebugText";

}  // namespace

DebugText::~DebugText() = default;

plat::HRESULT DebugText::CreateResources(Device* device, uint32_t width, uint32_t height) {
    // The old view and texture go before the device is tested, so a null device also leaves
    // nothing to draw on.
    targetView_.reset();
    texture_.reset();
    if (!device) {
        Log(5, nullptr, "%s: Failed to create debugText texture", kCreate);
        return plat::E_POINTER;
    }
    device_ = Ref<Device>::share(device);
    device->GetImmediateContext(context_.put());
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = PixelFormat::B8G8R8A8_UNORM;
    desc.bind_flags = kBindRenderTarget | kBindShaderResource;
    plat::HRESULT hr = device->CreateTexture2D(desc, texture_.put());
    if (plat::failed(hr)) {
        Log(5, nullptr, "%s: Failed to create debugText texture", kCreate);
        return hr;
    }
    hr = device->CreateRenderTargetView(texture_.get(), PixelFormat::B8G8R8A8_UNORM, targetView_.put());
    if (plat::failed(hr)) {
        Log(5, nullptr, "%s: Failed to create DebugTextTargetView", kCreate);
        // Without its view the texture cannot be drawn to, so it is dropped as well and GetTexture
        // returns null.
        texture_.reset();
        return hr;
    }
    return plat::S_OK;
}

void DebugText::DrawDebugText(const char* text, int length, uint32_t color, const TextRect& rect) {
    if (!targetView_) {
        Log(5, nullptr, "%s: Failed to get Device Context", kDraw);
        return;
    }
    context_->Fill(texture_.get(), 0);
    // Null text still gets the clear above, which leaves the overlay fully transparent.
    if (!text) return;
    const int total = length < 0 ? int(std::strlen(text)) : length;
    // COLORREF order (red in the low byte) to a B8G8R8A8 pixel, fully opaque.
    const uint32_t pixel = 0xFF000000u | ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
    const TextureDesc& desc = texture_->desc();
    // This cut keeps the raw writes in draw_line inside the texture. Line positions still come
    // from the uncut rect, so text partly outside keeps its place.
    const TextRect clip{std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, int32_t(desc.width)),
                        std::min(rect.bottom, int32_t(desc.height))};
    if (clip.left >= clip.right || clip.top >= clip.bottom) return;
    int32_t top = rect.top;
    // start may equal total: "A\n" comes round with start 2 of 2, searches zero bytes, draws an
    // empty line and leaves at the break.
    for (int start = 0; start <= total && top < clip.bottom;) {
        const void* newline = std::memchr(text + start, '\n', size_t(total - start));
        const int end = newline ? int(static_cast<const char*>(newline) - text) : total;
        // Line ends: Windows text may carry "\r\n".
        const int visible = end > start && text[end - 1] == '\r' ? end - 1 - start : end - start;
        // Centred in the rectangle even when wider, so both sides are clipped alike.
        // 64-bit: a rectangle spanning the whole int range or a long text must not overflow.
        const int64_t width = int64_t(visible) * BitmapFont::kAdvance - (visible ? BitmapFont::kScale : 0);
        // Three characters are 3 * 36 - 6 = 102 wide, so in a rectangle from 0 to 200 they start
        // at 49. Five are 174 wide and in 0 to 100 start at -37, losing 37 pixels on each side.
        const int64_t left = rect.left + ((int64_t(rect.right) - rect.left) - width) / 2;
        draw_line(text + start, visible, pixel, left, top, clip);
        top += BitmapFont::kLineHeight;
        start = end + 1;
        if (!newline) break;
    }
}

void DebugText::draw_line(const char* text, int length, uint32_t pixel, int64_t left, int32_t top,
                          const TextRect& clip) {
    uint8_t* base = targetView_->data();
    const uint32_t pitch = targetView_->row_pitch();
    for (int i = 0; i < length; ++i) {
        const int64_t glyph_left = left + int64_t(i) * BitmapFont::kAdvance;
        // Glyphs run left to right, so the first one past the right edge ends the line, while one
        // wholly left of the clip is only skipped.
        if (glyph_left >= clip.right) break;
        if (glyph_left + BitmapFont::kAdvance <= clip.left) continue;
        const uint8_t* rows = BitmapFont::glyph(text[i]);
        for (int gy = 0; gy < BitmapFont::kGlyphRows; ++gy) {
            for (int gx = 0; gx < BitmapFont::kGlyphColumns; ++gx) {
                // Bit 4 of a row is its leftmost dot and bit 0 its rightmost.
                if (!(rows[gy] & (0x10 >> gx))) continue;
                // One font dot is a kScale x kScale square, cut to the clip rectangle.
                const auto x0 = int32_t(std::max<int64_t>(glyph_left + gx * BitmapFont::kScale, clip.left));
                const auto x1 = int32_t(std::min<int64_t>(glyph_left + (gx + 1) * BitmapFont::kScale, clip.right));
                const int32_t y0 = std::max(top + gy * BitmapFont::kScale, clip.top);
                const int32_t y1 = std::min(top + (gy + 1) * BitmapFont::kScale, clip.bottom);
                for (int32_t y = y0; y < y1; ++y) {
                    // y is never negative here because clip.top is at least 0, and the 64-bit
                    // product keeps the row offset from wrapping.
                    auto* out = reinterpret_cast<uint32_t*>(base + uint64_t(y) * pitch);
                    for (int32_t x = x0; x < x1; ++x) out[x] = pixel;
                }
            }
        }
    }
}

}  // namespace HLX
