// Real receivers read what the video sink sends: ffmpeg decodes the stream frame for frame as
// it arrives over RTP, and tshark's reading of the captured packets agrees with the slice
// descriptors. Streams of several slices per frame made by ffmpeg, through whole frames (with
// and without slice offsets) and slice by slice, at a small and a large mtu.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "process.h"
#include "rtp/HLXVideoRTPSink.h"
#include "rtp_test_support.h"

namespace {

using HLX::HLXVideoRTPSink;
using rtptest::Bytes;
using testsupport::BackgroundProcess;
using testsupport::run_process;

constexpr int kFrames = 20;
// With 20 frames, a GOP of 10 puts a second key frame, with its parameter sets, in the middle of
// the stream, so the receivers also meet parameter sets after the start.
constexpr int kGop = 10;

// How a case hands over an access unit: ProcessFrame with null offsets, ProcessFrame with the
// offsets of the slices' start codes, or one ProcessSlice call per slice.
enum class Feed { Frames, FramesWithOffsets, Slices };

struct PeerCase {
    const char* name;
    bool hevc;
    Feed feed;
    int32_t mtu;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name;
// otherwise a failure would show the struct as raw bytes.
void PrintTo(const PeerCase& c, std::ostream* os) {
    *os << c.name;
}

// Reads the NAL type from the first header byte, so the unit must not be empty. H.264 keeps it in
// the low five bits: 0x65 gives 5, a slice, and 0x67 gives 7, a parameter set. HEVC keeps it in
// six bits above the lowest one: 0x26 gives 19, a slice.
bool IsSliceUnit(const Bytes& u, bool hevc) {
    const uint32_t type = hevc ? (u[0] >> 1) & 0x3F : u[0] & 0x1F;
    return hevc ? type <= 21 : (type >= 1 && type <= 5);
}

class VideoPeers : public ::testing::TestWithParam<PeerCase> {
protected:
    // A skip or a fatal assertion here keeps GoogleTest from running the test body, so the tests
    // can count on a non-empty stream cut into exactly kFrames access units.
    void SetUp() override {
        for (const char* program : {"ffmpeg", "tshark"})
            if (!testsupport::have_program(program)) GTEST_SKIP() << program << " is not installed";
        std::string error;
        stream = rtptest::MakeSlicedStream(settings.dir().file("source.es"), hevc(), kFrames, slices(), kGop, error);
        ASSERT_FALSE(stream.empty()) << error;
        frames = rtptest::AccessUnits(stream, hevc());
        ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
    }
    bool hevc() const { return GetParam().hevc; }
    // The HEVC picture is 256 pixels high with 64-pixel blocks, which makes four block rows,
    // enough for four slices of one row.
    int slices() const { return hevc() ? 4 : 3; }

    std::unique_ptr<HLXVideoRTPSink> MakeSink(uint16_t destination) {
        // The false argument leaves out the repeated parameter sets before key frames. With them
        // the receiver would get more NAL units than the source stream holds, and the one-to-one
        // comparison would fail.
        auto sink = std::make_unique<HLXVideoRTPSink>(0, testsupport::free_udp_port(), GetParam().mtu, 1, false,
                                                      hevc() ? 1 : 0);
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(sink->Stream().Connect("127.0.0.1", destination));
        sink->Stream().SetSSRC(1);
        return sink;
    }

    // Allocates a record that the sink takes over and frees, so a frame needs a fresh one and the
    // caller must not delete it. The 40 metadata bytes and the 16 bytes of the slice descriptor
    // make the 56-byte extension, the 14 words the tshark test expects.
    static FrameConfig* Config(uint32_t frameNumber) {
        auto* cfg = new FrameConfig{};
        cfg->SEIData = new uint8_t[40]();
        cfg->SEISize = 40;
        cfg->timestamp = 3000ull * frameNumber;  // 30 fps on the 90 kHz clock
        cfg->frameNumber = frameNumber;
        return cfg;
    }

