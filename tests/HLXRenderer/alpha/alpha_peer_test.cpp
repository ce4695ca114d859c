// tshark reads the alpha stream as the headset's RTP stack does: slices of key frames as NAL
// type 5, of other frames as type 1, and slices larger than one packet as FU-A fragments whose
// packets stay within the 64000-byte mtu.
#include <gtest/gtest.h>

#include <sstream>

#include "alpha/HLXAlphaEncoder.h"
#include "alpha_planes.h"
#include "process.h"
#include "rtp_test_support.h"

namespace {

using alpha_test::Content;
using testsupport::run_process;

// At one byte per sample, a 1440 x 1440 noise plane split into nine slices gives about 1440 x 1440
// / 9 = 230400 bytes per slice, far above the 64000-byte mtu, so fragmentation is certain to
// happen.
constexpr uint32_t kEye = 1440;

// Returns one row per datagram, its five cells in the order of the -e options. A capture file
// carries no session description, so the -d options tell tshark that the port carries RTP and that
// payload type 96 is H.264. With occurrence=f, a field that appears several times in a packet
// still fills one cell.
std::vector<std::vector<std::string>> TsharkRows(const std::string& pcap, uint16_t port) {
    std::vector<std::string> argv = {"tshark",
                                     "-r",
                                     pcap,
                                     "-d",
                                     "udp.port==" + std::to_string(port) + ",rtp",
                                     "-d",
                                     "rtp.pt==96,h264",
                                     "-T",
                                     "fields",
                                     "-E",
                                     "separator=;",
                                     "-E",
                                     "occurrence=f",
                                     "-e",
                                     "frame.number",
                                     "-e",
                                     "udp.length",
                                     "-e",
                                     "h264.nal_unit_hdr",
                                     "-e",
                                     "h264.nal_unit_type",
                                     "-e",
                                     "h264.start.bit"};
    const auto r = run_process(argv);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        // A data row starts with the frame number, so a line that starts with anything but a digit
        // is a message and not a row.
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
        std::vector<std::string> row;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ';');) row.push_back(cell);
        // getline yields no cell after a trailing separator, so "3;900;1;;" splits into four
        // cells. Padding to five keeps row[4] valid for packets without a fragment header.
        row.resize(5);
        rows.push_back(row);
    }
    return rows;
}

TEST(AlphaPeers, TsharkSeesTheSlicesAsH264UnitsAndFragments) {
    if (!testsupport::have_program("tshark")) GTEST_SKIP() << "tshark is not installed";
    rtptest::SettingsFolder settings;
    const uint16_t port = testsupport::free_udp_port();
    // The receiver exists before the encoder does, so the first slices already have somewhere to
    // arrive.
    rtptest::UdpCapture capture("127.0.0.2", port);
    plat::gpu::Ref<plat::gpu::Device> device;
    ASSERT_EQ(plat::gpu::create_device(nullptr, device.put()), plat::S_OK);
    plat::gpu::Ref<plat::gpu::DeviceContext> context;
    device->GetImmediateContext(context.put());

    std::vector<rtptest::Bytes> datagrams;
    {
        HLX::HLXAlphaEncoder encoder(2, "127.0.0.2", port, kEye, kEye, device.get(), false, false, 4);
        // A UI key frame (small slices), then a noise frame between key frames (slices of about
        // 230 kB, sent as fragments).
        for (uint32_t f = 0; f < 2; ++f) {
            const auto plane = alpha_test::MakePlane(f == 0 ? Content::UiLike : Content::Noise, kEye, kEye, kEye, f, f);
            plat::gpu::TextureDesc desc;
            desc.width = kEye;
            desc.height = kEye;
            desc.format = plat::gpu::PixelFormat::R8_UNORM;
            plat::gpu::Ref<plat::gpu::Texture2D> texture;
            ASSERT_EQ(device->CreateTexture2D(desc, plane.data(), kEye, texture.put()), plat::S_OK);
            encoder.StageTexture(context.get(), texture.get());
            // The encoder takes over this record and frees it, so the test must not delete it.
            auto* cfg = new FrameConfig{};
            cfg->timestamp = 1000u * f;
            encoder.EnqueueTexture(texture.get(), cfg);
            // Each frame must be on the wire before its texture goes away.
            const size_t expected = f == 0 ? 9 : 9 + 9 * 4;
            for (const auto& d : capture.Receive(expected, 20000))
                if (!d.empty()) datagrams.push_back(d);
        }
    }
    // Datagrams that arrive after the counted ones still belong to the stream. Empty keep-alives
    // are left out here as above, so that every datagram written to the file carries RTP.
    for (const auto& d : capture.Drain(100))
        if (!d.empty()) datagrams.push_back(d);
    const std::string pcap = settings.dir().file("alpha.pcap");
    rtptest::WritePcap(pcap, datagrams, port, port);
    const auto rows = TsharkRows(pcap, port);
    // One row per datagram: a packet that tshark left out would otherwise distort the slice counts
    // below without notice.
    ASSERT_EQ(rows.size(), datagrams.size());
    // Slices by NAL type, whether sent whole or as fragments (counted at their first fragment).
    size_t slices[32] = {};
    size_t fragments = 0;
    for (const auto& row : rows) {
        // udp.length includes the 8-byte UDP header, so a full 64000-byte packet shows as 64008.
        EXPECT_LE(std::stoul(row[1]), 8u + 64000u) << "a datagram over the mtu";
        const unsigned type = static_cast<unsigned>(std::stoul(row[2]));
        ASSERT_LT(type, 32u);
        // Type 28 is FU-A: the packet's first byte then describes the fragment, and the slice's
        // own type stands in the FU header, which is row[3]. Any other type is that of a slice
        // sent whole.
        if (type != 28) {
            ++slices[type];
            continue;
        }
        ++fragments;
        // Only a slice's first fragment has the start bit, so a slice in four fragments counts
        // once. tshark prints the bit as 1 or True depending on its version, and the mask keeps
        // the index inside the array.
        if (row[4] == "1" || row[4] == "True") ++slices[std::stoul(row[3]) & 31u];
    }
    EXPECT_EQ(slices[5], 9u) << "the key frame's slices";
    EXPECT_EQ(slices[1], 9u) << "the next frame's slices";
    // 230400 / 64000 is 3.6, so each of the nine noise slices needs at least four fragments.
    EXPECT_GE(fragments, 9u * 4) << "noise slices of about 230 kB in fragments of at most 64000 bytes";
}

}  // namespace
