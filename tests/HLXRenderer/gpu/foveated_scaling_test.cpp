// Foveated scaling: the built-in mesh, vertex_buffer.bin (good and hostile),
// exact reproduction through an identity mesh, coverage without cracks, view
// reuse and failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "gpu/FoveationMesh.h"
#include "gpu/HLXFoveatedScaling.h"
#include "plat/gpu/color_convert.h"
#include "gpu_pass_test_util.h"
#include "plat/log_capture.h"
#include "temp_dir.h"

using namespace plat::gpu;
using HLX::MeshVertex;

namespace {

// Logged when vertex_buffer.bin replaces the built-in mesh. Of the file cases below, the two that
// yield six vertices expect it.
constexpr const char* kOverride =
    "HLX::HLXFoveatedScaling::CreateVertexBuffer : overriding default vertex buffer with data from vertex_buffer.bin";

std::vector<MeshVertex> default_vertices() {
    return HLX::mesh_vertices(HLX::default_foveation_mesh());
}

// Dumps the vertices as raw structs into the current folder, which the fixture has moved to the
// test's own, and truncates what was there. extra_bytes makes the length something other than a
// whole number of 16-byte vertices: six vertices and 4 extra bytes give 100.
void write_mesh(const std::vector<MeshVertex>& vertices, size_t extra_bytes = 0) {
    std::ofstream file("vertex_buffer.bin", std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(vertices.data()), std::streamsize(vertices.size() * sizeof(MeshVertex)));
    for (size_t i = 0; i < extra_bytes; ++i) file.put('\x7f');
}

// Two triangles covering the whole output, each position sampling itself.
std::vector<MeshVertex> identity_quad() {
    // Each entry is x, y, u, v with u = x and v = y. Both triangles share the diagonal from (-1,
    // -1) to (1, 1), so the pixels along it must be drawn from either side without a gap.
    return {{-1, -1, -1, -1}, {-1, 1, -1, 1}, {1, 1, 1, 1}, {-1, -1, -1, -1}, {1, 1, 1, 1}, {1, -1, 1, -1}};
}

// A hash of the position, so a test can call it again for the expected value instead of keeping a
// copy. Neighbouring pixels are unrelated in all four channels, alpha included, and a sample taken
// one pixel off therefore shows.
uint32_t noise(uint32_t x, uint32_t y) {
    uint32_t h = (x * 73856093u) ^ (y * 19349663u);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

// Each test runs in a folder of its own, where the pass looks for its mesh file.
class FoveatedScalingTest : public ::testing::Test {
protected:
    testsupport::TempDir dir_;
    // Where TearDown returns to. It does so before the members are destroyed, so dir_ is never the
    // current folder when its destructor runs.
    std::string previous_;
    Ref<Device> device_ = gpupass::make_device();
    Ref<DeviceContext> context_ = gpupass::context_of(*device_);

    // The current folder belongs to the whole process, so these tests cannot run side by side in
    // threads of one process.
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previous_ = cwd;
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(previous_.c_str()), 0); }

    // Hands the pass back before Init, which lets a test arm FailCreation in between. A mesh file
    // has to be written before this call.
    std::unique_ptr<HLX::HLXFoveatedScaling> make(uint32_t w, uint32_t h) {
        return std::make_unique<HLX::HLXFoveatedScaling>(device_.get(), context_.get(), w, h);
    }
};

}  // namespace