    // Hands one access unit to the sink the way the case's encoder would.
    void Feed(HLXVideoRTPSink& sink, const Bytes& frame, uint32_t frameNumber) {
        // The offsets point at the start codes, not at the NAL headers, and count from the
        // beginning of this access unit. Parameter sets are left out of sliceStarts, so its first
        // entry is above zero in a key frame.
        std::vector<size_t> starts;
        const auto units = rtptest::NalUnits(frame, &starts);
        std::vector<uint32_t> sliceStarts;
        for (size_t i = 0; i < units.size(); ++i)
            if (IsSliceUnit(units[i], hevc())) sliceStarts.push_back(static_cast<uint32_t>(starts[i]));
        switch (GetParam().feed) {
            case Feed::Frames:
                sink.ProcessFrame(frame.data(), frame.size(), Config(frameNumber), nullptr, 0);
                break;
            case Feed::FramesWithOffsets:
                sink.ProcessFrame(frame.data(), frame.size(), Config(frameNumber), sliceStarts.data(),
                                  static_cast<uint32_t>(sliceStarts.size()));
                break;
            case Feed::Slices: {
                // Parameter sets come with the first slice, as an encoder's slice output has them.
                FrameConfig* cfg = Config(frameNumber);
                // One record serves all slices of the frame and must not be touched after the call
                // flagged as last, since the sink frees it. With slices starting at 40, 900 and
                // 1700 in a frame of 2500 bytes, the calls cover 0 to 900, 900 to 1700 and 1700 to
                // 2500, so no byte is lost or sent twice.
                for (size_t i = 0; i < sliceStarts.size(); ++i) {
                    const size_t begin = i == 0 ? 0 : sliceStarts[i];
                    const size_t end = i + 1 < sliceStarts.size() ? sliceStarts[i + 1] : frame.size();
                    sink.ProcessSlice(frame.data() + begin, end - begin, cfg, i + 1 == sliceStarts.size());
                }
                break;
            }
        }
    }

    // Has to exist before a sink is made, because the stream reads its settings from the current
    // folder, which this member switches.
    rtptest::SettingsFolder settings;
    Bytes stream;
    std::vector<Bytes> frames;
};

// Compares what a depacketiser rebuilds with the source units byte for byte, then checks the
// packets themselves. The size check before the loop is fatal because the loop indexes both lists
// together.
TEST_P(VideoPeers, EveryNalUnitArrivesExactlyAndEveryPacketIsTagged) {
    rtptest::UdpCapture capture;
    auto sink = MakeSink(capture.port());
    for (size_t f = 0; f < frames.size(); ++f) Feed(*sink, frames[f], static_cast<uint32_t>(f));
    const auto datagrams = capture.Drain(300);
    const auto received = rtptest::Depacketise(datagrams, hevc());
    const auto expected = rtptest::NalUnits(stream);
    ASSERT_EQ(received.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(received[i].unit, expected[i]) << "unit " << i;

    size_t markers = 0;
    for (size_t i = 0; i < datagrams.size(); ++i) {
        const auto p = rtptest::ParseRtp(datagrams[i]);
        ASSERT_TRUE(p.valid);
        // A new sink numbers its packets from zero, so the datagram's index is its sequence
        // number, wrapped to 16 bits as on the wire.
        EXPECT_EQ(p.sequence, static_cast<uint16_t>(i)) << "contiguous sequence";
        EXPECT_LE(datagrams[i].size(), static_cast<size_t>(GetParam().mtu));
        markers += p.marker;
    }
    EXPECT_EQ(markers, frames.size()) << "one marker per frame";
}

// Has tshark decode the capture as RTP on the given port, with payload type 96 as the codec, and
// returns one row per packet with one cell per requested field. The first field must be numeric,
// because output lines that don't begin with a digit are dropped.
std::vector<std::vector<std::string>> TsharkFields(const std::string& pcap, uint16_t port, bool hevc,
                                                   const std::vector<std::string>& fields) {
    std::vector<std::string> argv = {"tshark",
                                     "-r",
                                     pcap,
                                     "-d",
                                     "udp.port==" + std::to_string(port) + ",rtp",
                                     "-d",
                                     std::string("rtp.pt==96,") + (hevc ? "h265" : "h264"),
                                     "-T",
                                     "fields",
                                     "-E",
                                     "separator=;",
                                     "-E",
                                     "occurrence=f"};
    for (const auto& f : fields) argv.insert(argv.end(), {"-e", f});
    const auto r = run_process(argv);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;  // tshark's own notes
        std::vector<std::string> row;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ';');) row.push_back(cell);
        // Reading up to the separator yields no cell after a trailing one, so "5;96;" gives two
        // cells. Padding to the number of fields lets callers index a column that tshark left
        // empty.
        row.resize(fields.size());
        rows.push_back(row);
    }
    return rows;
}

