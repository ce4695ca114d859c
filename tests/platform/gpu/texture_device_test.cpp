// CPU textures, copies and map/unmap.
#include <gtest/gtest.h>

#include <cstring>

#include "gpu_test_util.h"
#include "plat/gpu/device.h"

using namespace plat;
using namespace plat::gpu;

namespace {

// Checks how CPU textures are laid out in memory, which descriptions, copies and mappings are
// refused, and that a refused copy leaves the destination as it was. The tests create textures
// through make(), fill them with a pattern or the 0xEE marker, and compare bytes through
// plane_data(). All planes of a texture lie in one block and share one row pitch, so copies are
// compared row by row without the padding.
Ref<Texture2D> make(Device& device, uint32_t w, uint32_t h, PixelFormat f, Usage usage = Usage::Default,
                    uint32_t cpu = 0) {
    TextureDesc desc;
    desc.width = w;
    desc.height = h;
    desc.format = f;
    desc.usage = usage;
    desc.cpu_access = cpu;
    Ref<Texture2D> t;
    EXPECT_EQ(device.CreateTexture2D(desc, t.put()), S_OK);
    return t;
}

// Every byte of every plane gets its own value, so a copy in the wrong place shows.
void fill_pattern(Texture2D& t) {
    // The padding at the end of each row is not written. Values wrap at 256, and the steps differ
    // for plane, row and byte so that a shift shows: plane 1, row 2, byte 5 gets 101 + 14 + 15 =
    // 130.
    for (uint32_t p = 0; p < t.planes(); ++p)
        for (uint32_t y = 0; y < plane_rows(t.desc().format, p, t.desc().height); ++y)
            for (uint32_t x = 0; x < plane_row_bytes(t.desc().format, p, t.desc().width); ++x)
                t.plane_data(p)[y * t.row_pitch() + x] = static_cast<uint8_t>(p * 101 + y * 7 + x * 3);
}

// GoogleTest builds a new fixture for each test, so no device or mapping state carries over from
// one to the next.
class TextureTest : public ::testing::Test {
protected:
    Ref<Device> device_ = gputest::make_device();
    Ref<DeviceContext> context_;
    void SetUp() override {
        DeviceContext* c = nullptr;
        device_->GetImmediateContext(&c);
        context_ = Ref<DeviceContext>::adopt(c);
    }
};

}  // namespace

TEST_F(TextureTest, LayoutOfEveryFormat) {
    struct Case {
        PixelFormat format;
        uint32_t planes;
        uint32_t row_bytes;  // plane 0 at width 100
        uint32_t chroma_rows;
    };
    // Worked at 100x60: P010 stores two bytes per sample, so a luma row takes 200 bytes; both
    // planar formats halve the height for chroma, giving 30 rows. The one-plane formats report 0
    // rows for plane 1.
    const Case cases[] = {
        {PixelFormat::R8G8B8A8_UNORM, 1, 400, 0}, {PixelFormat::B8G8R8A8_UNORM, 1, 400, 0},
        {PixelFormat::R8_UNORM, 1, 100, 0},       {PixelFormat::R16_UNORM, 1, 200, 0},
        {PixelFormat::NV12, 2, 100, 30},          {PixelFormat::P010, 2, 200, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(format_name(c.format));
        auto t = make(*device_, 100, 60, c.format);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->planes(), c.planes);
        EXPECT_EQ(plane_row_bytes(c.format, 0, 100), c.row_bytes);
        EXPECT_GE(t->row_pitch(), c.row_bytes);
        EXPECT_EQ(t->row_pitch() % kRowPitchAlignment, 0u);
        EXPECT_EQ(plane_rows(c.format, 1, 60), c.chroma_rows);
        if (c.planes == 2) {
            EXPECT_EQ(t->plane_data(1) - t->plane_data(0), ptrdiff_t(t->row_pitch()) * 60);
        }
        // One pitch serves both planes, so an NV12 texture takes 60 + 30 = 90 times the pitch.
        EXPECT_EQ(t->size_bytes(), uint64_t(t->row_pitch()) * (60 + c.chroma_rows));
    }
}

