// JPEG dumps of textures.
#include <gtest/gtest.h>

#include "gpu_test_util.h"
#include "plat/gpu/texture_file.h"
#include "process.h"
#include "temp_dir.h"

using namespace plat;
using namespace plat::gpu;

TEST(TextureFile, JpegOfEachFormatReadsBackAtItsSize) {
    testsupport::TempDir dir;
    // The folder is set through a free function and is not tied to dir, so the last line clears
    // it; otherwise later dumps would go to a deleted folder.
    set_debug_dump_folder(dir.file("dumps"));
    const std::string path = debug_dump_path("left.jpg");
    EXPECT_EQ(path, dir.file("dumps") + "/left.jpg");
    auto device = gputest::make_device();
    // Each round writes to the same path, so the probe reads the file of the current format.
    for (PixelFormat format : {PixelFormat::R8G8B8A8_UNORM, PixelFormat::B8G8R8A8_UNORM, PixelFormat::NV12,
                               PixelFormat::P010, PixelFormat::R8_UNORM}) {
        SCOPED_TRACE(format_name(format));
        TextureDesc desc;
        desc.width = 96;
        desc.height = 64;
        desc.format = format;
        Ref<Texture2D> texture;
        ASSERT_EQ(device->CreateTexture2D(desc, texture.put()), S_OK);
        // The other formats are saved unpainted, since only codec and size are checked, not
        // pixels.
        if (format == PixelFormat::R8G8B8A8_UNORM || format == PixelFormat::B8G8R8A8_UNORM) gputest::paint(*texture, 1);
        ASSERT_EQ(SaveTextureToFile(nullptr, texture.get(), ImageFileFormat::Jpg, path), S_OK);
        // With p=0 ffprobe prints the bare values as one comma-separated line; mjpeg is its name
        // for the codec of JPEG stills.
        const auto probe = testsupport::run_process(
            {"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0", path});
        EXPECT_EQ(probe.output, "mjpeg,96,64\n");
    }
    set_debug_dump_folder({});
}

TEST(TextureFile, BadArgumentsWriteNothing) {
    testsupport::TempDir dir;
    auto device = gputest::make_device();
    TextureDesc desc;
    desc.width = 8;
    desc.height = 8;
    desc.format = PixelFormat::R16G16_UNORM;
    Ref<Texture2D> texture;
    ASSERT_EQ(device->CreateTexture2D(desc, texture.put()), S_OK);
    // The texture itself is valid; its format is one the JPEG writer refuses.
    EXPECT_EQ(SaveTextureToFile(nullptr, texture.get(), ImageFileFormat::Jpg, dir.file("a.jpg")), E_INVALIDARG);
    EXPECT_EQ(SaveTextureToFile(nullptr, nullptr, ImageFileFormat::Jpg, dir.file("a.jpg")), E_INVALIDARG);
    desc.format = PixelFormat::R8G8B8A8_UNORM;
    ASSERT_EQ(device->CreateTexture2D(desc, texture.put()), S_OK);
    // Nobody can create folders under /proc, not even root, so with good arguments the write
    // itself fails: E_FAIL, not E_INVALIDARG.
    EXPECT_EQ(SaveTextureToFile(nullptr, texture.get(), ImageFileFormat::Jpg, "/proc/no/such/a.jpg"), E_FAIL);
}
