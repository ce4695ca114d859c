/*
 * Gives the plug-in tests a controllable encoder, a device with textures, a pose sender and probes
 * for ports and threads. PluginFixture ties these together: it writes a settings file, builds the
 * plug-in over it and then submits frames the way a host does, textures first and the queue call
 * after. The encoder controls reach the library instance that the plug-in also loads, so a test
 * can read there what the plug-in did. Work on other threads is observed by polling with WaitFor.
 */
#include "plugin_test_support.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "pose_datagram.h"
#include "process.h"
#include "udp_socket.h"

namespace plugintest {

// If the library does not open, the control pointers stay null, so a test must check Loaded()
// before it uses them. A successful open ends with a reset, which drops what an earlier user of
// the same instance left.
TestEncoder::TestEncoder(const std::string& path) {
    if (!library_.open(path)) return;
    setSwitches_ = library_.function<TestEncoderSetSwitchesFn>("TestEncoderSetSwitches");
    reset_ = library_.function<TestEncoderResetFn>("TestEncoderReset");
    counts_ = library_.function<TestEncoderGetCountsFn>("TestEncoderGetCounts");
    initParams_ = library_.function<TestEncoderGetInitParamsFn>("TestEncoderGetInitParams");
    frame_ = library_.function<TestEncoderGetFrameFn>("TestEncoderGetFrame");
    stream_ = library_.function<TestEncoderGetStreamFn>("TestEncoderGetStream");
    if (setSwitches_) Reset();
}

// Asks for the size with a null buffer first, then fetches the bytes. The size is fixed by the
// first call, so read the stream once the encoder has delivered everything.
std::vector<uint8_t> TestEncoder::Stream(uint32_t eye) {
    std::vector<uint8_t> out(stream_(eye, nullptr, 0));
    stream_(eye, out.data(), out.size());
    return out;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    // The condition is tested before the deadline, so it runs at least once even with a bound of
    // zero. It runs on the calling thread.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

plat::gpu::Ref<plat::gpu::Device> MakeDevice(const plat::gpu::AdapterDesc* adapter) {
    plat::gpu::Device* device = nullptr;
    if (plat::failed(plat::gpu::create_device(adapter, &device))) return nullptr;
    // Creation hands over a reference, and adopt takes it without adding another, so the Ref's
    // release is the last one needed.
    return plat::gpu::Ref<plat::gpu::Device>::adopt(device);
}

plat::gpu::Ref<plat::gpu::Texture2D> MakeTexture(plat::gpu::Device* device, uint32_t width, uint32_t height) {
    plat::gpu::TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = plat::gpu::PixelFormat::R8G8B8A8_UNORM;
    desc.bind_flags = plat::gpu::kBindShaderResource | plat::gpu::kBindRenderTarget;
    plat::gpu::Texture2D* texture = nullptr;
    if (plat::failed(device->CreateTexture2D(desc, &texture))) return nullptr;
    return plat::gpu::Ref<plat::gpu::Texture2D>::adopt(texture);
}

bool SendPoseDatagram(uint16_t port, const char* from) {
    headset_sim::UdpSocket socket;
    // Port 0 lets the system pick the source port; only the source address matters to the caller.
    if (!socket.Open(from, 0)) return false;
    headset_sim::PoseDatagram d;
    d.timestamp = 1;
    const auto bytes = headset_sim::EncodePoseDatagram(d);
    // True means that the datagram was sent, not that it was received, as UDP confirms nothing.
    return socket.SendTo({"127.0.0.1", port}, bytes.data(), bytes.size());
}

bool UdpPortFree(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // Binding to every address, without address reuse, fails if a socket holds the port on any one
    // of them. A false result can also mean that no socket could be made.
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return free;
}

// Linux lists one entry per thread in this folder. The dot entries are skipped, and 0 is returned
// if the folder cannot be opened.
int ThreadCount() {
    int n = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(dir)) n += e->d_name[0] != '.';
        ::closedir(dir);
    }
    return n;
}

int ThreadBaseline() {
    std::thread([] {}).join();
    return ThreadCount();
}

PluginFixture::PluginFixture(const std::string& extraIni, const std::string& encoderPath, bool realObjects)
    : PluginFixture(extraIni, encoderPath, nullptr, !realObjects) {}

PluginFixture::PluginFixture(const std::string& extraIni, std::unique_ptr<HLX::StreamObjectFactory> factory)
    : PluginFixture(extraIni, TestEncoderPath(), std::move(factory), false) {}

PluginFixture::PluginFixture(const std::string& extraIni, const std::string& encoderPath,
                             std::unique_ptr<HLX::StreamObjectFactory> factory, bool recording)
    : posePort_(testsupport::free_udp_port()), device_(MakeDevice()) {
    // The fixture keeps its own share of the log, so the records can still be read after the
    // plug-in has dropped its stream objects.
    if (recording) factory = std::make_unique<RecordingFactory>(log_);
    std::string ini = extraIni;
    // A test that brings its own section decides the port itself, and PosePort() then does not
    // tell which port the plug-in uses.
    if (ini.find("[poseFeeder]") == std::string::npos)
        ini += "\n[poseFeeder]\nport=" + std::to_string(posePort_) + "\n";
    dir_.write("HLXPlugin.ini", ini);
    HLX::HLXPluginOptions options;
    options.encoderLibraryPath = encoderPath;
    options.settingsPath = dir_.file("HLXPlugin.ini");
    options.factory = std::move(factory);
    plugin_ = std::make_unique<HLX::HLXPlugin>(std::move(options));
}

PluginFixture::~PluginFixture() {
    // Destroys the plug-in while the settings folder, the device and the textures it was given
    // still exist.
    plugin_.reset();
}

plat::HRESULT PluginFixture::Frame(uint32_t width, uint32_t height, bool eyesApart) {
    // Textures are reused while the size matches. Ones set through SetEyeTextures are replaced too
    // if their size differs from the frame's.
    for (auto& t : textures_)
        if (!t || t->desc().width != width || t->desc().height != height) t = MakeTexture(device_.get(), width, height);
    // Both eyes carry the same pose. Pose() counts its stamp up from 1, so it is not refused as
    // unstamped.
    const PoseRecord pose = Pose();
    const plat::HRESULT left =
        plugin_->SetTexture(1, reinterpret_cast<ID3D11Texture2D*>(textures_[0].get()), width, height, &pose);
    // The right eye and the queue call follow even when the left eye was refused, and their
    // results are not reported.
    plugin_->SetTexture(2, reinterpret_cast<ID3D11Texture2D*>(textures_[1].get()), width, height, &pose);
    if (depthTexture_) plugin_->SetDepthTexture(1, reinterpret_cast<ID3D11Texture2D*>(depthTexture_));
    if (eyesApart) {
        plugin_->ProcessTextureExport(1);
        plugin_->ProcessTextureExport(2);
    } else {
        plugin_->ProcessTextureExport(0);
    }
    return left;
}

bool PluginFixture::MakeHeadsetKnown(const char* from) {
    // The receiver thread may not be reading yet; the datagram waits in the socket's queue.
    if (!SendPoseDatagram(plugin_->PoseReceiver() ? plugin_->PoseReceiver()->Port() : posePort_, from)) return false;
    // Asks for the receiver again on each poll and checks it for null, since the plug-in owns it
    // and can replace it.
    return WaitFor([this] { return plugin_->PoseReceiver() && plugin_->PoseReceiver()->HasHeadsetAddress(); });
}

}  // namespace plugintest