TEST(FoveationMesh, DefaultMeshHasItsShapeAndSamplePoints) {
    const std::vector<uint8_t> bytes = HLX::default_foveation_mesh();
    // 31 x 31 cells of two triangles make 5766 vertices, and at 16 bytes each 92256 bytes.
    ASSERT_EQ(bytes.size(), 92256u);
    const std::vector<MeshVertex> v = HLX::mesh_vertices(bytes);
    ASSERT_EQ(v.size(), 5766u);
    // The first vertex is grid point (1, 0): its u is -1 + 2/31 = -0.9354839. The last entry of
    // the points table below checks the same position.
    EXPECT_NEAR(v[0].x, -0.7467857, 1e-4);
    EXPECT_NEAR(v[0].y, -0.79828817, 1e-4);
    EXPECT_NEAR(v[0].u, -0.9354839, 1e-6);
    EXPECT_NEAR(v[0].v, -1.0, 1e-6);

    // Position of every grid point, found through its texture coordinate.
    float px[32][32], py[32][32];
    bool seen[32][32] = {};
    for (const MeshVertex& m : v) {
        // The inverse of u = -1 + 2i/31: u = -0.9354839 gives 0.0645161 * 31 / 2 = 1.
        const double i = (m.u + 1) * 31 / 2, j = (m.v + 1) * 31 / 2;
        ASSERT_NEAR(i, std::round(i), 1e-4) << "texture coordinates lie on the 32 x 32 grid";
        ASSERT_NEAR(j, std::round(j), 1e-4);
        const int gi = int(std::lround(i)), gj = int(std::lround(j));
        // Neighbouring triangles repeat a grid point, and the last copy wins. px and py start
        // uninitialised, so the seen check further down has to come before a point's own values
        // are read.
        px[gi][gj] = m.x, py[gi][gj] = m.y;
        seen[gi][gj] = true;
        ASSERT_LE(std::fabs(m.x), 1.0f);
        ASSERT_LE(std::fabs(m.y), 1.0f);
    }
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 32; ++j) {
            ASSERT_TRUE(seen[i][j]);
            // Symmetric about both axes, and never folded over.
            EXPECT_NEAR(px[i][j], -px[31 - i][j], 1e-6);
            EXPECT_NEAR(py[i][j], -py[i][31 - j], 1e-6);
            // Swapping the axes changes nothing either: x at (i, j) is y at (j, i).
            EXPECT_NEAR(px[i][j], py[j][i], 1e-6);
            if (i > 0) {
                EXPECT_GT(px[i][j], px[i - 1][j]);
            }
            if (j > 0) {
                EXPECT_GT(py[i][j], py[i][j - 1]);
            }
        }
    // A y of NAN means that only x is checked for that point.
    struct Point {
        int i, j;
        double x, y;
    };
    // Grid index k stands for -1 + 2k/31: 15 is -1/31, 10 is -11/31, 0 is -1.
    const Point points[] = {
        {15, 15, -0.0479, -0.0479}, {10, 15, -0.5267, NAN},   {9, 15, -0.6158, NAN},
        {6, 15, -0.8050, NAN},      {1, 15, -0.9800, NAN},    {0, 15, -1.0, NAN},
        {0, 0, -0.7792, -0.7792},   {5, 5, -0.6976, -0.6976}, {1, 0, -0.7467857, -0.79828817},
    };
    for (const Point& p : points) {
        SCOPED_TRACE(testing::Message() << p.i << "," << p.j);
        EXPECT_NEAR(px[p.i][p.j], p.x, 1e-4);
        if (!std::isnan(p.y)) {
            EXPECT_NEAR(py[p.i][p.j], p.y, 1e-4);
        }
    }
    // The middle is enlarged uniformly by about 1.484.
    for (int i = 10; i <= 21; ++i) EXPECT_NEAR(px[i][15] / ((i * 2 - 31) / 31.0), 1.484, 1e-3) << i;
}

