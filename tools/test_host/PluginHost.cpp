/*
 * Loads a plug-in library, resolves its exports into a table and drives frames through them. The
 * order is Open, Load, any number of RunFrame calls, Unload, Close, because the calls between go
 * through pointers that Open fills and Close clears. The device is made with the host and outlives
 * the library, while the textures are made on demand and kept for reuse between frames.
 */
#include "PluginHost.h"

#include <chrono>

#include "FakeUnity.h"

namespace testhost {

namespace {

// Fn is deduced from the table field, so each export gets the signature declared there. The lookup
// goes by name alone and cannot check that the signature matches.
template <typename Fn>
bool Resolve(plat::DynamicLibrary& library, const char* name, Fn& out) {
    out = library.function<Fn>(name);
    return out != nullptr;
}

// Gives null when creation fails; the host still exists then, and EyeTexture returns null.
plat::gpu::Ref<plat::gpu::Device> MakeDevice() {
    plat::gpu::Device* device = nullptr;
    if (plat::failed(plat::gpu::create_device(nullptr, &device))) return nullptr;
    return plat::gpu::Ref<plat::gpu::Device>::adopt(device);
}

}  // namespace

PluginHost::PluginHost() : device_(MakeDevice()) {}

PluginHost::~PluginHost() {
    Close();
}

bool PluginHost::Open(const std::string& pluginPath) {
    if (!library_.open(pluginPath)) {
        error_ = library_.error();
        return false;
    }
    auto& e = exports_;
    // The chain stops at the first missing name, so the error text below concerns that export.
    const bool all =
        Resolve(library_, "UnityPluginLoad", e.UnityPluginLoad) &&
        Resolve(library_, "UnrealPluginLoad", e.UnrealPluginLoad) &&
        Resolve(library_, "SteamPluginLoad", e.SteamPluginLoad) &&
        Resolve(library_, "UnityPluginUnload", e.UnityPluginUnload) &&
        Resolve(library_, "UnrealPluginUnload", e.UnrealPluginUnload) &&
        Resolve(library_, "SteamPluginUnload", e.SteamPluginUnload) &&
        Resolve(library_, "GetPluginEventCB", e.GetPluginEventCB) &&
        Resolve(library_, "UpdateConfig", e.UpdateConfig) && Resolve(library_, "GetStats", e.GetStats) &&
        Resolve(library_, "SetTexture", e.SetTexture) && Resolve(library_, "SetDepthTexture", e.SetDepthTexture) &&
        Resolve(library_, "ProcessTexture", e.ProcessTexture) && Resolve(library_, "OnPreRender", e.OnPreRender) &&
        Resolve(library_, "OnPostRender", e.OnPostRender) &&
        Resolve(library_, "GetPluginSettings", e.GetPluginSettings) &&
        Resolve(library_, "SetPluginSettings", e.SetPluginSettings) &&
        Resolve(library_, "ProcessAudioFrame", e.ProcessAudioFrame) && Resolve(library_, "GetHMDPose", e.GetHMDPose) &&
        Resolve(library_, "GetControllerPose", e.GetControllerPose) &&
        Resolve(library_, "SetPoseCallback", e.SetPoseCallback) && Resolve(library_, "SendEvent", e.SendEvent);
    if (!all) {
        // The error is copied into the message before the library is closed.
        error_ = "missing export: " + library_.error();
        library_.close();
        return false;
    }
    return true;
}

void PluginHost::Close() {
    // Textures are let go while the plug-in is still loaded.
    for (auto& t : textures_) t = nullptr;
    library_.close();
    // The old pointers lead into unloaded code, so the table goes back to nulls.
    exports_ = PluginExports{};
}

// Needs a successful Open. The kind is remembered so that Unload calls the matching export.
int PluginHost::Load(HostKind kind) {
    kind_ = kind;
    switch (kind) {
        case HostKind::Unity:
            // The device must be in place before the load call, during which the plug-in may
            // already ask the fake engine for it.
            FakeUnity::Instance().SetDevice(device_.get());
            return exports_.UnityPluginLoad(FakeUnity::Instance().Interfaces());
        case HostKind::Unreal:
            return exports_.UnrealPluginLoad(reinterpret_cast<ID3D11Device*>(device_.get()));
        case HostKind::Steam:
            return exports_.SteamPluginLoad(reinterpret_cast<ID3D11Device*>(device_.get()));
    }
    // Reached only for a value that is none of the enumerators.
    return -1;
}

void PluginHost::Unload() {
    switch (kind_) {
        case HostKind::Unity:
            exports_.UnityPluginUnload();
            break;
        case HostKind::Unreal:
            exports_.UnrealPluginUnload();
            break;
        case HostKind::Steam:
            exports_.SteamPluginUnload();
            break;
    }
}

// Cached textures belong to the old device and EyeTexture compares only sizes, so they must be
// dropped or they would be reused. No device event is sent from here.
void PluginHost::ReplaceDevice() {
    for (auto& t : textures_) t = nullptr;
    device_ = MakeDevice();
    FakeUnity::Instance().SetDevice(device_.get());
}

PoseRecord PluginHost::NextPose() {
    PoseRecord pose{};
    // Before Open the export is null and the pose stays zeroed apart from its timestamp.
    if (exports_.GetHMDPose) exports_.GetHMDPose(&pose);
    // A host stamps every frame; the plug-in refuses a frame stamped 0.
    pose.timestamp = frames_ + 1;
    return pose;
}

// Index 0 is left, 1 right and 2 side by side. The cache keeps ownership, so the returned pointer
// holds only until that slot changes size, ReplaceDevice or Close.
plat::gpu::Texture2D* PluginHost::EyeTexture(int index, uint32_t width, uint32_t height) {
    auto& texture = textures_[index];
    if (texture && texture->desc().width == width && texture->desc().height == height) return texture.get();
    plat::gpu::TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = plat::gpu::PixelFormat::R8G8B8A8_UNORM;
    desc.bind_flags = plat::gpu::kBindShaderResource | plat::gpu::kBindRenderTarget;
    plat::gpu::Texture2D* created = nullptr;
    if (!device_ || plat::failed(device_->CreateTexture2D(desc, &created))) return nullptr;
    texture = plat::gpu::Ref<plat::gpu::Texture2D>::adopt(created);
    return created;
}

// Both eyes get the same pose. The frame count rises even when the plug-in refuses a texture, so
// the next frame still has a new timestamp.
FrameResult PluginHost::RunFrame(uint32_t width, uint32_t height, bool sideBySide, bool pace) {
    FrameResult result;
    const PoseRecord pose = NextPose();
    if (pace) exports_.OnPreRender(0);
    if (sideBySide) {
        // The texture is twice as wide, but SetTexture is given the width of one eye: for 256 the
        // texture is 512 wide and 256 is passed.
        plat::gpu::Texture2D* both = EyeTexture(2, width * 2, height);
        FillTestPattern(both, frames_, width);
        // A single call covers both eyes, so its result counts for each.
        result.left = result.right =
            exports_.SetTexture(0, reinterpret_cast<ID3D11Texture2D*>(both), width, height, &pose);
    } else {
        for (int eye = 0; eye < 2; ++eye) {
            plat::gpu::Texture2D* texture = EyeTexture(eye, width, height);
            // Doubling the index gives each eye its own pattern number: frame 3 draws 6 for the
            // left and 7 for the right.
            FillTestPattern(texture, frames_ * 2 + static_cast<uint64_t>(eye), width);
            // The eye argument is 1 for left and 2 for right, as 0 stands for both.
            const bool taken = exports_.SetTexture(eye == 0 ? 1 : 2, reinterpret_cast<ID3D11Texture2D*>(texture), width,
                                                   height, &pose);
            (eye == 0 ? result.left : result.right) = taken;
        }
    }
    result.processed = exports_.ProcessTexture(0);
    exports_.OnPostRender();
    ++frames_;
    return result;
}

void FillTestPattern(plat::gpu::Texture2D* texture, uint64_t frame, uint32_t eyeWidth) {
    if (!texture) return;
    const auto& desc = texture->desc();
    uint8_t* data = texture->plane_data(0);
    for (uint32_t y = 0; y < desc.height; ++y) {
        // Rows are stepped by pitch, which may be larger than four bytes per pixel times the
        // width.
        uint8_t* row = data + static_cast<size_t>(y) * texture->row_pitch();
        for (uint32_t x = 0; x < desc.width; ++x) {
            // In a texture for one eye, eyeWidth equals the full width, so no pixel counts as the
            // right half.
            const bool rightHalf = eyeWidth > 0 && x >= eyeWidth;
            const uint32_t ex = rightHalf ? x - eyeWidth : x;
            // The cast keeps the low byte: ex 10 in frame 70 is 290, stored as 34. Red repeats
            // every 64 pattern numbers and green every 128.
            row[x * 4 + 0] = static_cast<uint8_t>(ex + frame * 4);
            row[x * 4 + 1] = static_cast<uint8_t>(y + frame * 2);
            row[x * 4 + 2] = rightHalf ? 200 : 40;
            row[x * 4 + 3] = 255;
        }
    }
}

}  // namespace testhost
