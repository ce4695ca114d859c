#pragma once
// The working encoder session: one per eye. Initialize reads the settings,
// takes the lowest eye no live session holds, builds the back-end for the adapter's vendor,
// prepares the eye's sender and starts the eye's send thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "DebugKeyThread.h"
#include "EncoderSettings.h"
#include "Framecast/IFramecast.h"
#include "RtpThread.h"
#include "VideoEncoder.h"
#include "plat/event.h"

class FramecastLumo final : public HLX::IFramecast {
public:
    FramecastLumo();
    ~FramecastLumo() override;
    FramecastLumo(const FramecastLumo&) = delete;
    FramecastLumo& operator=(const FramecastLumo&) = delete;

    int32_t Initialize(const EncoderInitParams* params) override;
    int32_t Uninitialize() override;
    int32_t QueueBuffer(ID3D11Texture2D* texture, FrameConfig* cfg) override;
    int32_t Flush() override;

    uint32_t eye_index() const { return eye_; }
    // The object's address in decimal, as the creation log line shows it.
    const std::string& instance_text() const { return instanceText_; }
    bool has_backend() const { return backend_ != nullptr; }
    framecast::VideoEncoder* backend() const { return backend_.get(); }

    // Sessions initialised so far in this process (only grows; the log counts with it).
    static uint32_t InstanceCounter();
    static void ResetInstanceCounterForTest();
    // Whether the last vendor choice found an NVIDIA adapter (or fell back to NVENC).
    static bool NvidiaChosen();
    // Reads the settings from this file instead of the one beside the library (empty: beside it).
    static void SetSettingsPathForTest(const std::string& path);

private:
    void LoadSettings();
    // Builds the back-end for this eye, or leaves the session without one.
    void BuildBackend();
    std::unique_ptr<framecast::VideoEncoder> MakeBackend(bool nvenc);
    void PrepareRtpSender();
    void StartThreads();
    void ShutdownBackend();
    // Gives the eye back, so the next session initialised can take it.
    void ReleaseEye();

    plat::Event startEvent_{plat::Event::Reset::Auto};
    uint32_t eye_ = 0;
    bool holdsEye_ = false;
    std::string instanceText_;
    EncoderInitParams params_{};
    framecast::EncoderSettings settings_;
    std::unique_ptr<framecast::VideoEncoder> backend_;
    std::unique_ptr<framecast::RtpThread> sendThread_;
    std::unique_ptr<framecast::DebugKeyThread> debugKeys_;
};