TEST_F(FoveatedScalingTest, MeshFilesAreTakenOrRefused) {
    std::vector<MeshVertex> nan_mesh = identity_quad();
    nan_mesh[4].u = std::numeric_limits<float>::quiet_NaN();
    std::vector<MeshVertex> inf_mesh = identity_quad();
    inf_mesh[1].x = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::function<void()> write;
        uint32_t vertices;
        bool override_logged;
    };
    // The tail case still yields its six whole vertices, while 15 bytes hold none. The large file
    // is 16777232 bytes, a whole number of vertices and all zeroes, so neither a tail nor a bad
    // number can be why it is refused.
    const Case cases[] = {
        {"no file", [] {}, 5766, false},
        {"96 bytes", [] { write_mesh(identity_quad()); }, 6, true},
        {"a tail of 4 bytes", [] { write_mesh(identity_quad(), 4); }, 6, true},
        {"empty", [] { write_mesh({}); }, 5766, false},
        {"shorter than a vertex", [] { write_mesh({}, 15); }, 5766, false},
        {"not a number", [&] { write_mesh(nan_mesh); }, 5766, false},
        {"infinite", [&] { write_mesh(inf_mesh); }, 5766, false},
        {"larger than 16 MB", [] { ASSERT_EQ(truncate("vertex_buffer.bin", (16 << 20) + 16), 0); }, 5766, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove("vertex_buffer.bin");
        // Every case begins with an empty file, so nothing is left from the one before. The large
        // case depends on it, since truncate resizes a file but does not create one.
        std::ofstream("vertex_buffer.bin").close();
        if (std::string(c.name) == "no file") std::remove("vertex_buffer.bin");
        c.write();
        plat::LogCapture log;
        auto pass = make(64, 64);
        ASSERT_EQ(pass->Init(), plat::S_OK);
        EXPECT_EQ(pass->VertexCount(), c.vertices);
        EXPECT_EQ(log.contains(kOverride), c.override_logged);
        // A file that is present but not taken must be reported, whereas a missing file is the
        // normal case and stays silent.
        const bool refused = !c.override_logged && std::string(c.name) != "no file";
        EXPECT_EQ(log.contains("keeping the default vertex buffer"), refused);
        // Whichever mesh was chosen, and after a refusal too, the pass has to draw a frame.
        Ref<Texture2D> input = gpupass::make_rgb(*device_, 64, 64, PixelFormat::B8G8R8A8_UNORM, noise);
        EXPECT_EQ(pass->Process(input.get()), plat::S_OK);
    }
}

TEST_F(FoveatedScalingTest, IdentityMeshesReproduceTheInputExactly) {
    std::vector<MeshVertex> identity_grid = default_vertices();
    // Keeps the 5766 vertices and their inner edges but moves each one to its own texture
    // coordinate. The picture is then cut by many shared edges and must still come out unchanged.
    for (MeshVertex& m : identity_grid) m.x = m.u, m.y = m.v;
    for (const auto& mesh : {identity_quad(), identity_grid}) {
        write_mesh(mesh);
        for (PixelFormat format : {PixelFormat::B8G8R8A8_UNORM, PixelFormat::R8G8B8A8_UNORM}) {
            SCOPED_TRACE(testing::Message() << mesh.size() << " vertices, " << format_name(format));
            constexpr uint32_t w = 93, h = 61;  // odd sizes: pixel centres fall between grid lines
            auto pass = make(w, h);
            ASSERT_EQ(pass->Init(), plat::S_OK);
            Ref<Texture2D> input = gpupass::make_rgb(*device_, w, h, format, noise);
            ASSERT_EQ(pass->Process(input.get()), plat::S_OK);
            const Texture2D& out = *pass->GetOutputTexture();
            // The output is B8G8R8A8 for both input formats. rgba_at evens out the channel order,
            // so the same noise value is expected either way.
            EXPECT_EQ(out.desc().format, PixelFormat::B8G8R8A8_UNORM);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(gpupass::rgba_at(out, x, y), noise(x, y)) << x << "," << y;
        }
    }
}