TEST_P(VideoPeers, TsharkReadsTheSameSliceFieldsAsTheDescriptors) {
    rtptest::UdpCapture capture;
    auto sink = MakeSink(capture.port());
    for (size_t f = 0; f < frames.size(); ++f) Feed(*sink, frames[f], static_cast<uint32_t>(f));
    const auto datagrams = capture.Drain(300);
    const std::string pcap = settings.dir().file("eye.pcap");
    // The destination port must be the one passed to TsharkFields, since tshark picks the RTP
    // decoder by it; the source port takes no part in the checks.
    rtptest::WritePcap(pcap, datagrams, 40000, capture.port());
    const std::vector<std::string> fields =
        hevc() ? std::vector<std::string>{"rtp.seq",         "rtp.p_type",      "rtp.ssrc",
                                          "rtp.ext.len",     "rtp.ext.profile", "h265.slice_segment_address",
                                          "h265.slice_type", "rtp.marker"}
               : std::vector<std::string>{"rtp.seq",         "rtp.p_type",      "rtp.ssrc",
                                          "rtp.ext.len",     "rtp.ext.profile", "h264.first_mb_in_slice",
                                          "h264.slice_type", "h264.start.bit",  "h264.end.bit"};
    const auto rows = TsharkFields(pcap, capture.port(), hevc(), fields);
    // Row i is paired with datagram i below, so a packet tshark didn't list would shift all later
    // comparisons.
    ASSERT_EQ(rows.size(), datagrams.size());
    size_t slicesSeen = 0, fragmentsSeen = 0;
    // Accepts both ways tshark may print a boolean field.
    auto bit = [](const std::string& cell) { return cell == "1" || cell == "True"; };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& row = rows[i];
        const auto p = rtptest::ParseRtp(datagrams[i]);
        EXPECT_EQ(std::stoul(row[0]), p.sequence);
        EXPECT_EQ(row[1], "96");
        EXPECT_EQ(std::stoul(row[2], nullptr, 16), 1u);
        EXPECT_EQ(row[3], "14");
        EXPECT_EQ(std::stoul(row[4], nullptr, 16), 0xBCADu);
        // Type 28 is an H.264 fragmentation unit. The codec test comes first because HEVC rows
        // have eight cells, and row[8] would lie outside them.
        if (!hevc() && (p.payload[0] & 0x1F) == 28) {
            // tshark reads the fragmentation unit's start and end bits as the sink set them.
            ++fragmentsSeen;
            EXPECT_EQ(bit(row[7]), (p.payload[1] & 0x80) != 0);
            EXPECT_EQ(bit(row[8]), (p.payload[1] & 0x40) != 0);
        }
        if (row[6].empty()) continue;  // not the first packet of a slice
        ++slicesSeen;
        // The first HEVC slice of a picture carries no segment address in its header, so an empty
        // cell means 0. In a picture 256 pixels wide, the slice of the second block row has
        // address 4, which becomes 64: four rows of sixteen 16x16 units come before it.
        uint32_t firstMb = static_cast<uint32_t>(std::stoul(row[5].empty() ? "0" : row[5]));
        // The descriptor counts 16x16 units; the stream's blocks are 64 pixels (16 units).
        if (hevc()) firstMb <<= 4;
        // Word 1 holds the slice's first unit in its upper half and its last in the lower half;
        // tshark has no field for the last one, so the upper half is compared.
        EXPECT_EQ(p.SliceWord(1) >> 16, firstMb);
        EXPECT_EQ(p.SliceWord(2), std::stoul(row[6]));
    }
    // Guards against a loop that skipped its checks: 20 frames give 60 slices for H.264 and 80 for
    // HEVC.
    EXPECT_EQ(slicesSeen, frames.size() * static_cast<size_t>(slices()));
    if (!hevc() && GetParam().mtu == 1450) {
        EXPECT_GT(fragmentsSeen, 0u) << "the stream has units larger than one packet";
    }
}

