// The RTP send path on a realistic bitstream (about 40 Mbit/s at 72 frames per
// second, 1024x1024, noisy picture), beside libavformat's RTP muxer fed the
// same frames, plus the packet CRC's throughput.
//
// The bitstream is made once by ffmpeg (libx264) into a temporary file. The
// key-frame pause is turned off so the numbers show the sender's own cost.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "Crc32.h"
#include "RtpSender.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kFps = 72;

struct Bitstream {
    std::vector<Bytes> frames;
    size_t bytes = 0;
    std::string error;
};

size_t StartCodeAt(const Bytes& s, size_t at) {
    if (at + 3 < s.size() && s[at] == 0 && s[at + 1] == 0 && s[at + 2] == 0 && s[at + 3] == 1) return 4;
    if (at + 2 < s.size() && s[at] == 0 && s[at + 1] == 0 && s[at + 2] == 1) return 3;
    return 0;
}

// One frame per picture (one slice each), every NAL behind a 4-byte start code,
// as the hardware encoders hand them over.
std::vector<Bytes> SplitFrames(const Bytes& s) {
    std::vector<Bytes> frames;
    Bytes current;
    size_t i = 0;
    while (i < s.size() && StartCodeAt(s, i) == 0) ++i;
    while (i < s.size()) {
        const size_t start = i + StartCodeAt(s, i);
        size_t next = start;
        while (next < s.size() && StartCodeAt(s, next) == 0) ++next;
        if (start >= next) break;
        current.insert(current.end(), {0, 0, 0, 1});
        current.insert(current.end(), s.begin() + static_cast<long>(start), s.begin() + static_cast<long>(next));
        const int type = s[start] & 0x1F;
        if (type >= 1 && type <= 5) {
            frames.push_back(std::move(current));
            current.clear();
        }
        i = next;
    }
    return frames;
}

const Bitstream& TestBitstream() {
    static const Bitstream stream = [] {
        Bitstream b;
        char path[] = "/tmp/framecast-bench-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0) {
            b.error = "no temporary file";
            return b;
        }
        ::close(fd);
        const std::string command =
            std::string(
                "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                "'testsrc2=size=1024x1024:rate=72,noise=alls=20:allf=t' -frames:v 144 -pix_fmt yuv420p "
                "-c:v libx264 -preset ultrafast -tune zerolatency -bf 0 -g 72 -b:v 40M -maxrate 40M -bufsize 2M "
                "-x264-params sliced-threads=0:repeat-headers=1 -bsf:v 'filter_units=remove_types=6|9' -f h264 ") +
            path;
        if (std::system(command.c_str()) != 0) {
            b.error = "ffmpeg could not make the bitstream";
            std::remove(path);
            return b;
        }
        std::ifstream in(path, std::ios::binary);
        const Bytes all((std::istreambuf_iterator<char>(in)), {});
        std::remove(path);
        b.frames = SplitFrames(all);
        for (const auto& f : b.frames) b.bytes += f.size();
        return b;
    }();
    return stream;
}

// A loopback port that receives nothing: the kernel drops what does not fit.
class LoopbackSink {
public:
    LoopbackSink() {
        socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~LoopbackSink() { ::close(socket_); }
    uint16_t port() const { return port_; }

private:
    int socket_ = -1;
    uint16_t port_ = 0;
};

void ReportStream(benchmark::State& state, const Bitstream& b) {
    const double frames = static_cast<double>(state.iterations()) * static_cast<double>(b.frames.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.bytes));
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["stream_Mbit/s"] =
        static_cast<double>(b.bytes) * 8.0 / (static_cast<double>(b.frames.size()) / kFps) / 1e6;
}

void BM_RtpSenderSendFrame(benchmark::State& state) {
    const auto& b = TestBitstream();
    if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
    LoopbackSink sink;
    framecast::RtpSender sender;
    sender.Connect("127.0.0.1", sink.port());
    sender.SetKeyFramePacingMs(0);
    sender.SetCrcEnabled(state.range(0) != 0);
    framecast::PoseHeader pose{};
    for (auto _ : state)
        for (const auto& f : b.frames) sender.SendFrame(f.data(), f.size(), true, pose);
    ReportStream(state, b);
}
BENCHMARK(BM_RtpSenderSendFrame)->ArgName("crc")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LibavformatRtpMuxer(benchmark::State& state) {
    const auto& b = TestBitstream();
    if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
    LoopbackSink sink;
    AVFormatContext* out = nullptr;
    const std::string url = "rtp://127.0.0.1:" + std::to_string(sink.port()) + "?pkt_size=1428";
    if (avformat_alloc_output_context2(&out, nullptr, "rtp", url.c_str()) < 0)
        return state.SkipWithError("no rtp muxer");
    AVStream* stream = avformat_new_stream(out, nullptr);
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = AV_CODEC_ID_H264;
    stream->codecpar->width = 1024;
    stream->codecpar->height = 1024;
    stream->time_base = AVRational{1, kFps};
    if (avio_open(&out->pb, url.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(out, nullptr) < 0) {
        avformat_free_context(out);
        return state.SkipWithError("rtp muxer did not open");
    }
    AVPacket* packet = av_packet_alloc();
    int64_t pts = 0;
    for (auto _ : state)
        for (const auto& f : b.frames) {
            packet->data = const_cast<uint8_t*>(f.data());
            packet->size = static_cast<int>(f.size());
            packet->stream_index = 0;
            packet->pts = packet->dts = av_rescale_q(pts++, AVRational{1, kFps}, stream->time_base);
            av_write_frame(out, packet);
        }
    av_packet_free(&packet);
    av_write_trailer(out);
    avio_closep(&out->pb);
    avformat_free_context(out);
    ReportStream(state, b);
}
BENCHMARK(BM_LibavformatRtpMuxer)->Unit(benchmark::kMillisecond);

// The packet CRC in its two forms over a full packet's payload and a large
// buffer, side by side (form 0 the table, 1 the processor's instruction).
void BM_Crc32(benchmark::State& state) {
    const bool instruction = state.range(0) != 0;
    if (instruction && !framecast::Crc32InstructionAvailable())
        return state.SkipWithError("no CRC-32C instruction on this processor");
    const auto crc = instruction ? framecast::CalcCrc32Instruction : framecast::CalcCrc32Table;
    Bytes data(static_cast<size_t>(state.range(1)));
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
    for (auto _ : state) benchmark::DoNotOptimize(crc(data.data(), data.data() + data.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(1));
}
BENCHMARK(BM_Crc32)->ArgNames({"instruction", "bytes"})->ArgsProduct({{0, 1}, {1359, 1 << 20}});

}  // namespace

BENCHMARK_MAIN();
