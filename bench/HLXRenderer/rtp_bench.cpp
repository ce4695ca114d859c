// Packets per second of the video sink's ProcessFrame on a 1920x1920 stream (about 40 Mbit/s
// at 72 frames per second, a noisy picture, three slices per frame), beside bare sends of the
// very packets it produces: one sendmmsg per frame (the goal's yardstick) and one send per
// packet. At the mtu 1450 and at the default 16000. They run interleaved in one process:
//   hlx_rtp_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// The bitstream is made once by ffmpeg (libx264) into a temporary folder.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "rtp/HLXVideoRTPSink.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Workload {
    std::vector<Bytes> frames;     // access units as the encoder hands them over
    std::vector<Bytes> datagrams;  // what the sink sends for them, in order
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
        sink.ProcessFrame(w.frames[f].data(), w.frames[f].size(), Config(static_cast<uint32_t>(f)), nullptr, 0);
        for (;;) {
            pollfd p{receiver, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) break;
            const ssize_t n = ::recv(receiver, buffer.data(), buffer.size(), 0);
            if (n > 0) w.datagrams.emplace_back(buffer.begin(), buffer.begin() + n);
        }
    }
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

void ProcessFrameToLoopback(benchmark::State& state) {
    const auto mtu = static_cast<int32_t>(state.range(0));
    const Workload& w = GetWorkload(mtu);
    if (!w.error.empty()) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    Discard discard;
    HLX::HLXVideoRTPSink sink(0, 0, mtu, 1, false, 0);
    sink.Stream().Connect("127.0.0.1", discard.port);
    sink.Stream().SetSSRC(1);
    uint32_t n = 0;
    for (auto _ : state) {
        const Bytes& frame = w.frames[n % w.frames.size()];
        benchmark::DoNotOptimize(sink.ProcessFrame(frame.data(), frame.size(), Config(n), nullptr, 0));
        ++n;
    }
    state.SetItemsProcessed(static_cast<int64_t>(w.datagrams.size() * n / w.frames.size()));
    state.counters["packets/s"] =
        benchmark::Counter(static_cast<double>(state.items_processed()), benchmark::Counter::kIsRate);
}

// The workload of the benchmark's mtu; null (the benchmark skipped) when it could not be made.
const Workload* WorkloadOrSkip(benchmark::State& state) {
    const Workload& w = GetWorkload(static_cast<int32_t>(state.range(0)));
    if (w.error.empty()) return &w;
    state.SkipWithError(w.error.c_str());
    return nullptr;
}

void CountPackets(benchmark::State& state, size_t perFrame, uint32_t frames) {
    state.SetItemsProcessed(static_cast<int64_t>(perFrame) * frames);
    state.counters["packets/s"] =
        benchmark::Counter(static_cast<double>(state.items_processed()), benchmark::Counter::kIsRate);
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

void BareSendmmsgOfTheSamePackets(benchmark::State& state) {
    const Workload* workload = WorkloadOrSkip(state);
    if (!workload) return;
    const Workload& w = *workload;
    Discard discard;
    const int s = ConnectedSender(discard);
    // Every datagram's message made once: the loop below is the system call alone.
    std::vector<iovec> parts(w.datagrams.size());
    std::vector<mmsghdr> messages(w.datagrams.size());
    for (size_t i = 0; i < w.datagrams.size(); ++i) {
        parts[i] = iovec{const_cast<uint8_t*>(w.datagrams[i].data()), w.datagrams[i].size()};
        messages[i] = mmsghdr{};
        messages[i].msg_hdr.msg_iov = &parts[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    const size_t perFrame = w.datagrams.size() / w.frames.size();
    size_t next = 0;
    uint32_t n = 0;
    for (auto _ : state) {
        // One frame's worth of packets per iteration, in as few calls as sendmmsg allows.
        for (size_t done = 0; done < perFrame;) {
            const size_t count = std::min({perFrame - done, w.datagrams.size() - next, size_t{1024}});
            const int sent = ::sendmmsg(s, &messages[next], static_cast<unsigned>(count), MSG_NOSIGNAL);
            const size_t step = sent > 0 ? static_cast<size_t>(sent) : count;
            done += step;
            next = (next + step) % w.datagrams.size();
        }
        ++n;
    }
    ::close(s);
    CountPackets(state, perFrame, n);
}

void BareSendOfTheSamePackets(benchmark::State& state) {
    const Workload* workload = WorkloadOrSkip(state);
    if (!workload) return;
    const Workload& w = *workload;
    Discard discard;
    const int s = ConnectedSender(discard);
    const size_t perFrame = w.datagrams.size() / w.frames.size();
    size_t next = 0;
    uint32_t n = 0;
    for (auto _ : state) {
        // One frame's worth of packets per iteration, as the sink sends them.
        for (size_t i = 0; i < perFrame; ++i) {
            const Bytes& d = w.datagrams[next];
            benchmark::DoNotOptimize(::send(s, d.data(), d.size(), MSG_NOSIGNAL));
            next = (next + 1) % w.datagrams.size();
        }
        ++n;
    }
    ::close(s);
    CountPackets(state, perFrame, n);
}

BENCHMARK(ProcessFrameToLoopback)->Arg(1450)->Arg(16000)->UseRealTime()->MinTime(1.0);
BENCHMARK(BareSendmmsgOfTheSamePackets)->Arg(1450)->Arg(16000)->UseRealTime()->MinTime(1.0);
BENCHMARK(BareSendOfTheSamePackets)->Arg(1450)->Arg(16000)->UseRealTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
