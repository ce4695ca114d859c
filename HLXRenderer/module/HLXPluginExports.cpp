// The exported C functions of HLXPlugin.so. The whole library is one plug-in object, built when
// the library is loaded and destroyed when it is unloaded; every export forwards to it. Nothing
// thrown inside leaves the library: a failure becomes the export's failure result.
#include <cstddef>
#include <cstdint>

#include "HLXUtils/Log.h"
#include "plat/hresult.h"
#include "plugin/HLXPlugin.h"

// C linkage keeps the names unmangled so a host can look them up by string; default visibility
// keeps them exported even when the library is built with hidden symbols.
#define HLXPLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Set when the library loads and cleared when it unloads. It stays null if construction threw, and
// Guarded then answers for the exports that need it.
HLX::HLXPlugin* gPlugin = nullptr;

// Runs body on the plug-in object and turns a missing object or any exception into onFailure.
// Result is deduced from onFailure alone and body's value is converted to it, which is why callers
// cast E_FAIL to int.
template <typename Result, typename Fn>
Result Guarded(const char* name, Result onFailure, Fn&& body) noexcept {
    try {
        // A missing object is answered without a log line; only exceptions are logged.
        if (!gPlugin) return onFailure;
        return body(*gPlugin);
    } catch (...) {
        // Logging can throw as well, and an exception leaving this noexcept function would end the
        // host process.
        try {
            Log(5, nullptr, "%s failed", name);
        } catch (...) {
        }
        return onFailure;
    }
}

// Gives void calls a dummy int result so they share Guarded's handling. The caller cannot tell a
// failure from a success; only the log shows an exception.
template <typename Fn>
void GuardedVoid(const char* name, Fn&& body) noexcept {
    Guarded(name, 0, [&body](HLX::HLXPlugin& plugin) {
        body(plugin);
        return 0;
    });
}

// Runs while the library is being loaded, before the host can look up an export. An exception must
// not unwind into the loader, so a failed construction only leaves gPlugin null.
__attribute__((constructor)) void LibraryAttached() {
    try {
        gPlugin = new HLX::HLXPlugin();
    } catch (...) {
        gPlugin = nullptr;
    }
}

// Runs when the library is unloaded or the process exits. Deleting a null pointer does nothing, so
// a failed construction needs no special case.
__attribute__((destructor)) void LibraryDetached() {
    try {
        delete gPlugin;
    } catch (...) {
    }
    // Cleared even if the destructor threw, so a late call gets its failure result instead of
    // reaching a dead object.
    gPlugin = nullptr;
}

// The render-event function the engine may call on its render thread; this plug-in does its work
// in the other exports.
void OnRenderEvent(int) {}

using RenderEventFn = void (*)(int);

}  // namespace

// Unity hands over its interface table, while the other two hosts hand over a D3D11 device; the
// host constant passed along tells Initialize which of them it got.
HLXPLUGIN_EXPORT int UnityPluginLoad(unity::IInterfaces* interfaces) noexcept {
    return Guarded("UnityPluginLoad", static_cast<int>(plat::E_FAIL),
                   [interfaces](HLX::HLXPlugin& p) { return p.Initialize(HLX::kHostUnity, interfaces); });
}

HLXPLUGIN_EXPORT int UnrealPluginLoad(ID3D11Device* device) noexcept {
    return Guarded("UnrealPluginLoad", static_cast<int>(plat::E_FAIL),
                   [device](HLX::HLXPlugin& p) { return p.Initialize(HLX::kHostUnreal, device); });
}

HLXPLUGIN_EXPORT int SteamPluginLoad(ID3D11Device* device) noexcept {
    return Guarded("SteamPluginLoad", static_cast<int>(plat::E_FAIL),
                   [device](HLX::HLXPlugin& p) { return p.Initialize(HLX::kHostSteam, device); });
}

// Only uninitializes: the object itself lives until the library is unloaded, so a later load call
// still finds it.
HLXPLUGIN_EXPORT void UnityPluginUnload() noexcept {
    GuardedVoid("UnityPluginUnload", [](HLX::HLXPlugin& p) { p.Uninitialize(); });
}

// Shutting down does not depend on the host, so this forwards; an exception is therefore logged
// under the Unity export's name.
HLXPLUGIN_EXPORT void UnrealPluginUnload() noexcept {
    UnityPluginUnload();
}