TEST_F(TextureTest, BadDescriptionsAreRefused) {
    struct Case {
        const char* name;
        uint32_t w, h;
        PixelFormat f;
    };
    // Each case breaks one rule and meets the others. Odd sizes are refused for the formats with
    // halved chroma; R8 accepts them, as the 5x3 texture in the next test shows.
    const Case cases[] = {
        {"zero width", 0, 16, PixelFormat::R8_UNORM},   {"unknown format", 16, 16, PixelFormat::Unknown},
        {"odd NV12 width", 15, 16, PixelFormat::NV12},  {"odd P010 height", 16, 15, PixelFormat::P010},
        {"too wide", 16385, 16, PixelFormat::R8_UNORM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextureDesc desc;
        desc.width = c.w;
        desc.height = c.h;
        desc.format = c.f;
        // A non-null marker that is never dereferenced: it proves that a failed create overwrites
        // the output pointer with null instead of leaving it alone.
        Texture2D* t = reinterpret_cast<Texture2D*>(0x1);
        EXPECT_EQ(device_->CreateTexture2D(desc, &t), E_INVALIDARG);
        EXPECT_EQ(t, nullptr);
    }
}

TEST_F(TextureTest, InitialDataHonoursItsPitch) {
    std::vector<uint8_t> rows(8 * 3 + 8 * 1);  // NV12 4x... as R8: 8 wide, 3 rows, pitch 8
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i);
    TextureDesc desc;
    desc.width = 5;
    desc.height = 3;
    desc.format = PixelFormat::R8_UNORM;
    Ref<Texture2D> t;
    // Source rows start 8 bytes apart though only 5 are used. Row 1, byte 4 is therefore 8 + 4 =
    // 12 and row 2, byte 1 is 16 + 1 = 17; stepping by the width would give 9 and 11.
    ASSERT_EQ(device_->CreateTexture2D(desc, rows.data(), 8, t.put()), S_OK);
    EXPECT_EQ(t->plane_data(0)[0], 0);
    EXPECT_EQ(t->plane_data(0)[t->row_pitch() + 4], 12);
    EXPECT_EQ(t->plane_data(0)[2 * t->row_pitch() + 1], 17);
}

