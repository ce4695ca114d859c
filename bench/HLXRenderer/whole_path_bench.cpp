// The plug-in's whole frame path beside the bare encoder core, in CPU time per frame:
// - whole path: SetTexture for both eyes and ProcessTexture (the colour pass into NV12 on the
//   render thread), the test encoder plug-in reading the NV12 textures and encoding them on its
//   threads, and the real RTP sinks putting both eyes on the wire to a headset at 127.0.0.2;
// - bare core: two encoder cores, configured as the test encoder configures its own, converting
//   and encoding the same two pictures.
// The two take turns frame by frame (each going first half the time), so a loaded machine's
// drift falls on both alike. CPU time is the process's, less the headset receiver's thread. The
// plug-in's ports are fixed, so the benchmark runs in a network of its own (it needs root).
// Pin it (taskset) for steady figures.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestEncoderControl.h"
#include "network_namespace.h"
#include "plat/dynamic_library.h"
#include "plat/gpu/device.h"
#include "plat/gpu/encoder_core.h"
#include "plugin/DefaultStreamObjectFactory.h"
#include "plugin/HLXPlugin.h"
#include "pose_datagram.h"
#include "synthetic_scene.h"
#include "udp_socket.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t kEyePorts[2] = {5000, 5002};
constexpr const char* kHeadset = "127.0.0.2";
constexpr uint32_t kPictures = 8;

double CpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string BinDir() {
    const std::string self = plat::program_path();
    return self.substr(0, self.find_last_of('/'));
}

// The headset's video side: drains both eye ports on a thread of its own and counts each eye's
// frame ends (the packet with the marker bit).
class HeadsetReceiver {
public:
    HeadsetReceiver() {
        for (int eye = 0; eye < 2; ++eye) {
            sockets_[eye] = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const int reuse = 1, bytes = 8 << 20;
            // The plug-in's stream binds the same port on every address.
            ::setsockopt(sockets_[eye], SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
            ::setsockopt(sockets_[eye], SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_port = htons(kEyePorts[eye]);
            ::inet_pton(AF_INET, kHeadset, &local.sin_addr);
            ok_ = ok_ && ::bind(sockets_[eye], reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
        }
        thread_ = std::thread([this] { Run(); });
        pthread_getcpuclockid(thread_.native_handle(), &cpuClock_);
    }
    ~HeadsetReceiver() {
        stop_ = true;
        thread_.join();
        for (int fd : sockets_) ::close(fd);
    }
    bool ok() const { return ok_; }
    double CpuSeconds() const { return ::CpuSeconds(cpuClock_); }
    // Waits until each eye has ended `frames` frames in all.
    bool WaitForFrames(uint64_t frames) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return ends_[0] >= frames && ends_[1] >= frames; });
    }

private:
    void Run() {
        uint8_t packet[65536];
        pollfd fds[2] = {{sockets_[0], POLLIN, 0}, {sockets_[1], POLLIN, 0}};
        while (!stop_) {
            if (::poll(fds, 2, 50) <= 0) continue;
            for (int eye = 0; eye < 2; ++eye) {
                if (!(fds[eye].revents & POLLIN)) continue;
                ssize_t n;
                while ((n = ::recv(sockets_[eye], packet, sizeof packet, MSG_DONTWAIT)) > 0) {
                    if (n > 1 && (packet[1] & 0x80)) {
                        std::lock_guard lock(mutex_);
                        ++ends_[eye];
                        changed_.notify_all();
                    }
                }
            }
        }
    }

    int sockets_[2] = {-1, -1};
    bool ok_ = true;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    clockid_t cpuClock_{};
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t ends_[2] = {0, 0};
};

