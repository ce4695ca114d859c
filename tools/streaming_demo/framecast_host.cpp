/*
 * Loads the plug-in from a private copy, feeds it synthetic stereo frames and records the pose of
 * each for later checking. The order is Load, Start, SetIp, then QueueFrame once per frame,
 * because Start and the later calls go through function pointers that Load resolves. The frame
 * counter ties the parts together: it selects the pose and picture, numbers the queued buffers and
 * matches the pose's index in the book. Teardown runs the other way, sessions before library.
 */
#include "framecast_host.h"

#include <filesystem>
#include <fstream>

#include "plat/clock.h"
#include "synthetic_scene.h"

namespace demo {

using namespace plat::gpu;
using plat::failed;

// Written for a single adding thread with concurrent readers: the entry is filled first, then the
// release store of the count publishes it. Once all 65536 entries are used, further poses are
// dropped, which at 72 fps is after about 910 seconds.
void PoseBook::Add(const headset::ExpectedPose& pose) {
    const uint64_t n = count_.load(std::memory_order_relaxed);
    if (n >= entries_.size()) return;
    entries_[n] = pose;
    count_.store(n + 1, std::memory_order_release);
}

bool PoseBook::Lookup(uint64_t sequence, headset::ExpectedPose* out) const {
    // The acquire load pairs with the release in Add, so an entry below the count is completely
    // written. With three poses added, sequences 0 to 2 succeed and 3 returns false.
    if (sequence >= count_.load(std::memory_order_acquire)) return false;
    *out = entries_[sequence];
    return true;
}

FramecastHost::FramecastHost() : poses_(std::make_shared<PoseBook>()) {}

FramecastHost::~FramecastHost() {
    Stop();
    Unload();
}

bool FramecastHost::Load(const std::string& library, const std::string& folder, const std::string& iniText,
                         std::string* error) {
    std::error_code ec;
    const std::string copy = folder + "/Framecast.so";
    std::filesystem::copy_file(library, copy, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        *error = "cannot copy " + library + ": " + ec.message();
        return false;
    }
    // Written before the open, so the settings are already in place when the library's own code
    // first runs.
    std::ofstream(folder + "/HLXPlugin.ini") << iniText;
    if (!library_.open(copy)) {
        *error = library_.error();
        return false;
    }
    // These pointers lead into the loaded library and are valid only until Unload closes it.
    auto version = library_.function<GetIFramecastVersionFn>("GetIFramecastVersion");
    createLumo_ = library_.function<CreateFramecastFn>("CreateFramecastLumo");
    setIp_ = library_.function<SetIpFn>("SetIp");
    setPoseCache_ = library_.function<SetPoseCacheFn>("SetPoseCache");
    setPoseDepth_ = library_.function<SetPoseDepthFn>("SetPoseDepth");
    if (!version || !createLumo_ || !setIp_ || !setPoseCache_ || !setPoseDepth_) {
        *error = "an export is missing: " + library_.error();
        return false;
    }
    if (version() != HLX::kIFramecastVersion) {
        *error = "unexpected interface version";
        return false;
    }
    return true;
}

bool FramecastHost::Start(const HostOptions& options, std::string* error) {
    options_ = options;
    if (failed(create_device(nullptr, device_.put()))) {
        *error = "no graphics device";
        return false;
    }
    device_->GetImmediateContext(context_.put());
    for (int eye = 0; eye < 2; ++eye) {
        TextureDesc desc;
        desc.width = options.width;
        desc.height = options.height;
        desc.format = PixelFormat::R8G8B8A8_UNORM;
        desc.usage = Usage::Dynamic;
        desc.cpu_access = kCpuAccessWrite;
        // Each eye has two textures: a dynamic one the CPU writes, and a default-usage one the GPU
        // can render to and sample, which the session receives.
        TextureDesc target = desc;
        target.usage = Usage::Default;
        target.cpu_access = 0;
        target.bind_flags = kBindRenderTarget | kBindShaderResource;
        if (failed(device_->CreateTexture2D(desc, upload_[eye].put())) ||
            failed(device_->CreateTexture2D(target, target_[eye].put()))) {
            *error = "cannot create the eye textures";
            return false;
        }
    }
    EncoderInitParams params{};
    params.device = reinterpret_cast<ID3D11Device*>(device_.get());
    params.width = options.width;
    params.height = options.height;
    params.fps = options.fps;
    params.bitrate = options.bitrate;
    params.maxBitrate = options.bitrate * 2;
    params.level = 51;
    params.maxPQP = 51;
    // Left first: the session initialised first is the left eye.
    for (int eye = 0; eye < 2; ++eye) {
        params.eyeIndex = static_cast<uint32_t>(eye);
        sessions_[eye] = createLumo_();
        // A session whose Initialize fails stays in the array, so Stop still deletes it along with
        // any made before it.
        if (sessions_[eye] == nullptr || sessions_[eye]->Initialize(&params) != 0) {
            *error = "session could not be created";
            return false;
        }
    }
    return true;
}

void FramecastHost::SetIp(const char* address) {
    setIp_(address);
}

void FramecastHost::Render(int eye) {
    MappedSubresource mapped;
    // If mapping fails, the target keeps its previous contents and QueueFrame still queues it.
    if (failed(context_->Map(upload_[eye].get(), 0, MapType::WriteDiscard, 0, &mapped))) return;
    // Rows are spaced by row_pitch, which can be larger than width times four bytes.
    DrawEye(static_cast<uint8_t*>(mapped.data), mapped.row_pitch, options_.width, options_.height, frames_,
            static_cast<uint32_t>(eye));
    context_->Unmap(upload_[eye].get(), 0);
    context_->CopyResource(target_[eye].get(), upload_[eye].get());
}

void FramecastHost::QueueFrame(uint32_t flags) {
    // One clock reading serves as both the pose time and the timestamp of both eyes' buffers.
    const uint64_t poseTime = static_cast<uint64_t>(plat::now_us());
    const PoseRecord pose = SyntheticPose(frames_, poseTime);
    headset::ExpectedPose expected{};
    for (int i = 0; i < 4; ++i) expected.orientation[i] = pose.orientation[i];
    for (int i = 0; i < 3; ++i) expected.position[i] = pose.position[i];
    expected.depth = SyntheticDepth(frames_);
    expected.poseTimeUs = poseTime;
    // Recorded before either eye is queued, so the receiving side can find the pose however soon
    // the picture arrives.
    poses_->Add(expected);
    setPoseCache_(&pose);
    setPoseDepth_(expected.depth);
    for (int eye = 0; eye < 2; ++eye) {
        if (sessions_[eye] == nullptr) continue;
        Render(eye);
        FrameConfig cfg{};
        cfg.flags = flags;
        cfg.timestamp = poseTime;
        cfg.frameNumber = static_cast<uint32_t>(frames_);
        sessions_[eye]->QueueBuffer(reinterpret_cast<ID3D11Texture2D*>(target_[eye].get()), &cfg);
    }
    // Advanced only after both eyes, so left and right carry the same frame number and share one
    // pose.
    ++frames_;
}

void FramecastHost::Stop() {
    // The loop variable is a reference to the array slot, so clearing it makes a second Stop, such
    // as the one from Unload or the destructor, do nothing.
    for (auto*& session : sessions_) {
        if (session == nullptr) continue;
        session->Flush();
        session->Uninitialize();
        delete session;
        session = nullptr;
    }
}

void FramecastHost::Unload() {
    // The sessions' code lives in the library, so they must be gone before it closes.
    Stop();
    library_.close();
}

headset::PoseLookup FramecastHost::Poses() const {
    // The returned function holds its own share of the book, so lookups keep working after the
    // host is destroyed.
    std::shared_ptr<PoseBook> book = poses_;
    return [book](uint64_t sequence, headset::ExpectedPose* out) { return book->Lookup(sequence, out); };
}

}  // namespace demo