TEST_F(TextureTest, CopyResourceNeedsTheSameSizeAndFormat) {
    auto src = make(*device_, 64, 32, PixelFormat::NV12);
    fill_pattern(*src);
    struct Case {
        const char* name;
        uint32_t w, h;
        PixelFormat f;
        bool copies;
    };
    const Case cases[] = {
        {"same", 64, 32, PixelFormat::NV12, true},
        {"wider", 66, 32, PixelFormat::NV12, false},
        {"other format", 64, 32, PixelFormat::P010, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dst = make(*device_, c.w, c.h, c.f);
        context_->Fill(dst.get(), 0xEE);
        EXPECT_EQ(context_->CopyResource(dst.get(), src.get()), c.copies);
        if (c.copies) {
            // 64 bytes per row holds for both planes: a chroma row has 32 pairs of 2 bytes.
            for (uint32_t p = 0; p < 2; ++p)
                for (uint32_t y = 0; y < plane_rows(PixelFormat::NV12, p, 32); ++y)
                    ASSERT_EQ(std::memcmp(dst->plane_data(p) + size_t(y) * dst->row_pitch(),
                                          src->plane_data(p) + size_t(y) * src->row_pitch(), 64),
                              0);
        } else {
            EXPECT_EQ(dst->plane_data(0)[0], 0xEE);
        }
    }
    // A texture is refused as its own destination, even though size and format match.
    EXPECT_FALSE(context_->CopyResource(src.get(), src.get()));
}

TEST_F(TextureTest, RegionCopiesAreBoundsChecked) {
    struct Case {
        const char* name;
        PixelFormat src_format;
        uint32_t dst_x, dst_y;
        Box box;
        bool copies;
    };
    const auto rgba = PixelFormat::R8G8B8A8_UNORM;
    // A Box is left, top, front, right, bottom, back, with the last three exclusive: {8, 4, 0, 24,
    // 12, 1} is 16 by 8 pixels. In the case past the destination, 20 + 16 = 36 exceeds the width
    // of 32. NV12 positions must be even because one chroma pair covers 2 by 2 pixels.
    const Case cases[] = {
        {"inside", rgba, 4, 2, {8, 4, 0, 24, 12, 1}, true},
        {"whole source to origin", rgba, 0, 0, {0, 0, 0, 32, 16, 1}, true},
        {"box past the source", rgba, 0, 0, {8, 4, 0, 40, 12, 1}, false},
        {"region past the destination", rgba, 20, 0, {0, 0, 0, 16, 8, 1}, false},
        {"empty box", rgba, 0, 0, {8, 4, 0, 8, 12, 1}, false},
        {"inverted box", rgba, 0, 0, {12, 4, 0, 8, 12, 1}, false},
        {"depth slice", rgba, 0, 0, {0, 0, 1, 8, 8, 2}, false},
        {"other format", PixelFormat::B8G8R8A8_UNORM, 0, 0, {0, 0, 0, 8, 8, 1}, false},
        {"NV12 even", PixelFormat::NV12, 2, 2, {4, 2, 0, 12, 10, 1}, true},
        {"NV12 odd position", PixelFormat::NV12, 1, 2, {4, 2, 0, 12, 10, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto src = make(*device_, 32, 16, c.src_format);
        fill_pattern(*src);
        const PixelFormat dst_format = c.src_format == PixelFormat::NV12 ? PixelFormat::NV12 : rgba;
        auto dst = make(*device_, 32, 16, dst_format);
        context_->Fill(dst.get(), 0xEE);
        EXPECT_EQ(context_->CopySubresourceRegion(dst.get(), 0, c.dst_x, c.dst_y, 0, src.get(), 0, &c.box), c.copies);
        if (!c.copies) {
            // The planes are contiguous, so indexing from plane 0 over size_bytes() also covers
            // chroma and padding.
            for (uint64_t i = 0; i < dst->size_bytes(); ++i) ASSERT_EQ(dst->plane_data(0)[i], 0xEE) << i;
            continue;
        }
        // Every plane: copied bytes equal the source's, neighbours untouched.
        for (uint32_t p = 0; p < src->planes(); ++p) {
            // Bytes per luma column: RGBA gives 8 / 2 = 4. NV12 gives 2 / 2 = 1 in both planes,
            // because interleaved chroma has half the samples across at twice the bytes; so only
            // rows are divided by div, not columns.
            const uint32_t bpc = plane_row_bytes(c.src_format, p, 2) / 2;
            const uint32_t div = p == 0 ? 1 : 2;
            for (uint32_t y = c.box.top / div; y < c.box.bottom / div; ++y) {
                const uint8_t* s = src->plane_data(p) + size_t(y) * src->row_pitch() + size_t(c.box.left) * bpc;
                // Rows move by the distance between box top and dst_y: in the first RGBA case
                // source row 4 lands on 2 + 4 - 4 = 2.
                const uint8_t* d = dst->plane_data(p) + size_t(c.dst_y / div + y - c.box.top / div) * dst->row_pitch() +
                                   size_t(c.dst_x) * bpc;
                ASSERT_EQ(std::memcmp(s, d, size_t(c.box.right - c.box.left) * bpc), 0)
                    << "plane " << p << " row " << y;
            }
            // Byte 0 of the first copied row lies left of the region only when dst_x is above 0;
            // otherwise it is copied data.
            if (c.dst_x > 0) {
                EXPECT_EQ(dst->plane_data(p)[size_t(c.dst_y / div) * dst->row_pitch()], 0xEE);
            }
        }
    }
}

TEST_F(TextureTest, MapNeedsTheMatchingCpuAccess) {
    struct Case {
        const char* name;
        Usage usage;
        uint32_t cpu;
        MapType type;
        bool maps;
    };
    const Case cases[] = {
        {"staging read", Usage::Staging, kCpuAccessRead, MapType::Read, true},
        {"staging write only, read", Usage::Staging, kCpuAccessWrite, MapType::Read, false},
        {"staging read-write", Usage::Staging, kCpuAccessRead | kCpuAccessWrite, MapType::ReadWrite, true},
        {"dynamic discard", Usage::Dynamic, kCpuAccessWrite, MapType::WriteDiscard, true},
        {"dynamic read", Usage::Dynamic, kCpuAccessWrite, MapType::Read, false},
        {"default", Usage::Default, 0, MapType::Read, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = make(*device_, 16, 8, PixelFormat::NV12, c.usage, c.cpu);
        MappedSubresource m;
        const HRESULT hr = context_->Map(t.get(), 0, c.type, 0, &m);
        EXPECT_EQ(hr == S_OK, c.maps);
        if (!c.maps) {
            EXPECT_EQ(m.data, nullptr);
            continue;
        }
        EXPECT_EQ(m.data, t->plane_data(0));
        EXPECT_EQ(m.row_pitch, t->row_pitch());
        // One Map exposes both planes: chroma follows the 8 luma rows at the same pitch.
        EXPECT_EQ(static_cast<uint8_t*>(m.data) + size_t(m.row_pitch) * 8, t->plane_data(1));
        EXPECT_EQ(context_->Map(t.get(), 0, c.type, 0, &m), E_INVALIDARG);  // already mapped
        context_->Unmap(t.get(), 0);
        EXPECT_EQ(context_->Map(t.get(), 0, c.type, 0, &m), S_OK);
        context_->Unmap(t.get(), 0);
    }
}

TEST_F(TextureTest, ReferencesKeepObjectsAlive) {
    auto t = make(*device_, 4, 4, PixelFormat::R8_UNORM);
    // t already holds one reference, so the manual pair goes to 2 and back to 1; without the
    // Release the texture would outlive both Refs.
    EXPECT_EQ(t->AddRef(), 2u);
    EXPECT_EQ(t->Release(), 1u);
    Ref<Texture2D> copy = t;
    t.reset();
    EXPECT_EQ(copy->desc().width, 4u);  // still alive through the copy
}