TEST_F(FoveatedScalingTest, DefaultMeshCoversTheMiddleWithoutCracksAndLeavesTheCorners) {
    constexpr uint32_t in_w = 200, in_h = 160, out_w = 120, out_h = 100;
    auto pass = make(out_w, out_h);
    ASSERT_EQ(pass->Init(), plat::S_OK);
    EXPECT_EQ(pass->VertexCount(), 5766u);
    // Red carries the source column and green the row. Both sizes stay below 256, so each
    // coordinate fits its byte, and the opaque alpha tells drawn pixels from untouched ones.
    Ref<Texture2D> input = gpupass::make_rgb(*device_, in_w, in_h, PixelFormat::B8G8R8A8_UNORM,
                                             [](uint32_t x, uint32_t y) { return gpupass::rgba(x, y, 9, 255); });
    ASSERT_EQ(pass->Process(input.get()), plat::S_OK);
    const Texture2D& out = *pass->GetOutputTexture();
    for (uint32_t y = 0; y < out_h; ++y) {
        for (uint32_t x = 0; x < out_w; ++x) {
            // The pixel's centre in mesh coordinates: column 16 gives 16.5 / 120 * 2 - 1 = -0.725
            // and is checked, column 15 gives -0.742 and is skipped. The mesh's corners lie at
            // 0.7792, so the 0.74 square is inside it.
            const double cx = (x + 0.5) / out_w * 2 - 1, cy = (y + 0.5) / out_h * 2 - 1;
            if (std::fabs(cx) > 0.74 || std::fabs(cy) > 0.74) continue;
            ASSERT_EQ(gpupass::rgba_at(out, x, y) >> 24, 255u) << "crack at " << x << "," << y;
        }
    }
    // This pixel's centre is near (-0.99, -0.99), outside the drawn-in corner of the mesh, so it
    // keeps the cleared value.
    EXPECT_EQ(gpupass::rgba_at(out, 0, 0), 0u);
    EXPECT_EQ(gpupass::rgba_at(out, out_w - 1, out_h - 1), 0u);
    // The middle is magnified: one output pixel right of centre reads less than
    // one input-scaled pixel further on, and the picture is not mirrored.
    const uint32_t left = gpupass::rgba_at(out, out_w / 4, out_h / 2) & 0xFF;
    const uint32_t right = gpupass::rgba_at(out, 3 * out_w / 4, out_h / 2) & 0xFF;
    const uint32_t top = (gpupass::rgba_at(out, out_w / 2, out_h / 4) >> 8) & 0xFF;
    const uint32_t bottom = (gpupass::rgba_at(out, out_w / 2, 3 * out_h / 4) >> 8) & 0xFF;
    EXPECT_LT(left, right);
    EXPECT_LT(top, bottom);
    // Column 30 has its centre at -0.4917. Divided by the middle's 1.484 that is about -0.331, or
    // source column 66, against the 50 of an unscaled picture.
    EXPECT_GT(left, in_w / 4);  // a quarter of the output is nearer the middle than a quarter of the input
}

TEST_F(FoveatedScalingTest, ViewIsMadeOncePerTextureAndNullIsRefused) {
    auto pass = make(32, 32);
    ASSERT_EQ(pass->Init(), plat::S_OK);
    Ref<Texture2D> a = gpupass::make_rgb(*device_, 32, 32, PixelFormat::B8G8R8A8_UNORM, noise);
    Ref<Texture2D> b = gpupass::make_rgb(*device_, 32, 32, PixelFormat::B8G8R8A8_UNORM, noise);
    // Read after Init and after both textures exist, so the differences count the views made by
    // Process alone.
    const uint64_t views = device_->counters().views_created;
    for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(pass->Process(a.get()), plat::S_OK);
    EXPECT_EQ(device_->counters().views_created - views, 1u);
    ASSERT_EQ(pass->Process(b.get()), plat::S_OK);
    ASSERT_EQ(pass->Process(a.get()), plat::S_OK);
    // One view for the three frames of a, one for b and one more on going back to a: only the
    // latest texture's view is kept.
    EXPECT_EQ(device_->counters().views_created - views, 3u);
    plat::LogCapture log;
    EXPECT_EQ(pass->Process(nullptr), plat::E_FAIL);
    EXPECT_TRUE(log.contains("HLX::HLXFoveatedScaling::Process: input texture is null"));
}

