// The encoder session's whole pipeline against its bare encoder: per eye, the
// time from QueueBuffer to the frame's last RTP packet arriving on loopback,
// beside the encoder core's own time to convert and encode the same pictures.
// The ratio of the two is what the session, its output slots, the send thread
// and the RTP sender add. The two run frame by frame in turn in one loop, so a
// loaded machine's drift falls on both alike. Run on one core (taskset) for
// steady figures: otherwise each side may land on a faster or slower core.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
#include "access_unit_assembler.h"
#include "framecast_wire.h"
#include "synthetic_scene.h"
#include "video_decoder.h"

namespace {

using namespace plat::gpu;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kPictures = 8;
constexpr int kReceiveTimeoutMs = 2000;
// Frames a loopback benchmark streams before it measures.
constexpr uint32_t kWarmUpFrames = 2 * kPictures;

enum class Content { kScene, kNoisyScene };

// Pictures drawn once, before timing: the demo's scene, or the scene under
// grain that changes every picture, which keeps the encoder at its rate cap
// the way camera-like content does.
std::vector<std::vector<uint8_t>> DrawPictures(uint32_t size, Content content) {
    std::vector<std::vector<uint8_t>> pictures;
    uint32_t seed = 12345;
    for (uint32_t n = 0; n < kPictures; ++n) {
        std::vector<uint8_t> rgba(size_t{size} * size * 4);
        demo::DrawEye(rgba.data(), size * 4, size, size, n * 9, 0);
        if (content == Content::kNoisyScene)
            for (auto& byte : rgba) {
                seed = seed * 1664525u + 1013904223u;
                byte = static_cast<uint8_t>(std::clamp(int{byte} + static_cast<int>(seed >> 27) - 16, 0, 255));
            }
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
    int fd() const { return socket_; }
    // Waits for a packet with the marker bit: the last one of a frame.
    bool WaitForFrameEnd() {
        uint8_t packet[2048];
        pollfd p{socket_, POLLIN, 0};
        while (::poll(&p, 1, kReceiveTimeoutMs) > 0) {
            const ssize_t n = ::recv(socket_, packet, sizeof packet, 0);
            if (n > 0) bytes_ += static_cast<uint64_t>(n);
            if (n > 1 && (packet[1] & 0x80)) return true;
        }
        return false;
    }
    uint64_t bytes() const { return bytes_; }
    // Hands every packet to onPacket until one with the marker bit has come.
    template <typename OnPacket>
    bool ReceiveFrame(OnPacket&& onPacket) {
        uint8_t packet[2048];
        pollfd p{socket_, POLLIN, 0};
        while (::poll(&p, 1, kReceiveTimeoutMs) > 0) {
            const ssize_t n = ::recv(socket_, packet, sizeof packet, 0);
            if (n <= 0) continue;
            onPacket(packet, static_cast<size_t>(n));
            if (n > 1 && (packet[1] & 0x80)) return true;
        }
        return false;
    }

private:
    int socket_ = -1;
    uint16_t port_ = 0;
    uint64_t bytes_ = 0;
};

// The plug-in's process-wide state as at load, with the settings file given, so the sessions
// a benchmark makes count their eyes from the left and send to loopback.
void StartSessionsFresh(const std::string& ini) {
    FramecastLumo::SetSettingsPathForTest(ini);
    FramecastLumo::ResetInstanceCounterForTest();
    framecast::Destination::Process().ResetForTest();
    framecast::PoseCache::Process().ResetForTest();
    framecast::RtpThread::ResetRetargetForTest();
    framecast::HostSetIp("127.0.0.1");
}

// An RGBA texture holding the picture.
Ref<Texture2D> MakeRgbaTexture(Device& device, const std::vector<uint8_t>& rgba, uint32_t size) {
    TextureDesc desc;
    desc.width = desc.height = size;
    desc.format = PixelFormat::R8G8B8A8_UNORM;
    Ref<Texture2D> texture;
    device.CreateTexture2D(desc, rgba.data(), size * 4, texture.put());
    return texture;
}

// One session (left eye, H.264 over RTP to a loopback port) on the AMF-shaped
// back-end or the NVENC-shaped one, with what it needs around it.
class SessionUnderTest {
public:
    // keyFramesAsShipped: the session's own GOP rule; otherwise an IDR only at the start.
    SessionUnderTest(uint32_t size, bool nvenc, bool keyFramesAsShipped = false)
        : adapters_({nvenc ? make_adapter("NVIDIA GeForce", kVendorNvidia) : make_adapter("AMD Radeon", kVendorAmd)}) {
        if (::mkdtemp(folder_) == nullptr) return;
        ini_ = std::string(folder_) + "/HLXPlugin.ini";
        // Without the session's GOP rule an IDR comes only at the start, like the bare encoder: picture for picture.
        std::ofstream(ini_) << "[LUMO]\n"
                            << (keyFramesAsShipped ? "" : "codegop=1000000\n") << "portl=" << receiver_.port() << "\n";
        StartSessionsFresh(ini_);
        create_device(nullptr, device_.put());
        EncoderInitParams params{};
        params.device = reinterpret_cast<ID3D11Device*>(device_.get());
        params.width = params.height = size;
        params.fps = 72;
        params.bitrate = kBitrate;
        params.maxBitrate = kMaxBitrate;
        session_ = std::make_unique<FramecastLumo>();
        session_->Initialize(&params);
    }
    ~SessionUnderTest() {
        session_.reset();
        framecast::RtpSender::ReleaseInstances();
        FramecastLumo::SetSettingsPathForTest("");
        if (!ini_.empty()) std::remove(ini_.c_str());
        ::rmdir(folder_);
    }
    bool ready() const { return session_ && session_->has_backend(); }
    Ref<Texture2D> MakeTexture(const std::vector<uint8_t>& rgba, uint32_t size) {
        return MakeRgbaTexture(*device_, rgba, size);
    }
    // QueueBuffer to the frame's last packet on the wire.
    bool EncodeAndSend(Texture2D* texture) {
        pose_.poseTime = static_cast<uint64_t>(plat::now_us());
        framecast::HostSetPoseCache(&pose_);
        session_->QueueBuffer(reinterpret_cast<ID3D11Texture2D*>(texture), &frameConfig_);
        return receiver_.WaitForFrameEnd();
    }
    uint64_t bytes_received() const { return receiver_.bytes(); }
    // Queues a picture whose pose was taken at poseTimeUs, and returns at once.
    void Queue(Texture2D* texture, int64_t poseTimeUs) {
        pose_.poseTime = static_cast<uint64_t>(poseTimeUs);
        framecast::HostSetPoseCache(&pose_);
        session_->QueueBuffer(reinterpret_cast<ID3D11Texture2D*>(texture), &frameConfig_);
    }
    LoopbackReceiver& receiver() { return receiver_; }

    static constexpr uint32_t kBitrate = 30'000'000;
    static constexpr uint32_t kMaxBitrate = 33'000'000;

private:
    ScopedAdapterList adapters_;
    char folder_[32] = "/tmp/pipeline_bench.XXXXXX";
    std::string ini_;
    LoopbackReceiver receiver_;
    Ref<Device> device_;
    std::unique_ptr<FramecastLumo> session_;
    PoseRecord pose_{};
    FrameConfig frameConfig_{};
};

// The same pictures through the bare encoder core: convert, encode, take the packet.
class BareCore {
public:
    // The stream the back-end asks its encoder for: the AMF-shaped one declares
    // Main profile, level 4.2 and CABAC, the NVENC-shaped one the host's level
    // 5.1, entropy coding left to the encoder. (CABAC alone costs the software
    // encoder a third more on noisy content, which is no cost of the pipeline.)
    BareCore(uint32_t size, bool nvenc) : size_(size) {
        EncoderConfig config;
        config.codec = VideoCodec::H264;
        if (nvenc) {
            config.level_idc = 51;
        } else {
            config.profile_idc = 77;
            config.level_idc = 42;
            config.cabac = 1;
        }
        config.width = config.height = size;
        config.bitrate = SessionUnderTest::kBitrate;
        config.max_bitrate = SessionUnderTest::kMaxBitrate;
        open_ = core_.open(config);
    }
    bool ready() const { return open_; }
    const std::string& error() const { return core_.error(); }
    // An IDR at the start, and where asked (to match a stream's key frames).
    void Encode(const std::vector<uint8_t>& rgba, bool idr = false) {
        core_.convert(RgbImage{rgba.data(), size_ * 4, size_, size_, PixelFormat::R8G8B8A8_UNORM});
        core_.send(static_cast<int64_t>(frames_), frames_ == 0 || idr);
        ++frames_;
        while (!core_.receive(&packet_)) {
        }
        bytes_ += packet_.size;
    }
    uint64_t bytes() const { return bytes_; }

private:
    uint32_t size_;
    EncoderCore core_;
    bool open_ = false;
    uint64_t frames_ = 0;
    uint64_t bytes_ = 0;
    EncodedPacket packet_;
};

// Sleeps until the next tick of the period that has not passed yet.
void SleepToNextTick(Clock::time_point& tick, Clock::duration period) {
    do tick += period;
    while (tick < Clock::now());
    std::this_thread::sleep_until(tick);
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

// Ranges: picture size, back-end (0 AMF-shaped, 1 NVENC-shaped), content (0
// scene, 1 noisy scene). Each iteration encodes one picture through the
// session and the same picture through the bare core, taking turns at going
// first; the iteration time is the session's.
void BM_PipelineBesideCore(benchmark::State& state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    const bool nvenc = state.range(1) == 1;
    const auto content = state.range(2) == 1 ? Content::kNoisyScene : Content::kScene;
    state.SetLabel(std::string(nvenc ? "NVENC back-end" : "AMF back-end") +
                   (content == Content::kNoisyScene ? ", noisy scene" : ", scene"));
    SessionUnderTest session(size, nvenc);
    if (!session.ready()) return state.SkipWithError("no encoder back-end");
    BareCore core(size, nvenc);
    if (!core.ready()) return state.SkipWithError(core.error().c_str());
    const auto pictures = DrawPictures(size, content);
    std::vector<Ref<Texture2D>> textures;
    for (const auto& rgba : pictures) textures.push_back(session.MakeTexture(rgba, size));

    double sessionSeconds = 0;
    double coreSeconds = 0;
    // Per frame, the session's time over the bare core's on the same picture:
    // its median is blind to the odd preempted frame on either side.
    std::vector<double> frameRatios;
    uint64_t n = 0;
    for (auto _ : state) {
        const size_t picture = n % kPictures;
        double sessionTime = 0;
        auto runSession = [&] {
            const auto start = Clock::now();
            const bool arrived = session.EncodeAndSend(textures[picture].get());
            sessionTime = std::chrono::duration<double>(Clock::now() - start).count();
            return arrived;
        };
        double coreTime = 0;
        auto runCore = [&] {
            const auto start = Clock::now();
            core.Encode(pictures[picture]);
            coreTime = std::chrono::duration<double>(Clock::now() - start).count();
        };
        bool arrived;
        if (n % 2 == 0) {
            arrived = runSession();
            runCore();
        } else {
            runCore();
            arrived = runSession();
        }
        if (!arrived) {
            state.SkipWithError("no frame arrived");
            break;
        }
        sessionSeconds += sessionTime;
        coreSeconds += coreTime;
        frameRatios.push_back(sessionTime / coreTime);
        state.SetIterationTime(sessionTime);
        ++n;
    }
    if (n == 0) return;
    const double frames = static_cast<double>(n);
    state.counters["session_ms"] = sessionSeconds / frames * 1e3;
    state.counters["core_ms"] = coreSeconds / frames * 1e3;
    state.counters["session/core"] = sessionSeconds / coreSeconds;
    state.counters["median_frame_ratio"] = Percentile(frameRatios, 0.5);
    state.counters["core_Mbit/s"] = static_cast<double>(core.bytes()) * 8 * 72 / frames / 1e6;
    state.counters["wire_Mbit/s"] = static_cast<double>(session.bytes_received()) * 8 * 72 / frames / 1e6;
}

// The headset's view on loopback at 1024x1024 and 72 Hz, pictures drawn
// beforehand: from the pose time (the tick the picture is queued at) to the
// picture out of a decoder, beside what encoding and decoding it take on their
// own (the same picture through the bare core, the decode timed alone). One eye;
// range 0 the back-end (0 AMF-shaped, 1 NVENC-shaped). One iteration is one frame.
void BM_LoopbackEndToEnd(benchmark::State& state) {
    constexpr uint32_t kSize = 1024;
    constexpr auto kFrameInterval = std::chrono::microseconds(1'000'000 / 72);
    const bool nvenc = state.range(0) == 1;
    state.SetLabel(nvenc ? "NVENC back-end" : "AMF back-end");
    SessionUnderTest session(kSize, nvenc, true);
    if (!session.ready()) return state.SkipWithError("no encoder back-end");
    BareCore core(kSize, nvenc);
    if (!core.ready()) return state.SkipWithError(core.error().c_str());
    const auto pictures = DrawPictures(kSize, Content::kScene);
    std::vector<Ref<Texture2D>> textures;
    for (const auto& rgba : pictures) textures.push_back(session.MakeTexture(rgba, kSize));
    headset::AccessUnitAssembler assembler;
    headset::VideoDecoder decoder;
    std::vector<double> poseToDecoded, encodePlusDecode;
    uint64_t n = 0;
    auto tick = Clock::now();
    for (auto _ : state) {
        SleepToNextTick(tick, kFrameInterval);
        const size_t picture = n++ % kPictures;
        const int64_t poseTimeUs = plat::now_us();
        const auto start = Clock::now();
        session.Queue(textures[picture].get(), poseTimeUs);
        double decodeSeconds = 0;
        bool decoded = false;
        bool key = false;
        const bool arrived = session.receiver().ReceiveFrame([&](const uint8_t* data, size_t size) {
            const auto packet = headset::ParseRtpPacket(data, size);
            if (!packet) return;
            if (const headset::AccessUnit* unit = assembler.Add(*packet)) {
                key = unit->key;
                const auto decodeStart = Clock::now();
                decoded = decoder.Decode(unit->data, unit->size, unit->hevc).pictures > 0;
                decodeSeconds = std::chrono::duration<double>(Clock::now() - decodeStart).count();
            }
        });
        const double endToEnd = std::chrono::duration<double>(Clock::now() - start).count();
        if (!arrived || !decoded) {
            state.SkipWithError("a frame did not arrive whole or did not decode");
            break;
        }
        state.PauseTiming();
        const auto encodeStart = Clock::now();
        // The same kind of picture as the session's: its GOP rule makes every fifth one an IDR.
        core.Encode(pictures[picture], key);
        const double encodeSeconds = std::chrono::duration<double>(Clock::now() - encodeStart).count();
        state.ResumeTiming();
        poseToDecoded.push_back(endToEnd * 1e3);
        encodePlusDecode.push_back((encodeSeconds + decodeSeconds) * 1e3);
    }
    state.counters["pose_to_decoded_p50_ms"] = Percentile(poseToDecoded, 0.50);
    state.counters["pose_to_decoded_p99_ms"] = Percentile(poseToDecoded, 0.99);
    state.counters["encode_decode_p50_ms"] = Percentile(encodePlusDecode, 0.50);
    state.counters["encode_decode_p99_ms"] = Percentile(encodePlusDecode, 0.99);
}

// Both eyes' sessions of one back-end, left and right, each sending to its own loopback port.
class TwoEyeSessions {
public:
    explicit TwoEyeSessions(uint32_t size, bool nvenc)
        : adapters_({nvenc ? make_adapter("NVIDIA GeForce", kVendorNvidia) : make_adapter("AMD Radeon", kVendorAmd)}) {
        if (::mkdtemp(folder_) == nullptr) return;
        ini_ = std::string(folder_) + "/HLXPlugin.ini";
        std::ofstream(ini_) << "[LUMO]\nportl=" << receivers_[0].port() << "\nportr=" << receivers_[1].port() << "\n";
        StartSessionsFresh(ini_);
        create_device(nullptr, device_.put());
        for (uint32_t eye = 0; eye < 2; ++eye) {
            EncoderInitParams params{};
            params.device = reinterpret_cast<ID3D11Device*>(device_.get());
            params.width = params.height = size;
            params.fps = 72;
            params.bitrate = SessionUnderTest::kBitrate;
            params.maxBitrate = SessionUnderTest::kMaxBitrate;
            params.eyeIndex = eye;
            sessions_[eye] = std::make_unique<FramecastLumo>();
            sessions_[eye]->Initialize(&params);
        }
    }
    ~TwoEyeSessions() {
        for (auto& s : sessions_) s.reset();
        framecast::RtpSender::ReleaseInstances();
        FramecastLumo::SetSettingsPathForTest("");
        if (!ini_.empty()) std::remove(ini_.c_str());
        ::rmdir(folder_);
    }
    bool ready() const { return sessions_[0]->has_backend() && sessions_[1]->has_backend(); }
    Ref<Texture2D> MakeTexture(const std::vector<uint8_t>& rgba, uint32_t size) {
        return MakeRgbaTexture(*device_, rgba, size);
    }
    // Queues both eyes' pictures of a frame whose pose was taken at poseTimeUs.
    void Queue(Texture2D* left, Texture2D* right, int64_t poseTimeUs) {
        pose_.poseTime = static_cast<uint64_t>(poseTimeUs);
        framecast::HostSetPoseCache(&pose_);
        sessions_[0]->QueueBuffer(reinterpret_cast<ID3D11Texture2D*>(left), &frameConfig_);
        sessions_[1]->QueueBuffer(reinterpret_cast<ID3D11Texture2D*>(right), &frameConfig_);
    }
    LoopbackReceiver& receiver(int eye) { return receivers_[eye]; }

private:
    ScopedAdapterList adapters_;
    char folder_[32] = "/tmp/pipeline_bench.XXXXXX";
    std::string ini_;
    LoopbackReceiver receivers_[2];
    Ref<Device> device_;
    std::unique_ptr<FramecastLumo> sessions_[2];
    PoseRecord pose_{};
    FrameConfig frameConfig_{};
};

// Runs a job on a thread of its own, once per Run(), so that the two eyes' work
// goes side by side; Wait() returns once the job has ended.
class JobThread {
public:
    explicit JobThread(std::function<void()> job) : job_(std::move(job)), thread_([this] { Main(); }) {}
    ~JobThread() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void Run() {
        {
            std::lock_guard lock(mutex_);
            pending_ = true;
        }
        changed_.notify_all();
    }
    void Wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !pending_; });
    }

private:
    void Main() {
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [&] { return stop_ || pending_; });
            if (stop_) return;
            lock.unlock();
            job_();
            lock.lock();
            pending_ = false;
            changed_.notify_all();
        }
    }

    std::function<void()> job_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool pending_ = false;
    bool stop_ = false;
    std::thread thread_;  // last: starts once the rest is built
};

