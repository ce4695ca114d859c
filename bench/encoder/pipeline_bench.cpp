// The encoder session's whole pipeline against its bare encoder: per eye, the
// time from QueueBuffer to the frame's last RTP packet arriving on loopback,
// beside the encoder core's own time to convert and encode the same pictures.
// The ratio of the two is what the session, its output slots, the send thread
// and the RTP sender add.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Destination.h"
#include "FramecastLumo.h"
#include "HostCalls.h"
#include "PoseCache.h"
#include "RtpSender.h"
#include "RtpThread.h"
#include "plat/clock.h"
#include "plat/gpu/adapter.h"
#include "plat/gpu/device.h"
#include "plat/gpu/encoder_core.h"
#include "synthetic_scene.h"

namespace {

using namespace plat::gpu;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kPictures = 8;
constexpr int kReceiveTimeoutMs = 2000;

// Pictures drawn once, before timing.
std::vector<std::vector<uint8_t>> DrawPictures(uint32_t size) {
    std::vector<std::vector<uint8_t>> pictures;
    for (uint32_t n = 0; n < kPictures; ++n) {
        std::vector<uint8_t> rgba(size_t{size} * size * 4);
        demo::DrawEye(rgba.data(), size * 4, size, size, n * 9, 0);
        pictures.push_back(std::move(rgba));
    }
    return pictures;
}

class LoopbackReceiver {
public:
    LoopbackReceiver() {
        socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int bytes = 8 << 20;
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof local;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length);
        port_ = ntohs(local.sin_port);
    }
    ~LoopbackReceiver() { ::close(socket_); }
    uint16_t port() const { return port_; }
    // Waits for a packet with the marker bit: the last one of a frame.
    bool WaitForFrameEnd() {
        uint8_t packet[2048];
        pollfd p{socket_, POLLIN, 0};
        while (::poll(&p, 1, kReceiveTimeoutMs) > 0) {
            const ssize_t n = ::recv(socket_, packet, sizeof packet, 0);
            if (n > 1 && (packet[1] & 0x80)) return true;
        }
        return false;
    }

private:
    int socket_ = -1;
    uint16_t port_ = 0;
};

// Queue to last packet on the wire, left eye, H.264 over RTP; the AMF back-end
// (range 1 = 0) or the NVENC one (1).
void BM_SessionQueueToLastPacket(benchmark::State& state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    const bool nvenc = state.range(1) == 1;
    ScopedAdapterList adapters(
        {nvenc ? make_adapter("NVIDIA GeForce", kVendorNvidia) : make_adapter("AMD Radeon", kVendorAmd)});
    state.SetLabel(nvenc ? "NVENC back-end" : "AMF back-end");
    char folder[] = "/tmp/pipeline_bench.XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    LoopbackReceiver receiver;
    const std::string ini = std::string(folder) + "/HLXPlugin.ini";
    // An IDR only at the start, like the bare encoder below: the comparison is picture for picture.
    std::ofstream(ini) << "[LUMO]\ncodegop=1000000\nportl=" << receiver.port() << "\n";
    FramecastLumo::SetSettingsPathForTest(ini);
    FramecastLumo::ResetInstanceCounterForTest();
    framecast::Destination::Process().ResetForTest();
    framecast::PoseCache::Process().ResetForTest();
    framecast::RtpThread::ResetRetargetForTest();
    framecast::HostSetIp("127.0.0.1");

    Ref<Device> device;
    create_device(nullptr, device.put());
    Ref<DeviceContext> context;
    device->GetImmediateContext(context.put());
    const auto pictures = DrawPictures(size);
    std::vector<Ref<Texture2D>> textures;
    for (const auto& rgba : pictures) {
        TextureDesc desc;
        desc.width = desc.height = size;
        desc.format = PixelFormat::R8G8B8A8_UNORM;
        Ref<Texture2D> texture;
        device->CreateTexture2D(desc, rgba.data(), size * 4, texture.put());
        textures.push_back(texture);
    }
    EncoderInitParams params{};
    params.device = reinterpret_cast<ID3D11Device*>(device.get());
    params.width = params.height = size;
    params.fps = 72;
    params.bitrate = 30'000'000;
    params.maxBitrate = 33'000'000;
    auto session = std::make_unique<FramecastLumo>();
    session->Initialize(&params);
    if (!session->has_backend()) {
        state.SkipWithError("no encoder back-end");
        return;
    }
    uint64_t n = 0;
    PoseRecord pose{};
    FrameConfig cfg{};
    for (auto _ : state) {
        pose.poseTime = static_cast<uint64_t>(plat::now_us());
        framecast::HostSetPoseCache(&pose);
        const auto start = Clock::now();
        session->QueueBuffer(reinterpret_cast<ID3D11Texture2D*>(textures[n++ % kPictures].get()), &cfg);
        if (!receiver.WaitForFrameEnd()) {
            state.SkipWithError("no frame arrived");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    session.reset();
    framecast::RtpSender::ReleaseInstances();
    FramecastLumo::SetSettingsPathForTest("");
    std::remove(ini.c_str());
    ::rmdir(folder);
}

// The same pictures through the bare encoder core: convert, encode, take the packet.
void BM_EncoderCoreAlone(benchmark::State& state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    EncoderConfig config;
    config.codec = VideoCodec::H264;
    config.width = config.height = size;
    config.bitrate = 30'000'000;
    config.max_bitrate = 33'000'000;
    EncoderCore core;
    if (!core.open(config)) {
        state.SkipWithError(core.error().c_str());
        return;
    }
    const auto pictures = DrawPictures(size);
    uint64_t n = 0;
    EncodedPacket packet;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto& rgba = pictures[n % kPictures];
        core.convert(RgbImage{rgba.data(), size * 4, size, size, PixelFormat::R8G8B8A8_UNORM});
        const bool first = n == 0;
        core.send(static_cast<int64_t>(n), first);
        ++n;
        while (!core.receive(&packet)) {
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

}  // namespace

BENCHMARK(BM_SessionQueueToLastPacket)
    ->Args({640, 0})
    ->Args({640, 1})
    ->Args({1920, 0})
    ->Args({1920, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);
BENCHMARK(BM_EncoderCoreAlone)->Arg(640)->Arg(1920)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_MAIN();