TEST_F(FoveatedScalingTest, TextureLayerFailuresAreLoggedAndLaterCallsFail) {
    Ref<Texture2D> input = gpupass::make_rgb(*device_, 32, 32, PixelFormat::B8G8R8A8_UNORM, noise);
    struct Case {
        uint32_t nth;
        const char* line;
    };
    // Init creates the render target first and its view second, so nth picks which of the two
    // fails.
    const Case cases[] = {
        {1, "HLX::HLXFoveatedScaling::CreateRenderTargets: Failed to create render target !"},
        {2, "HLX::HLXFoveatedScaling::CreateRenderTargets: Failed to create render target view !"},
    };
    for (const Case& c : cases) {
        plat::LogCapture log;
        auto pass = make(32, 32);
        device_->FailCreation(c.nth, plat::E_OUTOFMEMORY);
        EXPECT_EQ(pass->Init(), plat::E_OUTOFMEMORY);
        EXPECT_TRUE(log.contains(c.line)) << c.line;
        // Without its target the pass answers E_FAIL, not the error that Init returned.
        EXPECT_EQ(pass->Process(input.get()), plat::E_FAIL);
    }
    // A failed input view is logged, returned, and retried on the next frame.
    auto pass = make(32, 32);
    ASSERT_EQ(pass->Init(), plat::S_OK);
    plat::LogCapture log;
    // Init has finished its own creations, so the next one is the input's view. The armed failure
    // is used up by it, which lets the second Process succeed.
    device_->FailCreation(1, plat::E_OUTOFMEMORY);
    EXPECT_EQ(pass->Process(input.get()), plat::E_OUTOFMEMORY);
    EXPECT_TRUE(log.contains("HLX::HLXFoveatedScaling::CreateTextureSRV: Failed to create texture SRV !"));
    EXPECT_EQ(pass->Process(input.get()), plat::S_OK);
}

namespace {

uint64_t output_hash(const Texture2D& out) {
    uint64_t hash = 1469598103934665603ull;  // FNV-1a over the rows' pixels
    for (uint32_t y = 0; y < out.desc().height; ++y) {
        // Just the width * 4 bytes of pixels go in, in stored channel order. Padding up to
        // row_pitch is left out, so a different pitch does not change the hash.
        const uint8_t* row = out.plane_data(0) + uint64_t(y) * out.row_pitch();
        for (uint32_t i = 0; i < out.desc().width * 4; ++i) hash = (hash ^ row[i]) * 1099511628211ull;
    }
    return hash;
}

}  // namespace

// The pass's bytes are pinned: the hashes are those of the scalar pass that
// walked every triangle per thread, before the mesh was binned to bands and
// the sampling loop vectorised. Every kernel level and thread count draws
// them, noise input making any rounding difference show.
TEST_F(FoveatedScalingTest, DefaultMeshDrawsTheSameBytesAtEveryKernelLevelAndThreadCount) {
    struct Case {
        uint32_t in_w, in_h, out_w, out_h;
        PixelFormat format;
        uint64_t hash;
    };
    // A reduction, odd sizes with the other channel order, and an enlargement.
    const Case cases[] = {
        {1440, 1440, 1024, 1024, PixelFormat::B8G8R8A8_UNORM, 0x255f5adfc8f6f694},
        {333, 301, 257, 263, PixelFormat::R8G8B8A8_UNORM, 0xd78d6da0e7baba73},
        {200, 120, 640, 480, PixelFormat::B8G8R8A8_UNORM, 0xc3b2f8694793031},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in_w << "x" << c.in_h << " to " << c.out_w << "x" << c.out_h);
        Ref<Texture2D> input = gpupass::make_rgb(*device_, c.in_w, c.in_h, c.format, noise);
        for (uint32_t level = 0; level <= uint32_t(best_kernel_level()); ++level) {
            for (unsigned threads : {1u, 3u}) {
                SCOPED_TRACE(testing::Message()
                             << kernel_level_name(KernelLevel(level)) << ", " << threads << " threads");
                // The level is a global setting, hence the reset after the loops for the tests
                // that follow.
                ASSERT_TRUE(set_kernel_level(KernelLevel(level)));
                // Built directly because make() leaves the thread count at its default.
                HLX::HLXFoveatedScaling pass(device_.get(), context_.get(), c.out_w, c.out_h, threads);
                ASSERT_EQ(pass.Init(), plat::S_OK);
                ASSERT_EQ(pass.Process(input.get()), plat::S_OK);
                EXPECT_EQ(output_hash(*pass.GetOutputTexture()), c.hash);
            }
        }
    }
    set_kernel_level(best_kernel_level());
}