// HLXPlugin with its real passes and sinks over the test encoder plug-in, streaming to the
// headset receiver.
class PluginUnderTest {
public:
    explicit PluginUnderTest(uint32_t size) {
        char pattern[] = "/tmp/hlxwholepath.XXXXXX";
        dir_ = ::mkdtemp(pattern);
        std::ofstream(dir_ + "/HLXPlugin.ini")
            << "[session]\nsink=rtp\ndummyPktInterval=0\nfps=72\neyeWidth=" << size << "\neyeHeight=" << size
            << "\n[rtp]\ntxSocketSize=4194304\n[poseFeeder]\nport=0\n";
        // The streams read their settings from the current folder.
        ::chdir(dir_.c_str());
        encoder_.open(BinDir() + "/TestFramecast.so");
        if (auto set = encoder_.function<TestEncoderSetSwitchesFn>("TestEncoderSetSwitches")) set(nullptr);
        initParams_ = encoder_.function<TestEncoderGetInitParamsFn>("TestEncoderGetInitParams");
        plat::gpu::Device* d = nullptr;
        plat::gpu::create_device(nullptr, &d);
        device_ = plat::gpu::Ref<plat::gpu::Device>::adopt(d);
        HLX::HLXPluginOptions options;
        options.encoderLibraryPath = BinDir() + "/TestFramecast.so";
        options.settingsPath = dir_ + "/HLXPlugin.ini";
        options.factory = HLX::MakeDefaultStreamObjectFactory();
        plugin_ = std::make_unique<HLX::HLXPlugin>(std::move(options));
        ready_ = plugin_->Initialize(HLX::kHostUnreal, device_.get()) == 0 && MakeHeadsetKnown();
    }
    ~PluginUnderTest() {
        plugin_.reset();
        std::remove((dir_ + "/HLXPlugin.ini").c_str());
        ::rmdir(dir_.c_str());
    }
    bool ready() const { return ready_; }
    plat::gpu::Device* device() { return device_.get(); }
    void Frame(plat::gpu::Texture2D* left, plat::gpu::Texture2D* right, uint32_t size) {
        PoseRecord pose{};
        pose.orientation[3] = 1.0f;
        pose.timestamp = ++stamp_;
        plugin_->SetTexture(1, reinterpret_cast<ID3D11Texture2D*>(left), size, size, &pose);
        plugin_->SetTexture(2, reinterpret_cast<ID3D11Texture2D*>(right), size, size, &pose);
        plugin_->ProcessTextureExport(0);
    }
    // What the plug-in asked the encoder of one eye for (the latest Initialize of that eye).
    bool EncoderParams(uint32_t eye, EncoderInitParams* out) const {
        bool found = false;
        EncoderInitParams p{};
        for (uint32_t i = 0; initParams_ && initParams_(i, &p); ++i) {
            if (p.eyeIndex != eye) continue;
            *out = p;
            found = true;
        }
        return found;
    }

private:
    // Poses from the headset's address until the plug-in has taken it as the headset's.
    bool MakeHeadsetKnown() {
        headset_sim::UdpSocket socket;
        if (!socket.Open(kHeadset, 0)) return false;
        headset_sim::PoseDatagram d;
        d.timestamp = 1;
        const auto bytes = headset_sim::EncodePoseDatagram(d);
        const auto end = Clock::now() + std::chrono::seconds(10);
        for (;;) {
            const auto* receiver = plugin_->PoseReceiver();
            if (receiver && receiver->HasHeadsetAddress()) return true;
            if (Clock::now() > end) return false;
            if (receiver) socket.SendTo({"127.0.0.1", receiver->Port()}, bytes.data(), bytes.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::string dir_;
    plat::DynamicLibrary encoder_;
    TestEncoderGetInitParamsFn initParams_ = nullptr;
    plat::gpu::Ref<plat::gpu::Device> device_;
    std::unique_ptr<HLX::HLXPlugin> plugin_;
    bool ready_ = false;
    uint64_t stamp_ = 0;
};

// One eye's encoder core, configured from the plug-in's init record as the test encoder does. It
// converts each picture itself, with the matrix the plug-in's colour pass uses (YCoCg unless the
// settings turn it off), so both sides encode the same YUV pictures.
class BareCore {
public:
    explicit BareCore(const EncoderInitParams& params) {
        plat::gpu::EncoderConfig config;
        config.codec = params.codec == 1 ? plat::gpu::VideoCodec::HEVC : plat::gpu::VideoCodec::H264;
        config.width = params.width & ~1u;
        config.height = params.height & ~1u;
        config.fps_num = params.fps > 0 ? params.fps : 60;
        config.bitrate = params.bitrate > 0 ? params.bitrate : 5000000;
        config.backend = plat::gpu::EncoderBackend::Software;
        open_ = core_.open(config) && (picture_ = core_.create_picture()) != nullptr;
    }
    bool ready() const { return open_; }
    void Encode(const plat::gpu::Texture2D& picture) {
        const auto& c = core_.config();
        plat::gpu::YuvTarget target;
        target.layout = plat::gpu::YuvLayout::I420;
        target.matrix = plat::gpu::YuvMatrix::YCoCg;
        target.image = picture_->image();
        plat::gpu::convert_rgb(
            plat::gpu::RgbImage{picture.plane_data(0), picture.row_pitch(), c.width, c.height, picture.desc().format},
            target);
        core_.send(*picture_, 0, first_);
        first_ = false;
        plat::gpu::EncodedPacket packet;
        while (core_.receive(&packet)) bytes_ += packet.size;
    }

private:
    plat::gpu::EncoderCore core_;
    std::unique_ptr<plat::gpu::InputPicture> picture_;
    bool open_ = false;
    bool first_ = true;
    uint64_t bytes_ = 0;
};

plat::gpu::Ref<plat::gpu::Texture2D> DrawnEye(plat::gpu::Device* device, uint32_t size, uint32_t frame, uint32_t eye) {
    plat::gpu::TextureDesc desc;
    desc.width = desc.height = size;
    desc.format = plat::gpu::PixelFormat::R8G8B8A8_UNORM;
    desc.bind_flags = plat::gpu::kBindShaderResource | plat::gpu::kBindRenderTarget;
    plat::gpu::Texture2D* t = nullptr;
    device->CreateTexture2D(desc, &t);
    auto texture = plat::gpu::Ref<plat::gpu::Texture2D>::adopt(t);
    demo::DrawEye(texture->plane_data(0), texture->row_pitch(), size, size, frame * 9, eye);
    return texture;
}

// Range: the eye size. One iteration is one frame of both eyes through each side.
void BM_WholePathBesideCore(benchmark::State& state) {
    std::string why;
    if (!netns::EnterPrivateNetwork(&why)) return state.SkipWithError(("no private network: " + why).c_str());
    const auto size = static_cast<uint32_t>(state.range(0));
    HeadsetReceiver headset;
    if (!headset.ok()) return state.SkipWithError("headset ports taken");
    PluginUnderTest plugin(size);
    if (!plugin.ready()) return state.SkipWithError("plug-in did not start or learn the headset");
    std::vector<plat::gpu::Ref<plat::gpu::Texture2D>> eyes[2];
    for (uint32_t n = 0; n < kPictures; ++n)
        for (uint32_t eye = 0; eye < 2; ++eye) eyes[eye].push_back(DrawnEye(plugin.device(), size, n, eye));

    // The first frame sets the streams up; the encoders then exist and say how they were asked.
    plugin.Frame(eyes[0][0].get(), eyes[1][0].get(), size);
    if (!headset.WaitForFrames(1)) return state.SkipWithError("the first frame did not reach the headset");
    EncoderInitParams params[2];
    if (!plugin.EncoderParams(0, &params[0]) || !plugin.EncoderParams(1, &params[1]))
        return state.SkipWithError("no encoder records");
    BareCore cores[2] = {BareCore(params[0]), BareCore(params[1])};
    if (!cores[0].ready() || !cores[1].ready()) return state.SkipWithError("the bare core did not open");
    cores[0].Encode(*eyes[0][0]);
    cores[1].Encode(*eyes[1][0]);

    double pathCpu = 0, coreCpu = 0, pathWall = 0, coreWall = 0;
    // Per frame, the path's CPU time over the core's: its median is blind to the odd frame on
    // which either side was preempted or shared its cache with another program.
    std::vector<double> frameRatios;
    frameRatios.reserve(static_cast<size_t>(state.max_iterations));
    uint64_t frames = 1;
    // CPU and wall time of one side's frame, the headset receiver's CPU left out.
    auto measure = [&](auto&& work, double& cpu, double& wall) {
        const double receiver0 = headset.CpuSeconds();
        const double cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const auto start = Clock::now();
        const bool ok = work();
        wall += std::chrono::duration<double>(Clock::now() - start).count();
        cpu += CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0 - (headset.CpuSeconds() - receiver0);
        return ok;
    };
    for (auto _ : state) {
        const size_t picture = frames % kPictures;
        auto path = [&] {
            plugin.Frame(eyes[0][picture].get(), eyes[1][picture].get(), size);
            return headset.WaitForFrames(frames + 1);
        };
        auto core = [&] {
            cores[0].Encode(*eyes[0][picture]);
            cores[1].Encode(*eyes[1][picture]);
            return true;
        };
        const double pathBefore = pathCpu, coreBefore = coreCpu;
        bool arrived;
        if (frames % 2 == 0) {
            arrived = measure(path, pathCpu, pathWall);
            measure(core, coreCpu, coreWall);
        } else {
            measure(core, coreCpu, coreWall);
            arrived = measure(path, pathCpu, pathWall);
        }
        if (!arrived) return state.SkipWithError("a frame did not reach the headset");
        frameRatios.push_back((pathCpu - pathBefore) / (coreCpu - coreBefore));
        ++frames;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["path_cpu_ms"] = pathCpu / n * 1e3;
    state.counters["core_cpu_ms"] = coreCpu / n * 1e3;
    state.counters["path/core_cpu"] = pathCpu / coreCpu;
    std::sort(frameRatios.begin(), frameRatios.end());
    state.counters["median_frame_ratio"] = frameRatios[frameRatios.size() / 2];
    state.counters["path_wall_ms"] = pathWall / n * 1e3;
    state.counters["core_wall_ms"] = coreWall / n * 1e3;
    state.SetLabel("two eyes: plug-in path beside bare core");
}
BENCHMARK(BM_WholePathBesideCore)
    ->ArgName("size")
    ->Arg(1024)
    ->Arg(1920)
    ->Iterations(200)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