// Where one eye's frame spent its time, from the pose.
struct EyeTimes {
    double firstPacket = 0;  // the encode and the hand-offs before the send
    double lastPacket = 0;   // then the send of every packet
    double decoded = 0;      // then the decode
    double decodeAlone = 0;
    uint64_t bytes = 0;  // the frame's RTP packets
    bool key = false;
    bool decodedWhole = false;  // false: lost, damaged or not decodable
};

// One eye of the headset: its own socket, access-unit assembler and decoder on a
// thread of its own, as a headset gives each eye's stream a decoder of its own.
// Per frame: Expect() before the frame is queued, then Wait() for its times.
class HeadsetEye {
public:
    explicit HeadsetEye(LoopbackReceiver& receiver) : receiver_(receiver) {}
    void Expect(Clock::time_point start) {
        start_ = start;
        thread_.Run();
    }
    EyeTimes Wait() {
        thread_.Wait();
        return times_;
    }

private:
    // Until the packet with the marker bit: the frame's end, whole or not.
    void ReceiveFrame() {
        auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - start_).count(); };
        EyeTimes& e = times_;
        e = EyeTimes{};
        bool ended = false;
        uint8_t packet[2048];
        pollfd p{receiver_.fd(), POLLIN, 0};
        while (!ended && ::poll(&p, 1, kReceiveTimeoutMs) > 0) {
            ssize_t size;
            while (!ended && (size = ::recv(p.fd, packet, sizeof packet, MSG_DONTWAIT)) > 0) {
                if (e.firstPacket == 0) e.firstPacket = since();
                e.bytes += static_cast<uint64_t>(size);
                ended = size > 1 && (packet[1] & 0x80);
                if (ended) e.lastPacket = since();
                const auto parsed = headset::ParseRtpPacket(packet, static_cast<size_t>(size));
                const headset::AccessUnit* unit = parsed ? assembler_.Add(*parsed) : nullptr;
                if (!unit) continue;
                e.key = unit->key;
                const auto decodeStart = Clock::now();
                e.decodedWhole = decoder_.Decode(unit->data, unit->size, unit->hevc).pictures > 0;
                e.decodeAlone = std::chrono::duration<double, std::milli>(Clock::now() - decodeStart).count();
                e.decoded = since();
            }
        }
    }

    LoopbackReceiver& receiver_;
    headset::AccessUnitAssembler assembler_;
    headset::VideoDecoder decoder_;
    Clock::time_point start_;
    EyeTimes times_;
    JobThread thread_{[this] { ReceiveFrame(); }};
};

