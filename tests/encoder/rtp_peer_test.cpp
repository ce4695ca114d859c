// Real decoders read what the RTP sender sends: ffmpeg through an SDP file,
// tshark and GStreamer from a capture file of the same packets.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "RtpSender.h"
#include "process.h"
#include "temp_dir.h"
#include "test_streams.h"
#include "udp_collector.h"

namespace framecast {
namespace {

using fctest::Bytes;
using testsupport::BackgroundProcess;
using testsupport::run_process;
using testsupport::TempDir;

// Encodes a short test stream, sends it through RtpSender and lets independent programs judge the
// packets. SetUp makes the stream and splits it into one buffer per frame, and SendStream feeds
// those to a sender. The ffmpeg test receives live over UDP and compares frame hashes with a
// direct decode of the same bytes. The tshark and GStreamer tests collect the datagrams first,
// write them to a capture file and run the program on that. Each test runs once for H.264 and once
// for HEVC.
constexpr int kFrames = 24;
constexpr int kGop = 10;
// These are not passed to the stream generator, so they must match the picture size it produces.
// The GStreamer test computes its expected output size from them.
constexpr int kWidth = 256, kHeight = 256;

struct Codec {
    const char* name;
    bool hevc;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Codec's namespace.
// Without it a failure would show the parameter as raw bytes.
void PrintTo(const Codec& c, std::ostream* os) {
    *os << c.name;
}

// The result becomes the end of the test's name, so it must be unique and hold only letters,
// digits and underscores.
std::string CodecName(const ::testing::TestParamInfo<Codec>& info) {
    return info.param.name;
}

class RtpPeers : public ::testing::TestWithParam<Codec> {
protected:
    void SetUp() override {
        // A skip or a failed ASSERT here only leaves SetUp, but GoogleTest then does not run the
        // test body either.
        for (const char* program : {"ffmpeg", "tshark", "gst-launch-1.0"})
            if (!testsupport::have_program(program)) GTEST_SKIP() << program << " is not installed";
        std::string error;
        ASSERT_TRUE(fctest::MakeElementaryStream(dir.file("raw.es"), hevc(), kFrames, kGop, error)) << error;
        // SendFrame takes one frame per call, so the stream has to split into exactly kFrames
        // buffers. The marker count in the tshark test rests on this.
        frames = fctest::SplitAccessUnits(fctest::ReadFile(dir.file("raw.es")), hevc());
        ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
        // The reference is the very byte stream the sender gets, every NAL with a 4-byte start code.
        std::ofstream reference(dir.file("reference.es"), std::ios::binary);
        // The stream object is destroyed when SetUp returns, which flushes and closes the file
        // before a test hands it to ffmpeg.
        for (const auto& f : frames)
            reference.write(reinterpret_cast<const char*>(f.data()), static_cast<long>(f.size()));
    }
    bool hevc() const { return GetParam().hevc; }
    // Both numbers are in RTP's dynamic range, where the number alone does not name a codec. That
    // is why the SDP, the tshark options and the GStreamer caps each have to state the mapping.
    uint8_t payloadType() const { return hevc() ? 98 : 96; }

