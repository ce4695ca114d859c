// The video sink's ProcessFrame on a 1920x1920 stream (about 40 Mbit/s at 72 frames per second,
// a noisy picture, three slices per frame) beside bare sends of the very datagrams it put on the
// wire for the same frame: one sendmmsg of them (the yardstick: x_sendmmsg, want <= 1.3) and one
// send per datagram (x_send). They alternate frame by frame in one loop, at the mtu 1450 and at
// the default 16000; the counters give each one's mean time per frame. Pin it, e.g.
//   taskset -c 7 hlx_rtp_bench --benchmark_repetitions=3 2>/dev/null
// (the sink writes one line per frame at the default log level: stderr is part of its path).
// The bitstream is made once by ffmpeg (libx264) into a temporary folder.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "HLXUtils/Log.h"
#include "rtp/HLXVideoRTPSink.h"
#include "rtp/ZeroPairScan.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Workload {
    std::vector<Bytes> frames;          // access units as the encoder hands them over
    std::vector<Bytes> datagrams;       // what the sink sends for them, in order
    std::vector<size_t> firstDatagram;  // of each frame, and one past the last frame's
    std::string error;
};

std::vector<Bytes> SplitFrames(const Bytes& s) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 0 && s[i + 3] == 1) starts.push_back(i);
    std::vector<Bytes> frames;
    size_t frameStart = 0;
    bool sawSlice = false;
    for (size_t k = 0; k < starts.size(); ++k) {
        const uint8_t header = s[starts[k] + 4];
        const int type = header & 0x1F;
        const bool slice = type >= 1 && type <= 5;
        const bool firstSlice = slice && (s[starts[k] + 5] & 0x80);
        if (sawSlice && (!slice || firstSlice)) {
            frames.emplace_back(s.begin() + static_cast<long>(frameStart), s.begin() + static_cast<long>(starts[k]));
            frameStart = starts[k];
            sawSlice = false;
        }
        sawSlice = sawSlice || slice;
    }
    frames.emplace_back(s.begin() + static_cast<long>(frameStart), s.end());
    return frames;
}

int BoundUdpSocket(uint16_t* port) {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    *port = ntohs(a.sin_port);
    return s;
}

FrameConfig* Config(uint32_t n) {
    auto* cfg = new FrameConfig{};
    cfg->SEIData = new uint8_t[40]();
    cfg->SEISize = 40;
    cfg->timestamp = 1250ull * n;
    cfg->frameNumber = n;
    return cfg;
}