// One eye's bare core on a thread of its own, so that both eyes encode at once as
// the two sessions' encoders do: the time from a common start to the eye's packet.
class BareEye {
public:
    BareEye(uint32_t size, bool nvenc) : core_(size, nvenc) {}
    const BareCore& core() const { return core_; }
    void Encode(Clock::time_point start, const std::vector<uint8_t>* rgba, bool idr) {
        start_ = start;
        rgba_ = rgba;
        idr_ = idr;
        thread_.Run();
    }
    double Wait() {
        thread_.Wait();
        return encodeMs_;
    }

private:
    BareCore core_;
    Clock::time_point start_;
    const std::vector<uint8_t>* rgba_ = nullptr;
    bool idr_ = false;
    double encodeMs_ = 0;
    JobThread thread_{[this] {
        core_.Encode(*rgba_, idr_);
        encodeMs_ = std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
    }};
};

// The headset's view of both eyes on loopback at 72 Hz, pictures drawn beforehand and the
// pose taken at each tick, as the system runs: per frame the later eye's pose-to-decoded
// time, split into encode (pose to first packet), send (first to last packet) and decode.
// Each eye has a decoder thread of its own, as on a headset. Beside it the bare cores,
// each eye's picture through a core of its own plus that eye's decode, the slower eye
// making the frame's time: both eyes encoding at once, each on its own thread, as the
// two sessions' encoders run (bare_encode_decode, the ratio's measure), and each eye
// alone, one after the other (bare_alone: as if two encoders running at once did not
// slow each other, which on a shared machine they do). Key frames are reported apart,
// as they make the tail. Range 0: the back-end (0 AMF-shaped, 1 NVENC-shaped). One
// iteration is one frame, after two rounds of the pictures not measured.
void BM_TwoEyeLoopbackEndToEnd(benchmark::State& state) {
    constexpr uint32_t kSize = 1024;
    constexpr auto kFrameInterval = std::chrono::microseconds(1'000'000 / 72);
    const bool nvenc = state.range(0) == 1;
    state.SetLabel(nvenc ? "NVENC back-end, two eyes" : "AMF back-end, two eyes");
    TwoEyeSessions sessions(kSize, nvenc);
    if (!sessions.ready()) return state.SkipWithError("no encoder back-end");
    BareEye bareEyes[2] = {BareEye(kSize, nvenc), BareEye(kSize, nvenc)};
    BareCore aloneCores[2] = {BareCore(kSize, nvenc), BareCore(kSize, nvenc)};
    const BareCore* allCores[] = {&bareEyes[0].core(), &bareEyes[1].core(), &aloneCores[0], &aloneCores[1]};
    for (const BareCore* core : allCores)
        if (!core->ready()) return state.SkipWithError(core->error().c_str());
    std::vector<std::vector<uint8_t>> pictures[2] = {DrawPictures(kSize, Content::kScene), {}};
    std::vector<Ref<Texture2D>> textures[2];
    for (uint32_t n = 0; n < kPictures; ++n) {
        std::vector<uint8_t> right(size_t{kSize} * kSize * 4);
        demo::DrawEye(right.data(), kSize * 4, kSize, kSize, n * 9, 1);
        pictures[1].push_back(std::move(right));
        for (int eye = 0; eye < 2; ++eye) textures[eye].push_back(sessions.MakeTexture(pictures[eye][n], kSize));
    }
    HeadsetEye headsetEyes[2] = {HeadsetEye(sessions.receiver(0)), HeadsetEye(sessions.receiver(1))};
    std::vector<double> poseToDecoded, keyPoseToDecoded, encodeSplit, sendSplit, decodeSplit, bare, bareAlone, keyBytes;
    uint64_t n = 0, undecoded = 0;
    auto tick = Clock::now();
    // One frame at the next tick through the sessions, then through the bare cores;
    // false when a frame did not come at all.
    auto frame = [&](bool record) {
        SleepToNextTick(tick, kFrameInterval);
        const size_t picture = n++ % kPictures;
        const auto start = Clock::now();
        for (auto& eye : headsetEyes) eye.Expect(start);
        sessions.Queue(textures[0][picture].get(), textures[1][picture].get(), plat::now_us());
        const EyeTimes eyes[2] = {headsetEyes[0].Wait(), headsetEyes[1].Wait()};
        if (eyes[0].firstPacket == 0 || eyes[1].firstPacket == 0) return false;
        if (record) state.PauseTiming();
        // The same pictures, with IDRs where the sessions' streams had them.
        const auto bareStart = Clock::now();
        for (int eye = 0; eye < 2; ++eye) bareEyes[eye].Encode(bareStart, &pictures[eye][picture], eyes[eye].key);
        double bareFrame = 0, aloneFrame = 0;
        for (int eye = 0; eye < 2; ++eye) bareFrame = std::max(bareFrame, bareEyes[eye].Wait() + eyes[eye].decodeAlone);
        for (int eye = 0; eye < 2; ++eye) {
            const auto encodeStart = Clock::now();
            aloneCores[eye].Encode(pictures[eye][picture], eyes[eye].key);
            const double encode = std::chrono::duration<double, std::milli>(Clock::now() - encodeStart).count();
            aloneFrame = std::max(aloneFrame, encode + eyes[eye].decodeAlone);
        }
        if (!record) return true;
        state.ResumeTiming();
        undecoded += !eyes[0].decodedWhole + !eyes[1].decodedWhole;
        for (const EyeTimes& eye : eyes)
            if (eye.key) keyBytes.push_back(static_cast<double>(eye.bytes));
        const EyeTimes& later = eyes[0].decoded >= eyes[1].decoded ? eyes[0] : eyes[1];
        poseToDecoded.push_back(later.decoded);
        if (eyes[0].key || eyes[1].key) keyPoseToDecoded.push_back(later.decoded);
        encodeSplit.push_back(later.firstPacket);
        sendSplit.push_back(later.lastPacket - later.firstPacket);
        decodeSplit.push_back(later.decoded - later.lastPacket);
        bare.push_back(bareFrame);
        bareAlone.push_back(aloneFrame);
        return true;
    };
    // The first frames pay for what the encoders, decoders and buffers set up on
    // first use; with 720 frames their two or three would make up half the p99.
    for (uint32_t warmUp = 0; warmUp < kWarmUpFrames; ++warmUp)
        if (!frame(false)) return state.SkipWithError("no packet of a frame arrived");
    for (auto _ : state) {
        if (!frame(true)) {
            state.SkipWithError("no packet of a frame arrived");
            break;
        }
    }
    const double p99 = Percentile(poseToDecoded, 0.99);
    state.counters["pose_to_decoded_p50_ms"] = Percentile(poseToDecoded, 0.50);
    state.counters["pose_to_decoded_p99_ms"] = p99;
    state.counters["key_pose_to_decoded_p99_ms"] = Percentile(keyPoseToDecoded, 0.99);
    state.counters["to_first_packet_p99_ms"] = Percentile(encodeSplit, 0.99);
    state.counters["send_p99_ms"] = Percentile(sendSplit, 0.99);
    state.counters["decode_p99_ms"] = Percentile(decodeSplit, 0.99);
    state.counters["bare_encode_decode_p99_ms"] = Percentile(bare, 0.99);
    state.counters["p99/bare_p99"] = p99 / Percentile(bare, 0.99);
    state.counters["bare_alone_p99_ms"] = Percentile(bareAlone, 0.99);
    state.counters["p99/bare_alone_p99"] = p99 / Percentile(bareAlone, 0.99);
    state.counters["key_frame_kB_p50"] = Percentile(keyBytes, 0.50) / 1e3;
    state.counters["undecoded"] = static_cast<double>(undecoded);
}

}  // namespace

BENCHMARK(BM_LoopbackEndToEnd)->ArgName("nvenc")->Arg(0)->Arg(1)->Iterations(720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoEyeLoopbackEndToEnd)->ArgName("nvenc")->Arg(0)->Arg(1)->Iterations(720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PipelineBesideCore)
    ->ArgNames({"size", "nvenc", "noise"})
    ->ArgsProduct({{640, 1920}, {0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(5);
BENCHMARK_MAIN();
