// The RTP send path on a realistic bitstream (about 40 Mbit/s at 72 frames per
// second, 1024x1024, noisy picture), beside libavformat's RTP muxer fed the
// same frames and beside a bare batched send of the very packets the sender
// makes, all interleaved frame by frame; plus the packet CRC's throughput.
//
// The bitstream is made once by ffmpeg (libx264) into a temporary file.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "Crc32.h"
#include "FrameUnits.h"
#include "RtpSender.h"
#include "plat/clock.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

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

// Every packet of the bitstream as the sender puts it on the wire (CRC on),
// grouped by the unit it belongs to, for the bare batched send below.
struct WirePackets {
    struct Unit {
        std::vector<iovec> packets;
        bool keyFrame = false;
    };
    std::vector<Bytes> storage;
    std::vector<std::vector<Unit>> frames;
    size_t packetCount = 0;
};

// A single NAL packet, or the fragment with the end bit, closes a unit.
bool ClosesUnit(const Bytes& packet) {
    const uint8_t* payload = packet.data() + framecast::RtpSender::kHeaderSize;
    if ((payload[0] & 0x1F) != 28) return true;
    return (payload[1] & 0x40) != 0;
}

const WirePackets& TestWirePackets(std::string* error) {
    static const WirePackets wire = [error] {
        WirePackets w;
        const auto& b = TestBitstream();
        const int capture = ::socket(AF_INET, SOCK_DGRAM, 0);
        int bytes = 64 << 20;
        ::setsockopt(capture, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(capture, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(capture, reinterpret_cast<sockaddr*>(&addr), &len);
        framecast::RtpSender sender;
        sender.Connect("127.0.0.1", ntohs(addr.sin_port));
        sender.SetKeyFramePacingMs(0);
        sender.SetCrcEnabled(true);
        framecast::PoseHeader pose{};
        std::vector<std::vector<size_t>> unitEnds;  // per frame, index after each unit's last packet
        for (const auto& f : b.frames) {
            const size_t first = w.storage.size();
            sender.SendFrame(f.data(), f.size(), true, pose);
            // Loopback delivers inside the send call: everything is queued by now.
            uint8_t packet[2048];
            ssize_t n;
            while ((n = ::recv(capture, packet, sizeof packet, MSG_DONTWAIT)) > 0)
                w.storage.emplace_back(packet, packet + n);
            std::vector<size_t> ends;
            for (size_t i = first; i < w.storage.size(); ++i)
                if (ClosesUnit(w.storage[i])) ends.push_back(i + 1);
            unitEnds.push_back(std::move(ends));
        }
        ::close(capture);
        if (w.storage.size() != sender.sequence()) {
            *error = "the capture lost packets";
            return w;
        }
        // Pointers into storage only once it no longer grows.
        size_t next = 0;
        for (size_t f = 0; f < b.frames.size(); ++f) {
            const bool key = framecast::IsKeyFrame(b.frames[f].data(), b.frames[f].size(), true);
            std::vector<WirePackets::Unit> units;
            for (const size_t end : unitEnds[f]) {
                WirePackets::Unit unit;
                unit.keyFrame = key;
                for (; next < end; ++next)
                    unit.packets.push_back(iovec{w.storage[next].data(), w.storage[next].size()});
                units.push_back(std::move(unit));
            }
            w.frames.push_back(std::move(units));
        }
        w.packetCount = w.storage.size();
        return w;
    }();
    return wire;
}

// libavformat's RTP muxer writing to a loopback port.
class LibavRtpMuxer {
public:
    explicit LibavRtpMuxer(uint16_t port) {
        const std::string url = "rtp://127.0.0.1:" + std::to_string(port) + "?pkt_size=1428";
        if (avformat_alloc_output_context2(&out_, nullptr, "rtp", url.c_str()) < 0) return;
        stream_ = avformat_new_stream(out_, nullptr);
        stream_->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        stream_->codecpar->codec_id = AV_CODEC_ID_H264;
        stream_->codecpar->width = 1024;
        stream_->codecpar->height = 1024;
        stream_->time_base = AVRational{1, kFps};
        if (avio_open(&out_->pb, url.c_str(), AVIO_FLAG_WRITE) < 0) return;
        if (avformat_write_header(out_, nullptr) < 0) return;
        packet_ = av_packet_alloc();
    }
    ~LibavRtpMuxer() {
        if (packet_ != nullptr) {
            av_packet_free(&packet_);
            av_write_trailer(out_);
        }
        if (out_ != nullptr) {
            if (out_->pb != nullptr) avio_closep(&out_->pb);
            avformat_free_context(out_);
        }
    }
    bool ready() const { return packet_ != nullptr; }
    void Write(const Bytes& frame) {
        packet_->data = const_cast<uint8_t*>(frame.data());
        packet_->size = static_cast<int>(frame.size());
        packet_->stream_index = 0;
        packet_->pts = packet_->dts = av_rescale_q(pts_++, AVRational{1, kFps}, stream_->time_base);
        av_write_frame(out_, packet_);
    }

private:
    AVFormatContext* out_ = nullptr;
    AVStream* stream_ = nullptr;
    AVPacket* packet_ = nullptr;
    int64_t pts_ = 0;
};

// The floor under any RTP sender: the finished packets of each unit handed to
// the kernel in one sendmmsg, with the same pause after each key-frame unit;
// either one message per packet or, segmented, each run of equal-sized packets
// (closed by at most one shorter one) as one datagram the kernel cuts up.
class BareBatchedSend {
public:
    BareBatchedSend(uint16_t port, uint32_t keyFramePacingMs, bool segmented)
        : pacingMs_(keyFramePacingMs), segmented_(segmented) {
        socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        int bytes = framecast::RtpSender::kSendBufferBytes;
        ::setsockopt(socket_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
        destination_.sin_family = AF_INET;
        destination_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        destination_.sin_port = htons(port);
    }
    ~BareBatchedSend() { ::close(socket_); }
    void Send(const std::vector<WirePackets::Unit>& frame) {
        constexpr size_t kBatch = framecast::RtpSender::kBatchPackets;
        for (const auto& unit : frame) {
            for (size_t done = 0; done < unit.packets.size();) {
                const size_t batchEnd = std::min(unit.packets.size(), done + kBatch);
                size_t count = 0;
                for (size_t i = done; i < batchEnd; ++count) {
                    const size_t size = unit.packets[i].iov_len;
                    size_t end = i + 1;
                    if (segmented_) {
                        const size_t limit = std::min(framecast::RtpSender::kMaxSegments,
                                                      framecast::RtpSender::kMaxSegmentedBytes / size);
                        while (end < batchEnd && end - i < limit && unit.packets[end].iov_len == size) ++end;
                        if (end < batchEnd && end - i < limit && unit.packets[end].iov_len < size) ++end;
                    }
                    mmsghdr& m = messages_[count];
                    m = mmsghdr{};
                    m.msg_hdr.msg_name = &destination_;
                    m.msg_hdr.msg_namelen = sizeof destination_;
                    m.msg_hdr.msg_iov = const_cast<iovec*>(&unit.packets[i]);
                    m.msg_hdr.msg_iovlen = end - i;
                    if (end - i > 1) {
                        m.msg_hdr.msg_control = controls_[count].bytes;
                        m.msg_hdr.msg_controllen = sizeof controls_[count].bytes;
                        cmsghdr* c = CMSG_FIRSTHDR(&m.msg_hdr);
                        c->cmsg_level = SOL_UDP;
                        c->cmsg_type = UDP_SEGMENT;
                        c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
                        const auto segment = static_cast<uint16_t>(size);
                        std::memcpy(CMSG_DATA(c), &segment, sizeof segment);
                    }
                    i = end;
                }
                // Whole batches or nothing: a refused send is counted as sent, as the floor.
                ::sendmmsg(socket_, messages_, static_cast<unsigned>(count), 0);
                done = batchEnd;
            }
            if (unit.keyFrame && pacingMs_ > 0) plat::sleep_ms(pacingMs_);
        }
    }

private:
    int socket_ = -1;
    sockaddr_in destination_{};
    uint32_t pacingMs_;
    bool segmented_;
    mmsghdr messages_[framecast::RtpSender::kBatchPackets];
    union Control {
        cmsghdr header;
        uint8_t bytes[CMSG_SPACE(sizeof(uint16_t))];
    } controls_[framecast::RtpSender::kBatchPackets];
};

// SendFrame with CRC off and on (segment offload where the kernel has it, as
// shipped), SendFrame with CRC on and one message per packet, libavformat's RTP
// muxer and the bare batched send both ways, frame by frame in a rotating order, so drift of a loaded machine falls on
// all alike. Range 0: the key-frame pause (0 off, 1 as shipped), which the bare send makes too and the muxer does not.
void BM_SendSideBySide(benchmark::State& state) {
    const auto& b = TestBitstream();
    if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
    std::string error;
    const auto& wire = TestWirePackets(&error);
    if (!error.empty()) return state.SkipWithError(error.c_str());
    const auto pacingMs = static_cast<uint32_t>(state.range(0));
    LoopbackSink sink;
    framecast::RtpSender crcOff;
    framecast::RtpSender crcOn;
    framecast::RtpSender crcOnPerPacket;
    for (auto* sender : {&crcOff, &crcOn, &crcOnPerPacket}) {
        sender->Connect("127.0.0.1", sink.port());
        sender->SetKeyFramePacingMs(pacingMs);
    }
    crcOn.SetCrcEnabled(true);
    crcOnPerPacket.SetCrcEnabled(true);
    crcOnPerPacket.SetSegmentOffload(false);
    LibavRtpMuxer muxer(sink.port());
    if (!muxer.ready()) return state.SkipWithError("libavformat's rtp muxer did not open");
    BareBatchedSend bare(sink.port(), pacingMs, false);
    BareBatchedSend bareSegmented(sink.port(), pacingMs, true);
    framecast::PoseHeader pose{};

    enum { kCrcOff, kCrcOn, kCrcOnPerPacket, kLibav, kBare, kBareSegmented, kContenders };
    double seconds[kContenders] = {};
    auto run = [&](int which, size_t f) {
        const auto start = Clock::now();
        switch (which) {
            case kCrcOff:
                crcOff.SendFrame(b.frames[f].data(), b.frames[f].size(), true, pose);
                break;
            case kCrcOn:
                crcOn.SendFrame(b.frames[f].data(), b.frames[f].size(), true, pose);
                break;
            case kCrcOnPerPacket:
                crcOnPerPacket.SendFrame(b.frames[f].data(), b.frames[f].size(), true, pose);
                break;
            case kLibav:
                muxer.Write(b.frames[f]);
                break;
            case kBare:
                bare.Send(wire.frames[f]);
                break;
            default:
                bareSegmented.Send(wire.frames[f]);
                break;
        }
        seconds[which] += std::chrono::duration<double>(Clock::now() - start).count();
    };
    size_t turn = 0;
    for (auto _ : state)
        for (size_t f = 0; f < b.frames.size(); ++f, ++turn)
            for (int k = 0; k < kContenders; ++k)
                run(static_cast<int>((turn + static_cast<size_t>(k)) % kContenders), f);

    const double frames = static_cast<double>(state.iterations()) * static_cast<double>(b.frames.size());
    const double packets = static_cast<double>(state.iterations()) * static_cast<double>(wire.packetCount);
    state.counters["pkt/s_crc_off"] = packets / seconds[kCrcOff];
    state.counters["pkt/s_crc_on"] = packets / seconds[kCrcOn];
    state.counters["pkt/s_crc_on_per_packet"] = packets / seconds[kCrcOnPerPacket];
    state.counters["pkt/s_bare"] = packets / seconds[kBare];
    state.counters["frames/s_libav"] = frames / seconds[kLibav];
    state.counters["x_libav_crc_off"] = seconds[kLibav] / seconds[kCrcOff];
    state.counters["x_libav_crc_on"] = seconds[kLibav] / seconds[kCrcOn];
    state.counters["crc_off/bare"] = seconds[kCrcOff] / seconds[kBare];
    state.counters["crc_on/bare"] = seconds[kCrcOn] / seconds[kBare];
    state.counters["crc_on_per_packet/bare"] = seconds[kCrcOnPerPacket] / seconds[kBare];
    state.counters["pkt/s_bare_segmented"] = packets / seconds[kBareSegmented];
    state.counters["crc_off/bare_segmented"] = seconds[kCrcOff] / seconds[kBareSegmented];
    state.counters["crc_on/bare_segmented"] = seconds[kCrcOn] / seconds[kBareSegmented];
    state.counters["segment_offload"] = crcOn.segment_offload_active() ? 1 : 0;
    state.counters["stream_Mbit/s"] =
        static_cast<double>(b.bytes) * 8.0 / (static_cast<double>(b.frames.size()) / kFps) / 1e6;
    state.counters["packets/frame"] = static_cast<double>(wire.packetCount) / static_cast<double>(b.frames.size());
}
BENCHMARK(BM_SendSideBySide)->ArgName("key_frame_pause_ms")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