Workload MakeWorkload(int32_t mtu) {
    Workload w;
    char folder[] = "/tmp/hlx_rtp_bench_XXXXXX";
    if (!::mkdtemp(folder)) {
        w.error = "no temporary folder";
        return w;
    }
    const std::string path = std::string(folder) + "/eye.h264";
    const std::string command =
        "ffmpeg -nostdin -y -loglevel error -f lavfi -i "
        "\"testsrc2=size=1920x1920:rate=72,noise=alls=12:allf=t\" -frames:v 24 -pix_fmt yuv420p "
        "-c:v libx264 -preset ultrafast -b:v 40M -maxrate 40M -bufsize 2M "
        "-x264-params bframes=0:slices=3:sliced-threads=0:keyint=72 "
        "-bsf:v filter_units=remove_types=6 -f h264 " +
        path;
    if (std::system(command.c_str()) != 0) {
        w.error = "ffmpeg failed to make the stream";
        return w;
    }
    std::ifstream in(path, std::ios::binary);
    const Bytes stream((std::istreambuf_iterator<char>(in)), {});
    std::remove(path.c_str());
    ::rmdir(folder);
    w.frames = SplitFrames(stream);
    // The packets the sink makes, caught once for the bare loop.
    uint16_t port = 0;
    const int receiver = BoundUdpSocket(&port);
    const int size = 64 * 1024 * 1024;
    ::setsockopt(receiver, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
    HLX::HLXVideoRTPSink sink(0, 0, mtu, 1, false, 0);
    sink.Stream().Connect("127.0.0.1", port);
    sink.Stream().SetSSRC(1);
    Bytes buffer(70000);
    for (size_t f = 0; f < w.frames.size(); ++f) {
        w.firstDatagram.push_back(w.datagrams.size());
        const size_t given =
            sink.ProcessFrame(w.frames[f].data(), w.frames[f].size(), Config(static_cast<uint32_t>(f)), nullptr, 0);
        // Loopback delivers within the send; a short wait covers a busy machine.
        size_t caught = 0;
        for (;;) {
            pollfd p{receiver, POLLIN, 0};
            if (::poll(&p, 1, caught < given ? 1000 : 0) <= 0) break;
            const ssize_t n = ::recv(receiver, buffer.data(), buffer.size(), 0);
            if (n <= 0) continue;
            w.datagrams.emplace_back(buffer.begin(), buffer.begin() + n);
            caught += static_cast<size_t>(n);
        }
        if (caught != given) {
            w.error = "the sink's datagrams of a frame were not all caught";
            break;
        }
    }
    w.firstDatagram.push_back(w.datagrams.size());
    ::close(receiver);
    return w;
}

const Workload& GetWorkload(int32_t mtu) {
    static std::map<int32_t, Workload> workloads;
    auto it = workloads.find(mtu);
    if (it == workloads.end()) it = workloads.emplace(mtu, MakeWorkload(mtu)).first;
    return it->second;
}

// Where both loops send: a loopback port that nobody reads, so the kernel's cost per datagram
// is the same for both and no reader competes for the core.
struct Discard {
    Discard() { socket = BoundUdpSocket(&port); }
    ~Discard() { ::close(socket); }
    uint16_t port = 0;
    int socket = -1;
};

// The workload of the benchmark's mtu; null (the benchmark skipped) when it could not be made.
const Workload* WorkloadOrSkip(benchmark::State& state) {
    const Workload& w = GetWorkload(static_cast<int32_t>(state.range(0)));
    if (w.error.empty()) return &w;
    state.SkipWithError(w.error.c_str());
    return nullptr;
}

// A UDP socket connected to the discarding port, with the send buffer the stream asks for.
int ConnectedSender(const Discard& discard) {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int buffer = 1000000000;
    ::setsockopt(s, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(discard.port);
    ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
    return s;
}

template <typename F>
double TimeUs(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// The datagrams of every frame as ready-made messages: the bare loops are the system calls alone.
class BareSender {
public:
    BareSender(const Workload& w, const Discard& discard)
        : w_(w), socket_(ConnectedSender(discard)), parts_(w.datagrams.size()), messages_(w.datagrams.size()) {
        for (size_t i = 0; i < w.datagrams.size(); ++i) {
            parts_[i] = iovec{const_cast<uint8_t*>(w.datagrams[i].data()), w.datagrams[i].size()};
            messages_[i] = mmsghdr{};
            messages_[i].msg_hdr.msg_iov = &parts_[i];
            messages_[i].msg_hdr.msg_iovlen = 1;
        }
    }
    ~BareSender() { ::close(socket_); }

    // Frame f's datagrams in as few sendmmsg calls as it takes.
    void Sendmmsg(size_t f) {
        for (size_t next = w_.firstDatagram[f]; next < w_.firstDatagram[f + 1];) {
            const auto count = static_cast<unsigned>(w_.firstDatagram[f + 1] - next);
            const int sent = ::sendmmsg(socket_, &messages_[next], count, MSG_NOSIGNAL);
            next += sent > 0 ? static_cast<size_t>(sent) : count;
        }
    }
    // Frame f's datagrams one send each.
    void SendEach(size_t f) {
        for (size_t i = w_.firstDatagram[f]; i < w_.firstDatagram[f + 1]; ++i)
            benchmark::DoNotOptimize(::send(socket_, w_.datagrams[i].data(), w_.datagrams[i].size(), MSG_NOSIGNAL));
    }

private:
    const Workload& w_;
    int socket_;
    std::vector<iovec> parts_;
    std::vector<mmsghdr> messages_;
};

// A sink sending to the discarding port.
struct BenchSink {
    BenchSink(int32_t mtu, const Discard& discard) : sink(0, 0, mtu, 1, false, 0) {
        sink.Stream().Connect("127.0.0.1", discard.port);
        sink.Stream().SetSSRC(1);
    }
    double Process(const Bytes& frame, uint32_t n) {
        FrameConfig* cfg = Config(n);  // the plug-in's allocation; the sink frees it
        return TimeUs(
            [&] { benchmark::DoNotOptimize(sink.ProcessFrame(frame.data(), frame.size(), cfg, nullptr, 0)); });
    }
    // ProcessFrame (with its line not written), then a bare write(2) of the very bytes of that
    // line to standard error: what the frame costs with the cheapest line that still reaches the
    // descriptor before the call returns.
    double ProcessThenWrite(const Bytes& frame, uint32_t n) {
        FrameConfig* cfg = Config(n);
        char line[64];
        const int length = std::snprintf(line, sizeof line, "[3][] RTPSink Video: %d TS = %u\n", 0,
                                         static_cast<uint32_t>(cfg->timestamp));
        return TimeUs([&] {
            benchmark::DoNotOptimize(sink.ProcessFrame(frame.data(), frame.size(), cfg, nullptr, 0));
            benchmark::DoNotOptimize(::write(STDERR_FILENO, line, static_cast<size_t>(length)));
        });
    }
    HLX::HLXVideoRTPSink sink;
};

// Frame by frame: the sink's ProcessFrame, a bare sendmmsg of the datagrams it sent for that
// frame, and one send per datagram, in an order that turns with every frame so that none of
// them always finds the caches as another left them. The iteration's time is the sink's.
// Beside them a second sink with the threshold one level up, where its one line per frame
// (level 3, written at the default threshold) is not written: x_sendmmsg_unlogged tells what
// that line's write costs. A third, also unlogged, is followed by a bare write(2) of the same
// line's bytes: x_sendmmsg_floor is the frame with a line that costs no more than its system call.
void SinkBesideBareSends(benchmark::State& state) {
    const Workload* workload = WorkloadOrSkip(state);
    if (!workload) return;
    const Workload& w = *workload;
    const auto mtu = static_cast<int32_t>(state.range(0));
    Discard discard;
    BenchSink sink(mtu, discard);
    BenchSink unlogged(mtu, discard);
    BenchSink floorSink(mtu, discard);
    BareSender bare(w, discard);
    const int threshold = GetLogLevel();
    double sinkUs = 0, unloggedUs = 0, floorUs = 0, sendmmsgUs = 0, sendUs = 0;
    uint32_t n = 0;
    for (auto _ : state) {
        const size_t f = n % w.frames.size();
        for (uint32_t turn = 0; turn < 5; ++turn) {
            switch ((n + turn) % 5) {
                case 0: {
                    const double us = sink.Process(w.frames[f], n);
                    sinkUs += us;
                    state.SetIterationTime(us * 1e-6);
                    break;
                }
                case 1:
                    SetLogLevel(threshold + 1);
                    unloggedUs += unlogged.Process(w.frames[f], n);
                    SetLogLevel(threshold);
                    break;
                case 2:
                    SetLogLevel(threshold + 1);
                    floorUs += floorSink.ProcessThenWrite(w.frames[f], n);
                    SetLogLevel(threshold);
                    break;
                case 3:
                    sendmmsgUs += TimeUs([&] { bare.Sendmmsg(f); });
                    break;
                default:
                    sendUs += TimeUs([&] { bare.SendEach(f); });
                    break;
            }
        }
        ++n;
    }
    const double frames = static_cast<double>(n);
    state.counters["datagrams/frame"] = static_cast<double>(w.datagrams.size()) / static_cast<double>(w.frames.size());
    state.counters["sink_us"] = sinkUs / frames;
    state.counters["sink_unlogged_us"] = unloggedUs / frames;
    state.counters["sink_floor_us"] = floorUs / frames;
    state.counters["sendmmsg_us"] = sendmmsgUs / frames;
    state.counters["send_us"] = sendUs / frames;
    state.counters["x_sendmmsg"] = sinkUs / sendmmsgUs;
    state.counters["x_sendmmsg_unlogged"] = unloggedUs / sendmmsgUs;
    state.counters["x_sendmmsg_floor"] = floorUs / sendmmsgUs;
    state.counters["x_send"] = sinkUs / sendUs;
    state.SetLabel(
        std::string(sink.sink.Stream().SegmentOffloadActive() ? "segment offload" : "one message per datagram") +
        ", start-code scan " + HLX::ScanLevelName(HLX::CurrentScanLevel()));
}

// 1450 is a headset link's usual packet; 16000 the plug-in's default.
BENCHMARK(SinkBesideBareSends)->Arg(1450)->Arg(16000)->UseManualTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