HLXPLUGIN_EXPORT void SteamPluginUnload() noexcept {
    UnityPluginUnload();
}

// Needs no plug-in object and so skips Guarded: the host gets a callable function even when
// construction failed.
HLXPLUGIN_EXPORT RenderEventFn GetPluginEventCB() noexcept {
    return &OnRenderEvent;
}

HLXPLUGIN_EXPORT bool UpdateConfig(const EncoderUpdate* update) noexcept {
    return Guarded("UpdateConfig", false, [update](HLX::HLXPlugin& p) { return p.UpdateConfig(update); });
}

// Without a plug-in object stats is not written at all, so the caller should not read it as filled
// in unless it was initialised beforehand.
HLXPLUGIN_EXPORT void GetStats(PluginStats* stats) noexcept {
    GuardedVoid("GetStats", [stats](HLX::HLXPlugin& p) { p.GetStats(stats); });
}

// The result code is reduced to success or failure here; a host that gets false cannot learn which
// error it was.
HLXPLUGIN_EXPORT bool SetTexture(uint32_t which, ID3D11Texture2D* texture, uint32_t width, uint32_t height,
                                 const PoseRecord* pose) noexcept {
    return Guarded("SetTexture", false, [=](HLX::HLXPlugin& p) {
        return plat::succeeded(p.SetTexture(which, texture, width, height, pose));
    });
}

HLXPLUGIN_EXPORT bool SetDepthTexture(int eye, ID3D11Texture2D* depth) noexcept {
    return Guarded("SetDepthTexture", false, [=](HLX::HLXPlugin& p) { return p.SetDepthTexture(eye, depth); });
}

HLXPLUGIN_EXPORT bool ProcessTexture(int eye) noexcept {
    return Guarded("ProcessTexture", false,
                   [eye](HLX::HLXPlugin& p) { return plat::succeeded(p.ProcessTextureExport(eye)); });
}

HLXPLUGIN_EXPORT void OnPreRender(int eye) noexcept {
    GuardedVoid("OnPreRender", [eye](HLX::HLXPlugin& p) { p.OnPreRender(eye); });
}

HLXPLUGIN_EXPORT void OnPostRender() noexcept {
    GuardedVoid("OnPostRender", [](HLX::HLXPlugin& p) { p.OnPostRender(); });
}

HLXPLUGIN_EXPORT void GetPluginSettings(PluginSettings* settings) noexcept {
    GuardedVoid("GetPluginSettings", [settings](HLX::HLXPlugin& p) { p.GetPluginSettings(settings); });
}

// Failure is -1 here, not E_FAIL as in the other exports that return int.
HLXPLUGIN_EXPORT int SetPluginSettings(const PluginSettings* settings) noexcept {
    return Guarded("SetPluginSettings", -1, [settings](HLX::HLXPlugin& p) { return p.SetPluginSettings(settings); });
}

HLXPLUGIN_EXPORT int ProcessAudioFrame(const float* samples, size_t count, double time, int channels,
                                       int sampleRate) noexcept {
    return Guarded("ProcessAudioFrame", static_cast<int>(plat::E_FAIL),
                   [=](HLX::HLXPlugin& p) { return p.ProcessAudioFrame(samples, count, time, channels, sampleRate); });
}

// As with GetStats, pose keeps its old contents when there is no plug-in object.
HLXPLUGIN_EXPORT void GetHMDPose(PoseRecord* pose) noexcept {
    GuardedVoid("GetHMDPose", [pose](HLX::HLXPlugin& p) { p.GetHMDPose(pose); });
}

HLXPLUGIN_EXPORT void GetControllerPose(uint32_t index, ControllerPose* pose) noexcept {
    GuardedVoid("GetControllerPose", [=](HLX::HLXPlugin& p) { p.GetControllerPose(index, pose); });
}

HLXPLUGIN_EXPORT void SetPoseCallback(IPoseCallback* callback) noexcept {
    GuardedVoid("SetPoseCallback", [callback](HLX::HLXPlugin& p) { p.SetPoseCallback(callback); });
}

HLXPLUGIN_EXPORT void SendEvent(const void* data, int length) noexcept {
    GuardedVoid("SendEvent", [=](HLX::HLXPlugin& p) { p.SendEvent(data, length); });
}