    // The pose sequence runs on across the passes of one call but starts again at 0 with the next
    // call. The pause after each frame spreads the datagrams out, since UDP drops what overflows
    // the receiver's socket buffer.
    void SendStream(RtpSender& sender, int passes = 1) {
        PoseHeader pose{};
        for (int pass = 0; pass < passes; ++pass)
            for (const auto& frame : frames) {
                sender.SendFrame(frame.data(), frame.size(), !hevc(), pose);
                ++pose.sequence;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
    }

    TempDir dir;
    std::vector<Bytes> frames;
};

// The md5 column of ffmpeg's framemd5 lines.
std::vector<std::string> FrameHashes(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> hashes;
    for (std::string line; std::getline(in, line);) {
        // Lines that start with '#' are framemd5's header, not frames.
        if (line.empty() || line[0] == '#') continue;
        // The hash is the last comma-separated column. A space in front of it is kept, which does
        // no harm because both lists are read the same way.
        hashes.push_back(line.substr(line.rfind(',') + 1));
    }
    return hashes;
}

// Reads the kernel's table of IPv4 UDP sockets and so finds out whether another process has bound
// the port without touching the port itself. The table shows local addresses as hex address, colon
// and four upper-case hex digits of port: 5004 appears as ":138C", the form built here. The
// heading line is read too, but its words do not end in such a suffix.
bool UdpPortBound(uint16_t port) {
    char hex[8];
    std::snprintf(hex, sizeof hex, ":%04X", port);
    std::ifstream in("/proc/net/udp");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string slot, local;
        fields >> slot >> local;
        // The size test keeps the subtraction from wrapping around on a short or empty field.
        if (local.size() > 5 && local.substr(local.size() - 5) == hex) return true;
    }
    return false;
}

TEST_P(RtpPeers, FfmpegDecodesTheStreamFrameForFrame) {
    // Decoding the file directly gives the hashes that the RTP path has to reproduce, so a lost,
    // damaged or reordered frame shows up as a difference.
    const auto direct = run_process({"ffmpeg", "-nostdin", "-threads", "1", "-i", dir.file("reference.es"), "-f",
                                     "framemd5", dir.file("direct.md5")});
    ASSERT_EQ(direct.exit_code, 0) << direct.output;
    const auto expected = FrameHashes(dir.file("direct.md5"));
    ASSERT_EQ(expected.size(), static_cast<size_t>(kFrames));

    // A pair is needed because ffmpeg's RTP input also opens the next port up, for RTCP.
    const uint16_t port = testsupport::free_udp_port_pair();
    const std::string pt = std::to_string(payloadType());
    // The SDP carries no parameter sets, so ffmpeg has to learn them from the packets. Mode 1
    // announces that H.264 NALs may be fragmented or aggregated. The 96 in the fmtp line is
    // written out and must stay equal to payloadType() for H.264.
    dir.write("stream.sdp", "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=eye\nc=IN IP4 127.0.0.1\nt=0 0\nm=video " +
                                std::to_string(port) + " RTP/AVP " + pt + "\na=rtpmap:" + pt +
                                (hevc() ? " H265/90000\n" : " H264/90000\na=fmtp:96 packetization-mode=1\n"));
    // The whitelist is needed because the SDP file makes ffmpeg open further protocols.
    // Passthrough keeps it from repeating or dropping frames to even out the timing, which would
    // change the list of hashes, and the frame limit makes it exit by itself after kFrames.
    BackgroundProcess ffmpeg(
        {"ffmpeg", "-nostdin", "-threads", "1", "-protocol_whitelist", "file,udp,rtp", "-i", dir.file("stream.sdp"),
         "-frames:v", std::to_string(kFrames), "-fps_mode", "passthrough", "-f", "framemd5", dir.file("rtp.md5")},
        dir.file("ffmpeg.log"));
    // Datagrams sent before ffmpeg has bound its port would be lost, and with them the first key
    // frame. This waits up to 500 * 10 ms, about five seconds.
    for (int i = 0; i < 500 && !UdpPortBound(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(UdpPortBound(port)) << dir.read("ffmpeg.log");

    RtpSender sender;
    ASSERT_EQ(sender.Connect("127.0.0.1", port), 1);
    SendStream(sender);
    // The decoder hands out a frame once the next one begins: keep the stream
    // going until it has written all it was asked for.
    for (int extra = 0; extra < 4 && ffmpeg.running(); ++extra) SendStream(sender);
    ASSERT_EQ(ffmpeg.wait(20000), 0) << dir.read("ffmpeg.log");
    EXPECT_EQ(FrameHashes(dir.file("rtp.md5")), expected);
}

TEST_P(RtpPeers, TsharkDissectsACaptureOfThePackets) {
    fctest::UdpCollector sink;
    RtpSender sender;
    sender.SetCrcEnabled(true);
    ASSERT_EQ(sender.Connect("127.0.0.1", sink.port()), 1);
    SendStream(sender);
    const auto packets = sink.Drain();
    // Each frame takes at least one packet, so more packets than frames shows that some frames
    // were split over several.
    ASSERT_GT(packets.size(), static_cast<size_t>(kFrames));
    fctest::WritePcap(dir.file("eye.pcap"), packets, 40000, sink.port());

    const std::string pt = std::to_string(payloadType());
    // Nothing in the capture says that this port carries RTP or what the payload type means, so
    // both are given with -d. Semicolons part the six fields, and the slash joins repeated values
    // within one field, such as the NAL types of an aggregated packet, so the column count holds.
    // The order of the -e options must match the order in which the loop below reads the columns.
    const auto r = run_process({"tshark",
                                "-r",
                                dir.file("eye.pcap"),
                                "-d",
                                "udp.port==" + std::to_string(sink.port()) + ",rtp",
                                "-d",
                                "rtp.pt==" + pt + (hevc() ? ",h265" : ",h264"),
                                "-T",
                                "fields",
                                "-E",
                                "separator=;",
                                "-E",
                                "aggregator=/",
                                "-e",
                                "rtp.seq",
                                "-e",
                                "rtp.p_type",
                                "-e",
                                "rtp.ssrc",
                                "-e",
                                "rtp.ext.len",
                                "-e",
                                "rtp.marker",
                                "-e",
                                hevc() ? "h265.nal_unit_type" : "h264.nal_unit_hdr"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::istringstream lines(r.output);
    size_t count = 0, markers = 0, withNal = 0;
    int previous = -1;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;  // tshark's own notes
        std::istringstream fields(line);
        std::string seq, type, ssrc, extLen, marker, nal;
        std::getline(fields, seq, ';');
        std::getline(fields, type, ';');
        std::getline(fields, ssrc, ';');
        std::getline(fields, extLen, ';');
        std::getline(fields, marker, ';');
        std::getline(fields, nal, ';');
        const int sequence = std::stoi(seq);
        if (previous >= 0) {
            // Sequence numbers are 16 bits wide, so 65535 is followed by 0. The first packet may
            // start anywhere, as previous is still -1.
            EXPECT_EQ(sequence, (previous + 1) % 65536) << line;
        }
        previous = sequence;
        EXPECT_EQ(type, pt) << line;
        // The SSRC is printed in hex; base 16 accepts it with or without a 0x prefix.
        EXPECT_EQ(std::stoul(ssrc, nullptr, 16), hevc() ? 10u : 0u) << line;
        // RTP counts the extension in 32-bit words without its own four-byte header, so 14 means
        // 56 bytes of data in each packet.
        EXPECT_EQ(extLen, "14") << line;
        // The flag may be printed either as 1 or as True, so both spellings count.
        markers += marker == "1" || marker == "True";
        withNal += !nal.empty();
        ++count;
    }
    EXPECT_EQ(count, packets.size());
    EXPECT_EQ(markers, static_cast<size_t>(kFrames)) << "one marker per frame";
    EXPECT_EQ(withNal, count) << "every payload dissects as " << (hevc() ? "HEVC" : "H.264");
}

TEST_P(RtpPeers, GstreamerDecodesACaptureOfThePackets) {
    fctest::UdpCollector sink;
    RtpSender sender;
    ASSERT_EQ(sender.Connect("127.0.0.1", sink.port()), 1);
    SendStream(sender);
    fctest::WritePcap(dir.file("eye.pcap"), sink.Drain(), 40000, sink.port());

    // Packets from a capture file come without a description of their content, so the caps supply
    // what the depayloader needs: media, clock rate, codec and payload type.
    const std::string caps = std::string("application/x-rtp,media=video,clock-rate=90000,encoding-name=") +
                             (hevc() ? "H265" : "H264") + ",payload=" + std::to_string(payloadType());
    const std::string depay = hevc() ? "rtph265depay" : "rtph264depay";
    const std::string parse = hevc() ? "h265parse" : "h264parse";
    const std::string decode = hevc() ? "avdec_h265" : "avdec_h264";
    const auto r = run_process({"gst-launch-1.0",
                                "-q",
                                "filesrc",
                                "location=" + dir.file("eye.pcap"),
                                "!",
                                "pcapparse",
                                "dst-port=" + std::to_string(sink.port()),
                                "!",
                                caps,
                                "!",
                                depay,
                                "!",
                                parse,
                                "!",
                                decode,
                                "!",
                                "videoconvert",
                                "!",
                                "video/x-raw,format=I420",
                                "!",
                                "filesink",
                                "location=" + dir.file("decoded.yuv")});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // I420 takes 1.5 bytes per pixel, so a frame is 256 * 256 * 3 / 2 = 98304 bytes and 24 frames
    // are 2359296. A missing or extra frame changes the size; the picture content is not compared
    // here. The end of the file drains the decoder, so no extra passes are needed as in the live
    // test.
    EXPECT_EQ(dir.read("decoded.yuv").size(), static_cast<size_t>(kFrames) * kWidth * kHeight * 3 / 2);
}

INSTANTIATE_TEST_SUITE_P(Codecs, RtpPeers, ::testing::Values(Codec{"H264", false}, Codec{"HEVC", true}), CodecName);

}  // namespace
}  // namespace framecast