// Decodes the source file directly for reference hashes, then lets a second ffmpeg decode the same
// stream from RTP and compares the two lists.
TEST_P(VideoPeers, FfmpegDecodesTheStreamFrameForFrame) {
    const std::string dir = settings.dir().path();
    const auto direct = run_process(
        {"ffmpeg", "-nostdin", "-threads", "1", "-i", dir + "/source.es", "-f", "framemd5", dir + "/direct.md5"});
    ASSERT_EQ(direct.exit_code, 0) << direct.output;
    const auto expected = rtptest::FrameHashes(dir + "/direct.md5");
    ASSERT_EQ(expected.size(), static_cast<size_t>(kFrames));

    // ffmpeg's RTP receiver also opens the next port for RTCP, so both must be free.
    const uint16_t port = testsupport::free_udp_port_pair();
    settings.dir().write("eye.sdp", "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=eye\nc=IN IP4 127.0.0.1\nt=0 0\nm=video " +
                                        std::to_string(port) + " RTP/AVP 96\na=rtpmap:96 " +
                                        (hevc() ? "H265/90000\n" : "H264/90000\na=fmtp:96 packetization-mode=1\n"));
    // Passthrough keeps ffmpeg from repeating or dropping frames to even out their timing, which
    // would shift the hashes. The frame limit makes it exit by itself after kFrames.
    BackgroundProcess ffmpeg(
        {"ffmpeg", "-nostdin", "-threads", "1", "-protocol_whitelist", "file,udp,rtp", "-i", dir + "/eye.sdp",
         "-frames:v", std::to_string(kFrames), "-fps_mode", "passthrough", "-f", "framemd5", dir + "/rtp.md5"},
        dir + "/ffmpeg.log");
    // Waits for ffmpeg's socket; the bound only guards against an ffmpeg that never starts.
    for (int i = 0; i < 3000 && !rtptest::UdpPortBound(port) && ffmpeg.running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(rtptest::UdpPortBound(port)) << settings.dir().read("ffmpeg.log");

    auto sink = MakeSink(port);
    // The decoder hands a frame out once the next one begins: the stream goes round again (with
    // later time stamps) until ffmpeg has written all it was asked for.
    uint32_t frameNumber = 0;
    // A pass begins with a key frame, so decoding can go on across the seam. frameNumber isn't
    // reset: the second pass starts at 20, time stamp 60000. The hashes come from the first 20
    // decoded frames, so the extra passes just push out what the decoder still holds.
    for (int pass = 0; pass < 6 && ffmpeg.running(); ++pass)
        for (const auto& frame : frames) {
            Feed(*sink, frame, frameNumber++);
            // An encoder's pace, so a busy receiver's socket buffer is not overrun.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    ASSERT_EQ(ffmpeg.wait(30000), 0) << settings.dir().read("ffmpeg.log");
    EXPECT_EQ(rtptest::FrameHashes(dir + "/rtp.md5"), expected);
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Streams, VideoPeers,
                         ::testing::Values(PeerCase{"H264_Frames_1450", false, Feed::Frames, 1450},
                                           PeerCase{"H264_Offsets_1450", false, Feed::FramesWithOffsets, 1450},
                                           PeerCase{"H264_Slices_1450", false, Feed::Slices, 1450},
                                           PeerCase{"H264_Frames_16000", false, Feed::Frames, 16000},
                                           PeerCase{"H264_Slices_16000", false, Feed::Slices, 16000},
                                           PeerCase{"HEVC_Frames_1450", true, Feed::Frames, 1450},
                                           PeerCase{"HEVC_Offsets_1450", true, Feed::FramesWithOffsets, 1450},
                                           PeerCase{"HEVC_Slices_1450", true, Feed::Slices, 1450},
                                           PeerCase{"HEVC_Offsets_16000", true, Feed::FramesWithOffsets, 16000},
                                           PeerCase{"HEVC_Slices_16000", true, Feed::Slices, 16000}),
                         [](const ::testing::TestParamInfo<PeerCase>& info) { return std::string(info.param.name); });

}  // namespace
