// Latency of the microphone path: from the datagram that completes a block leaving the headset's
// socket to its audio being recorded from the virtual source, through a real sound server (a
// private PulseAudio daemon started for the run). Each iteration is one 10 ms block (two
// datagrams, sent at the headset's pace); p50 and p99 are reported beside that period.
//
// Needs pulseaudio and pactl; without them the benchmark reports why and skips.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BridgeRuntime.h"
#include "MicbridgeApi.h"
#include "plat/audio/virtual_audio_names.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace names = plat::audio;

int run(const std::vector<std::string>& argv, bool quiet = true) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (quiet) {
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A private daemon in a temporary folder, with the virtual device loaded.
class Daemon {
public:
    Daemon() {
        char pattern[] = "/tmp/mic-bench-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        for (const char* sub : {"/home", "/runtime", "/state", "/runtime/hlx-virtual-audio"})
            ::mkdir((dir_ + sub).c_str(), 0700);
        std::ofstream(dir_ + "/daemon.pa")
            << "load-module module-native-protocol-unix socket=" << dir_ << "/native auth-anonymous=1\n";
        ::setenv("HOME", (dir_ + "/home").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (dir_ + "/runtime").c_str(), 1);
        ::setenv("PULSE_RUNTIME_PATH", (dir_ + "/runtime").c_str(), 1);
        ::setenv("PULSE_STATE_PATH", (dir_ + "/state").c_str(), 1);
        ::setenv("PULSE_SERVER", ("unix:" + dir_ + "/native").c_str(), 1);
        pid_ = ::fork();
        if (pid_ == 0) {
            std::freopen("/dev/null", "w", stderr);
            ::execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                     "--system=no", "-F", (dir_ + "/daemon.pa").c_str(), nullptr);
            ::_exit(127);
        }
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline && run({"pactl", "info"}) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ok_ = run({"pactl", "load-module", "module-pipe-source", std::string("source_name=") + names::kSourceName,
                   "file=" + dir_ + "/runtime/hlx-virtual-audio/sSonipipe", "format=s16le", "rate=48000", "channels=2",
                   std::string("source_properties='device.description=\"") + names::kCaptureNameFull + "\" " +
                       names::kHardwareIdProperty + "=" + names::kVirtualHardwareId + "'"}) == 0 &&
              run({"pactl", "load-module", "module-null-sink", std::string("sink_name=") + names::kSinkName}) == 0;
    }
    ~Daemon() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        std::filesystem::remove_all(dir_);
    }
    bool ok() const { return ok_; }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    pid_t pid_ = -1;
    bool ok_ = false;
};

// CPU time of this process's threads by name, in ns (from /proc/self/task/<tid>/schedstat). The
// bridge names its threads: MicPlayer (the player's polling loop), MicReceive, MicSilence.
std::map<std::string, uint64_t> threadCpuNs() {
    std::map<std::string, uint64_t> out;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm"), schedstat(task.path() / "schedstat");
        std::string name;
        uint64_t ns = 0;
        if (std::getline(comm, name) && (schedstat >> ns)) out[name] += ns;
    }
    return out;
}

// The CPU the bridge's threads took between two readings, in ms per second of wall time.
void reportThreadCpu(benchmark::State& state, const std::map<std::string, uint64_t>& before,
                     const std::map<std::string, uint64_t>& after, double seconds) {
    for (const char* name : {"MicPlayer", "MicReceive", "MicSilence"}) {
        const auto a = after.find(name), b = before.find(name);
        const uint64_t used = (a == after.end() ? 0 : a->second) - (b == before.end() ? 0 : b->second);
        state.counters[std::string(name) + "_cpu_ms_per_s"] = static_cast<double>(used) / 1e6 / seconds;
    }
}

// Each block's datagrams carry its number in every sample, so the recording shows when it came.
std::vector<uint8_t> datagramFor(uint16_t block, int half, uint16_t sequence) {
    std::vector<uint8_t> d(972, 0);
    d[0] = 0x80;
    d[1] = 97;
    d[2] = static_cast<uint8_t>(sequence >> 8);
    d[3] = static_cast<uint8_t>(sequence);
    const uint16_t value = static_cast<uint16_t>(1000 + block * 2 + half);
    for (size_t i = 12; i + 1 < d.size(); i += 2) {
        d[i] = static_cast<uint8_t>(value);
        d[i + 1] = static_cast<uint8_t>(value >> 8);
    }
    return d;
}

// Whether the sound server's tools are installed; the benchmark is skipped with the reason if not.
bool SoundToolsPresent(benchmark::State& state) {
    if (run({"pactl", "--version"}) == 0) return true;
    state.SkipWithError("pulseaudio/pactl not installed");
    return false;
}

// Points the bridge at the private sound server's folder, with the microphone on or off in its
// settings file, and loads it; false (the benchmark skipped with the reason) without a server.
bool LoadBridge(benchmark::State& state, const Daemon& daemon, bool micOn) {
    if (!daemon.ok()) {
        state.SkipWithError("the private PulseAudio daemon did not start");
        return false;
    }
    ::setenv("BEAMDESK_APP_DIR", daemon.dir().c_str(), 1);
    std::filesystem::create_directories(daemon.dir() + "/driver/bin/win64");
    std::ofstream(daemon.dir() + "/driver/bin/win64/HLXPlugin.ini") << "[LUMO]\nMicWork=" << (micOn ? 1 : 0) << "\n";
    micbridge::setLibraryPathForTesting(daemon.dir() + "/Micbridge.so");
    micbridge::onLibraryLoad();
    return true;
}

void BM_DatagramToVirtualSource(benchmark::State& state) {
    if (!SoundToolsPresent(state)) return;
    Daemon daemon;
    if (!LoadBridge(state, daemon, true)) return;

    // The recorder: 5 ms fragments, so its own buffering adds little to what is measured.
    const pa_sample_spec sample_spec{PA_SAMPLE_S16LE, 48000, 2};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = 960;
    int error = 0;
    pa_simple* recorder = pa_simple_new(nullptr, "mic bench", PA_STREAM_RECORD, names::kSourceName, "latency",
                                        &sample_spec, nullptr, &attr, &error);
    const uint16_t port = 24000 + static_cast<uint16_t>(::getpid() % 4000);
    void* window = reinterpret_cast<void*>(1);
    if (!recorder || !micbridge::MicAudioBegin(&window, port, "")) {
        state.SkipWithError("the bridge or the recorder could not start");
        if (recorder) pa_simple_free(recorder);
        micbridge::onLibraryUnload();
        return;
    }
    // Wait until the bridge has its device (the record it writes on success).
    for (int i = 0; i < 1000; ++i) {
        std::ifstream records(daemon.dir() + "/logmic.txt");
        std::string text((std::istreambuf_iterator<char>(records)), {});
        if (!text.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    std::mutex mutex;
    std::vector<Clock::time_point> arrived(1 << 16);
    std::vector<bool> seen(1 << 16, false);
    std::atomic<bool> reading{true};
    std::atomic<bool> finished{false};
    std::thread reader([&] {
        std::vector<uint8_t> chunk(960);
        while (reading) {
            if (pa_simple_read(recorder, chunk.data(), chunk.size(), &error) < 0) break;
            const auto now = Clock::now();
            std::lock_guard lock(mutex);
            for (size_t i = 0; i + 1 < chunk.size(); i += 4) {
                const uint16_t value = static_cast<uint16_t>(chunk[i] | (chunk[i + 1] << 8));
                if (value < 1000) continue;
                const uint16_t block = static_cast<uint16_t>((value - 1000) / 2);
                if (!seen[block]) seen[block] = true, arrived[block] = now;
            }
        }
        finished = true;
    });

    const int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto send = [&](const std::vector<uint8_t>& d) {
        ::sendto(sock, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    };
    // The gate: 29 datagrams of silence before audio flows.
    uint16_t sequence = 0;
    std::vector<uint8_t> silence(972, 0);
    silence[0] = 0x80;
    for (int i = 0; i < 29; ++i) send(silence), ++sequence;

    std::vector<Clock::time_point> sent(1 << 16);
    uint16_t block = 0;
    const auto cpuBefore = threadCpuNs();
    const auto runStart = Clock::now();
    auto next = Clock::now();
    for (auto _ : state) {
        std::this_thread::sleep_until(next);
        send(datagramFor(block, 0, sequence++));
        const auto second = datagramFor(block, 1, sequence++);
        sent[block] = Clock::now();
        send(second);
        ++block;
        next += std::chrono::milliseconds(10);  // the headset's pace: one block per 10 ms
        if (block == 0xFFFF) break;
    }
    reportThreadCpu(state, cpuBefore, threadCpuNs(), std::chrono::duration<double>(Clock::now() - runStart).count());
    // The last blocks have a generous second to come through.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    reading = false;
    std::vector<double> latencies;
    {
        std::lock_guard lock(mutex);
        for (uint16_t b = 0; b < block; ++b)
            if (seen[b]) latencies.push_back(std::chrono::duration<double, std::milli>(arrived[b] - sent[b]).count());
    }
    // The reader may wait in a read; more audio lets that read return.
    while (!finished) {
        send(silence);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reader.join();
    micbridge::MicAudioEnd();
    pa_simple_free(recorder);
    ::close(sock);
    micbridge::onLibraryUnload();
    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty()) {
        state.SkipWithError("no block reached the virtual source");
        return;
    }
    auto at = [&](double q) { return latencies[static_cast<size_t>(q * (latencies.size() - 1))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["block_period_ms"] = 10.0;
    state.counters["blocks_seen"] = static_cast<double>(latencies.size());
    state.counters["blocks_sent"] = block;
}
BENCHMARK(BM_DatagramToVirtualSource)->Iterations(500)->Unit(benchmark::kMillisecond);

// A session while no headset audio comes: what its threads cost the machine when idle. Each
// iteration is one second of the session.
void BM_IdleSession(benchmark::State& state) {
    if (!SoundToolsPresent(state)) return;
    Daemon daemon;
    if (!LoadBridge(state, daemon, false)) return;
    void* window = reinterpret_cast<void*>(1);
    if (!micbridge::MicAudioBegin(&window, 0, "")) {
        state.SkipWithError("the bridge could not start");
        micbridge::onLibraryUnload();
        return;
    }
    for (int i = 0; i < 1000; ++i) {
        std::ifstream records(daemon.dir() + "/logmic.txt");
        if (records.peek() != std::ifstream::traits_type::eof()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto cpuBefore = threadCpuNs();
    const auto start = Clock::now();
    for (auto _ : state) std::this_thread::sleep_for(std::chrono::seconds(1));
    reportThreadCpu(state, cpuBefore, threadCpuNs(), std::chrono::duration<double>(Clock::now() - start).count());
    micbridge::MicAudioEnd();
    micbridge::onLibraryUnload();
}
BENCHMARK(BM_IdleSession)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
