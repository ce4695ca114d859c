// The frame path: textures in, frame records filled, eyes queued to their encoders, and the two
// eyes' transmissions ordered through the transmit callback.
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <thread>

#include "HLXUtils/ByteArray.h"
#include "HLXUtils/Log.h"
#include "depth/DepthMath.h"
#include "plugin/FrameRecord.h"
#include "plugin/HLXPlugin.h"
#include "plugin/HostGraphics.h"
#include "plugin/OverlayText.h"

namespace HLX {

namespace {

// The steady clock does not jump when the system time is set, so the pacing, transmit and overlay
// intervals computed from it cannot turn negative or leap.
int64_t SteadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits for a pair partner at most this long, so a lost frame never stalls the other eye.
constexpr auto kPairWait = std::chrono::milliseconds(100);

// isRtp is written on both outcomes, so the caller can read it even after a false return. The
// compared lengths, 4 and 5, take in the terminating zero, so a longer word such as "rtpx" does
// not match.
bool SinkIsFileOrRtp(const PluginSettings& block, bool* isRtp) {
    *isRtp = std::memcmp(block.sink, "rtp", 4) == 0;
    return *isRtp || std::memcmp(block.sink, "file", 5) == 0;
}

// Writes bytes 0 to 35 in a fixed order: position, then the orientation with element 3 ahead of 0,
// 1 and 2, then depth and frame number. Bytes 36 to 39 are left for OnTxBegin, which fills in the
// depth just before sending. The headset parses by offset, so moving a field breaks the stream
// format.
void FillSEIData(uint8_t* sei, const PoseRecord& pose, uint32_t frameNumber) {
    FloatToByteArray(sei + 0, pose.position[0]);
    FloatToByteArray(sei + 4, pose.position[1]);
    FloatToByteArray(sei + 8, pose.position[2]);
    FloatToByteArray(sei + 12, pose.orientation[3]);
    FloatToByteArray(sei + 16, pose.orientation[0]);
    FloatToByteArray(sei + 20, pose.orientation[1]);
    FloatToByteArray(sei + 24, pose.orientation[2]);
    FloatToByteArray(sei + 28, pose.depth);
    UInt32ToByteArray(sei + 32, frameNumber);
}

// Signed modulo on 32-bit values, as the key-frame rules are written.
int32_t Mod(int32_t a, int32_t b) {
    // The remainder keeps the sign of a, which does no harm as callers only compare it with zero.
    // A GOP of 0 yields 0 instead of a division fault, and then each frame counts as a key-frame
    // position.
    return b == 0 ? 0 : a % b;
}

}  // namespace

// Converts the frame rate to nanoseconds, preferring the receiver's rate over the configured fps:
// 72 gives about 13.9 ms. The range check also keeps the result well above zero, which PaceFrame
// needs because it divides by it.
int64_t HLXPlugin::FramePeriodNs() const {
    const float rate = poseReceiver_ ? poseReceiver_->GetFrameRate() : static_cast<float>(settings_.Block().fps);
    // The receiver refuses implausible estimates; this guards a rate that still is not usable.
    if (!std::isfinite(rate) || rate < 1.0f || rate > 1000.0f) return 1000000000 / 60;
    return static_cast<int64_t>(1e9f / rate);
}

// Accepts one eye's texture (which 1 is left, 2 is right) or, for other values, both eyes side by
// side. It only prepares frames; ProcessTexture queues them to the encoders afterwards.
plat::HRESULT HLXPlugin::SetTexture(uint32_t which, ID3D11Texture2D* texture, uint32_t width, uint32_t height,
                                    const PoseRecord* pose) {
    settings_.LockForStreaming();
    // A zero timestamp means the host has no pose for this picture, and such a frame is refused.
    if (!device_ || !texture || !pose || pose->timestamp == 0 || width == 0 || height == 0) return plat::E_FAIL;
    bool isRtp = false;
    if (!SinkIsFileOrRtp(settings_.Block(), &isRtp)) return plat::E_FAIL;
    // The RTP sinks are connected to the headset's address during set-up at the first accepted
    // frame, so that address has to be known before SubmitTexture runs. A file sink needs no
    // headset.
    if (isRtp && !(poseReceiver_ && poseReceiver_->HasHeadsetAddress())) {
        // Without this the host sees only refused frames and no reason.
        if (noHeadsetLines_.due())
            Log(4, nullptr,
                "SetTexture: no headset yet (no pose datagram on port %d): frames are refused until one comes "
                "(%llu refused)",
                poseReceiver_ ? static_cast<int>(poseReceiver_->Port()) : 0,
                static_cast<unsigned long long>(noHeadsetLines_.count()));
        return plat::E_FAIL;
    }

    plat::gpu::Texture2D* source = AsGpuTexture(texture);
    const bool depthWanted = depthEstimatorActive_ && objects_.depth;
    if (which == 1 || which == 2) {
        const bool left = which == 1;
        SubmitTexture(left, texture, width, height, *pose);
        // The estimator runs later, from ProcessTextureExport, when the host may already have
        // drawn over its texture, so it works on a copy.
        if (depthWanted) CopyDepth(depthCopies_[left ? 0 : 1], source, true);
        return plat::S_OK;
    }

    // One texture holding both eyes side by side, each width x height.
    const auto& desc = source->desc();
    // Widened to 64 bits before doubling, since a huge width would wrap in 32 bits and pass the
    // check.
    if (static_cast<uint64_t>(width) * 2 > desc.width || height > desc.height) {
        Log(5, nullptr, "SetTexture: side-by-side texture %ux%u is smaller than two %ux%u eyes", desc.width,
            desc.height, width, height);
        return plat::E_FAIL;
    }
    plat::HRESULT result = plat::S_OK;
    for (int eye = 0; eye < 2; ++eye) {
        const bool left = eye == 0;
        if (!eyeTextures_[eye]) {
            const plat::HRESULT hr = AllocateEyeTexture(left, source);
            if (plat::failed(hr)) return hr;
        }
        plat::gpu::Texture2D* target = eyeTextures_[eye].get();
        const auto& eyeDesc = target->desc();
        // The eye textures keep the size of the first side-by-side frame.
        const uint32_t w = std::min(width, eyeDesc.width);
        const uint32_t h = std::min(height, eyeDesc.height);
        // Right and bottom are exclusive. With width 1920 the left eye takes columns 0 to 1919 and
        // the right eye 1920 to 3839. w and h are clamped to the eye texture, so a larger later
        // frame is cropped rather than copied past the target's edge.
        plat::gpu::Box box{left ? 0u : width, 0, 0, (left ? 0u : width) + w, h, 1};
        context_->CopySubresourceRegion(target, 0, 0, 0, 0, source, 0, &box);
        result = SubmitTexture(left, AsHostTexture(target), width, height, *pose);
    }
    for (int eye = 0; eye < 2; ++eye) CopyDepth(depthCopies_[eye], eyeTextures_[eye].get(), depthWanted);
    return result;
}

// Takes the side-by-side texture's description with half the width, so format and height carry
// over. The bind flags are replaced because the eye texture is read by shaders and can be drawn
// to, whatever the host's own texture allowed.
plat::HRESULT HLXPlugin::AllocateEyeTexture(bool left, plat::gpu::Texture2D* source) {
    plat::gpu::TextureDesc desc = source->desc();
    desc.width /= 2;
    desc.bind_flags = plat::gpu::kBindShaderResource | plat::gpu::kBindRenderTarget;
    plat::gpu::Texture2D* texture = nullptr;
    const plat::HRESULT hr = AsGpuDevice(device_)->CreateTexture2D(desc, &texture);
    if (plat::failed(hr)) {
        Log(5, nullptr, "%s: Failed to create RGB eye texture from SBS texture", "HLX::HLXPlugin::AllocateEyeTexture");
        return hr;
    }
    // adopt takes over the reference CreateTexture2D handed out, so no extra release is needed.
    eyeTextures_[left ? 0 : 1] = plat::gpu::Ref<plat::gpu::Texture2D>::adopt(texture);
    return plat::S_OK;
}

// Makes the copy texture on first use from the source's own description, because CopyResource
// needs matching size and format. If creation fails the copy stays null and the next call tries
// again. With copyNow false the texture is still created but its contents are left alone.
void HLXPlugin::CopyDepth(plat::gpu::Ref<plat::gpu::Texture2D>& copy, plat::gpu::Texture2D* source, bool copyNow) {
    if (!source) return;
    if (!copy) {
        plat::gpu::Texture2D* texture = nullptr;
        if (plat::failed(AsGpuDevice(device_)->CreateTexture2D(source->desc(), &texture))) return;
        copy = plat::gpu::Ref<plat::gpu::Texture2D>::adopt(texture);
    }
    if (copyNow) context_->CopyResource(copy.get(), source);
}

// Turns one eye's picture into a finished frame record: set-up if needed, scaling, overlay,
// conversion, metadata, then flags. The counter and frameReady_ change only at the very end, so a
// frame refused on the way uses up no frame number and cannot be queued.
plat::HRESULT HLXPlugin::SubmitTexture(bool left, ID3D11Texture2D* texture, uint32_t width, uint32_t height,
                                       const PoseRecord& pose) {
    const int eye = left ? 0 : 1;
    inputRate_[eye].tick();
    HLXProfileScope scope(&profiler_, left ? "SubmitTexture(L)" : "SubmitTexture(R)", 30);

    // The flag is set only after InitEncoder succeeds, so a failed set-up is tried again with the
    // next frame, from either eye.
    if (!streamingSetUp_) {
        const plat::HRESULT hr = InitEncoder(width, height);
        if (plat::failed(hr)) {
            Log(5, nullptr, "InitEncoder failed - %d", hr);
            return hr;
        }
        streamingSetUp_ = true;
        if (objects_.debugText) {
            const plat::HRESULT r = objects_.debugText->CreateResources(device_, width, height);
            if (r != 0) {
                Log(2, nullptr, " DebugText texture create failed - %d", r);
                return r;
            }
        }
    }

    ID3D11Texture2D* source = texture;
    if (foveated_ && scalers_[eye]) {
        scalers_[eye]->Render(texture);
        source = scalers_[eye]->Output();
    }
    ID3D11Texture2D* overlay = DrawOverlay(eye, width, height, pose);
    IColorConvert* converter = objects_.converters[eye].get();
    // A frame replaced before it was queued is not queued any more.
    frameReady_[eye] = false;
    if (!ConvertEye(eye, source, overlay)) return plat::E_FAIL;

    FrameConfig& cfg = frameConfig_[eye];
    // The previous record's SEIData was never queued when ProcessTexture did not run for it.
    FreeSEIData(cfg.SEIData);
    // This wipe also clears the SEIData pointer, so the buffer has to be freed first or it would
    // leak. It also resets flags and txDelay, which the steps below only add to or set in some
    // cases.
    std::memset(&cfg, 0, sizeof cfg);
    cfg.txCallback = this;
    cfg.timestamp = pose.timestamp;
    cfg.frameNumber = frameCounter_[eye];
    cfg.SEIData = AllocateSEIData();
    // Every packet carries the frame's metadata; the headset reads it at a fixed size.
    if (!cfg.SEIData) return plat::E_OUTOFMEMORY;
    FillSEIData(cfg.SEIData, pose, cfg.frameNumber);
    cfg.SEISize = kSEISize;

    // Goes before the rate control and key-frame steps: rate control then overrides a bitrate
    // taken from an update, and MarkKeyFrame sees the GOP phase a forced key frame has just moved.
    ApplyPendingUpdates(eye, cfg);
    const int64_t period = FramePeriodNs();
    encoderTexture_[eye] = converter ? converter->Output() : texture;
    // Only the right eye outside Unity waits on txDelay in OnTxBegin; elsewhere it stays 0. The
    // calculation reads the left eye's record, so the left frame of the pair should be submitted
    // first.
    if (!left && hostKind_ != kHostUnity) cfg.txDelay = RightEyeTxDelay(period);

    if (settings_.Values().enableAlpha && converter) {
        alphaTexture_[eye] = converter->AlphaOutput();
        if (objects_.alphaEncoders[eye]) objects_.alphaEncoders[eye]->StageTexture(alphaTexture_[eye]);
    }
    if (objects_.rateControl) {
        cfg.bitrate = objects_.rateControl->CurrentBitrate();
        cfg.maxBitrate = objects_.rateControl->CurrentMaxBitrate();
        cfg.flags |= FrameFlags::kReconfigure;
    }
    // Has to run before the counter goes up, as it judges the position of the frame being built.
    MarkKeyFrame(eye, cfg);
    ++frameCounter_[eye];
    frameReady_[eye] = true;
    return plat::S_OK;
}

// Reports whether the eye has a picture the encoder can take. Having no converter counts as
// success, because the host's texture then goes to the encoder directly. The size is compared with
// the one ChooseEncoderSize fixed at set-up, so a converter whose output changes later is caught
// here.
bool HLXPlugin::ConvertEye(int eye, ID3D11Texture2D* source, ID3D11Texture2D* overlay) {
    IColorConvert* converter = objects_.converters[eye].get();
    if (!converter) return true;
    const plat::HRESULT hr = converter->Convert(source, overlay);
    // The encoder reads a picture of the size it was set up with; any other would go out empty
    // or cut.
    plat::gpu::Texture2D* output = AsGpuTexture(converter->Output());
    const bool fits = output && output->desc().width == encoderWidth_ && output->desc().height == encoderHeight_;
    if (plat::succeeded(hr) && fits) return true;
    if (unconvertedLines_.due())
        Log(5, nullptr,
            "SubmitTexture(%s): the picture cannot be converted to the stream's %ux%u (%d): frame refused "
            "(%llu refused)",
            eye == 0 ? "L" : "R", encoderWidth_, encoderHeight_, plat::failed(hr) ? hr : 0,
            static_cast<unsigned long long>(unconvertedLines_.count()));
    return false;
}

// Returns the texture to blend over the picture, or null when there is no debug text or the mode
// is 0. Hot keys are handled before the mode is tested, so a key press can turn the overlay on
// from mode 0.
ID3D11Texture2D* HLXPlugin::DrawOverlay(int eye, uint32_t width, uint32_t height, const PoseRecord& pose) {
    IDebugText* debugText = objects_.debugText.get();
    if (!debugText) return nullptr;
    overlayMode_ = ApplyDebugHotKeys(overlayMode_, debugKeysArmed_);

    OverlayValues v;
    v.mode = overlayMode_;
    v.counter = frameCounter_[eye];
    v.debugFeature = settings_.Values().enableDebugFeature == 1;
    v.rightDepth = objects_.depth ? objects_.depth->Depth(1) : 1.5f;
    v.pose = &pose;
    v.inputFrameRate = inputFrameRate_;
    if (poseReceiver_) {
        const PoseTracker& tracker = poseReceiver_->Tracker();
        v.percentLastSecond = tracker.Delivery().PercentLastSecond();
        v.reportedMean = tracker.Delivery().ReportedMean();
        v.reportedFrameRate = tracker.Delivery().ReportedFrameRate();
        v.eventPercent = tracker.Delivery().EventPercent();
        v.secondPercent = tracker.Delivery().SecondPercent();
        const int64_t nowMs = SteadyNowNs() / 1000000;
        // The two latency figures are held for over a second between refreshes and are shared by
        // both eyes.
        if (nowMs - latencyRefreshMs_ > 1000) {
            overlayLatency_[0] = tracker.LatencyAverageUs() / 1000;
            overlayLatency_[1] = tracker.DelayAverage() / 1000;
            latencyRefreshMs_ = nowMs;
        }
    }
    v.latencyA = overlayLatency_[0];
    v.latencyB = overlayLatency_[1];
    char text[kOverlayTextBytes];
    BuildOverlayText(v, text);

    if (overlayMode_ == 0) return nullptr;
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    if (overlayMode_ & OverlayBits::kUpperRectangle)
        debugText->Draw(text, 0, h / 10, w, h - h / 3, 0xA9A9A9);
    else
        debugText->Draw(text, 0, h / 3, w, h - h / 3, 0xFFFFFF);
    return debugText->Texture();
}

// Moves the eye's waiting updates into the frame being built. The lock is needed because
// OnKeyFrameNeeded adds to the same list from outside this path. When several bitrate updates
// wait, the last one wins, while the flags add up.
void HLXPlugin::ApplyPendingUpdates(int eye, FrameConfig& cfg) {
    const int32_t gop = settings_.Values().codec.gop;
    std::lock_guard lock(updateMutex_);
    for (const EncoderUpdate& update : pendingUpdates_[eye]) {
        if (update.flags & EncoderUpdate::UpdateBitrate) {
            cfg.bitrate = update.bitrate;
            cfg.maxBitrate = update.maxBitrate;
            cfg.flags |= FrameFlags::kReconfigure;
        }
        if (update.flags & EncoderUpdate::ForceIFrame) {
            cfg.flags |= FrameFlags::kKeyFrame;
            // Restarts the key-frame cycle at this frame, so a regular key frame does not follow
            // right behind the forced one. With a GOP of 60, forcing left frame 130 sets the phase
            // to 10, and the next left positions are 190 and 250.
            gopPhase_ = Mod(static_cast<int32_t>(frameCounter_[eye]), gop);
        }
    }
    pendingUpdates_[eye].clear();
}

// The right eye's positions are shifted by gopHalf_, so the two eyes' large key frames do not fall
// together. With a GOP of 60, phase 0 and gopHalf_ 30, the left eye hits 0, 60, 120 and the right
// eye 30, 90, 150.
bool HLXPlugin::IsKeyFramePosition(int eye, uint32_t counter) const {
    const int32_t gop = settings_.Values().codec.gop;
    const int32_t n = static_cast<int32_t>(counter);
    return eye == 0 ? Mod(n - gopPhase_, gop) == 0 : Mod(n - gopPhase_ + gopHalf_, gop) == 0;
}

void HLXPlugin::MarkKeyFrame(int eye, FrameConfig& cfg) {
    const uint32_t counter = frameCounter_[eye];
    const bool boundary = IsKeyFramePosition(eye, counter);
    // With mfEncoder_ set, MakeInitParams gives the encoders an endless GOP, so the periodic key
    // frames have to be requested here.
    if (mfEncoder_) {
        if (boundary) cfg.flags |= FrameFlags::kKeyFrame;
    } else if (eye == 1 && static_cast<int32_t>(counter) == gopHalf_ && !rightKeyFrameMarked_) {
        // The encoder runs its own GOP; the right eye is offset once by half a GOP.
        cfg.flags |= FrameFlags::kKeyFrame;
        rightKeyFrameMarked_ = true;
    }
    if (counter == 0 || boundary)
        Log(2, nullptr, "IFrame%s - %d (%llu)", eye == 0 ? "L" : "R", static_cast<int>(counter),
            static_cast<unsigned long long>(cfg.timestamp));
}

// Gives how long after the pair's start the right eye should send: half a period, adjusted for key
// frames. With a half period of 8.3 ms, an advance of 2 ms, a GOP of 60 and gopHalf_ 30, right
// frame 30 goes at 6.3 ms, being a key position itself. Right frame 60 goes at 10.3 ms, because
// left frame 60 was a key position and PaceFrame may have started it 2 ms early.
int64_t HLXPlugin::RightEyeTxDelay(int64_t period) const {
    const int32_t gop = settings_.Values().codec.gop;
    const int64_t advance = settings_.Values().frameAdvanceInNs;
    const int32_t r = static_cast<int32_t>(frameCounter_[1]);
    const int32_t l = static_cast<int32_t>(frameConfig_[0].frameNumber);
    const int64_t half = period / 2;
    if (r != 0 && Mod(gopHalf_ + r, gop) != 0) return half + (Mod(l, gop) == 0 ? advance : 0);
    return half - advance;
}

// Hands the frame prepared by SubmitTexture to the eye's encoder. Once QueueBuffer succeeds the
// record belongs to the encoder; if it fails, both copies are freed here.
plat::HRESULT HLXPlugin::ProcessTexture(bool left) {
    const int eye = left ? 0 : 1;
    HLXProfileScope scope(&profiler_, left ? "ProcessTexture(L)" : "ProcessTexture(R)", 30);
    IFramecast* encoder = left ? encoderLeft_.get() : encoderRight_.get();
    if (!encoder || !streamingSetUp_) return plat::E_POINTER;
    // Each frame is queued once: a second queue would send the last picture again, without its
    // metadata.
    if (!frameReady_[eye]) {
        if (noNewFrameLines_[eye].due())
            Log(4, nullptr, "ProcessTexture(%s): no new frame since the last one queued (%llu refused)",
                left ? "L" : "R", static_cast<unsigned long long>(noNewFrameLines_[eye].count()));
        return plat::E_FAIL;
    }
    frameReady_[eye] = false;

    FrameConfig& current = frameConfig_[eye];
    // The queued record takes the frame's SEIData with it; the plug-in's own record lets go of
    // it, so a second ProcessTexture of the same frame never queues or frees that buffer again.
    auto* copy = new (std::nothrow) FrameConfig(current);
    // The buffer still belongs to the plug-in's own record at this point, so the next
    // SubmitTexture frees it.
    if (!copy) return plat::E_OUTOFMEMORY;
    current.SEIData = nullptr;
    current.SEISize = 0;
    // The alpha coder gets a record of its own, made before the encoder may free this one.
    FrameConfig* alphaCopy = nullptr;
    if (settings_.Values().enableAlpha && objects_.alphaEncoders[eye]) alphaCopy = CloneFrameConfig(*copy);

    const plat::HRESULT hr = encoder->QueueBuffer(encoderTexture_[eye], copy);
    // Flush submits the recorded GPU work. Outside Unity it waits for the right eye, so both eyes'
    // commands go out together when the left is queued first.
    if (context_ && (hostKind_ == kHostUnity || !left)) context_->Flush();
    if (plat::failed(hr)) {
        Log(5, nullptr, "VEncoder%s::QueueBuffer failed - %d", left ? "Left" : "Right", hr);
        FreeFrameConfig(copy);
        FreeFrameConfig(alphaCopy);
        return hr;
    }
    // A failed clone leaves alphaCopy null, and the colour frame then goes out without its alpha.
    if (alphaCopy) objects_.alphaEncoders[eye]->EnqueueTexture(alphaTexture_[eye], alphaCopy);
    return hr;
}

plat::HRESULT HLXPlugin::ProcessTextureExport(int eye) {
    // The left eye alone returns here, before the depth estimate, which needs both eyes' copies.
    if (eye == 1) return ProcessTexture(true);
    plat::HRESULT hr;
    if (eye == 2) {
        hr = ProcessTexture(false);
    } else {
        ProcessTexture(true);
        hr = ProcessTexture(false);
    }
    // After the right eye, whichever way the host queues its eyes.
    if (depthEstimatorActive_ && objects_.depth)
        objects_.depth->Estimate(AsHostTexture(depthCopies_[0].get()), AsHostTexture(depthCopies_[1].get()));
    return hr;
}

// Host depth is turned down while the estimator is active, since that one derives depth from the
// copied eye pictures instead.
bool HLXPlugin::SetDepthTexture(int eye, ID3D11Texture2D* depth) {
    if (!objects_.depth || !depth || depthEstimatorActive_) return false;
    return objects_.depth->SetDepthTexture(eye, depth);
}

void HLXPlugin::OnPreRender(int eye) {
    if (eye == 1) {
        PaceFrame(true);
    } else if (eye == 2) {
        PaceFrame(false);
    } else {
        // The right eye goes first because its target is half a period after the previous left
        // start. With that start at 100 ms and a 16 ms period, the right waits until 108 ms and
        // the left until 116 ms.
        PaceFrame(false);
        PaceFrame(true);
    }
}

// Blocks the caller until the eye's start time. lastFrameStart_ holds the left eye's schedule for
// both eyes: a left call moves it on, and a right call aims half a period after it.
void HLXPlugin::PaceFrame(bool left) {
    const int64_t period = FramePeriodNs();
    const int64_t t0 = SteadyNowNs();
    int64_t now = t0;
    int64_t adv = 0;
    // On the first call the previous start is placed half a period back, so a right eye may start
    // about now and a left eye half a period later.
    if (lastFrameStart_ == 0) lastFrameStart_ = now - period / 2;
    int64_t& last = lastFrameStart_;
    const int eye = left ? 0 : 1;

    if (settings_.Values().synchronizeToHMDVSync == 1) {
        // With last at 100, now at 135 and a period of 16, (35 + 15) / 16 is 3 periods, which puts
        // last at 148.
        if (left) {
            // The smallest whole number of periods that brings last to now or later; computed,
            // since a long stall would otherwise loop once per missed period.
            if (last < now) last += ((now - last + period - 1) / period) * period;
            // The factor turns milliseconds into nanoseconds. Unlike the key-frame advance, this
            // shift stays in lastFrameStart_ and so moves the following frames as well.
            if (poseReceiver_) last += static_cast<int64_t>(poseReceiver_->TakeCorrection() * 1000000.0f);
        }
        const uint32_t counter = frameCounter_[eye];
        const bool keyPosition = counter == 0 || IsKeyFramePosition(eye, counter);
        // Key frames are larger, so they start early by the advance. Outside Unity the right eye
        // is left out, because RightEyeTxDelay makes its adjustment at transmission.
        if (keyPosition && (hostKind_ == kHostUnity || left)) {
            adv = -settings_.Values().frameAdvanceInNs;
            last -= settings_.Values().frameAdvanceInNs;
        }
    } else if (left) {
        last += period;
        // Drops missed periods when the schedule is a full period or more behind. With last at
        // 100, now at 150 and a period of 16, three periods are added, giving 148: less than a
        // period late, so the frame starts at once and no burst of catch-up frames follows.
        if (last <= now - period) last += ((now - period - last) / period + 1) * period;
    }

    const int64_t target = left ? last : last + period / 2;
    // Sleep most of the way, then spin for the sub-millisecond start the headset needs.
    while ((now = SteadyNowNs()) < target) {
        // A sleep can overrun, so it ends 1 ms short: with 10 ms to go it sleeps 9 and spins the
        // rest. Under 2 ms it only spins.
        if (target - now > 2000000) std::this_thread::sleep_for(std::chrono::nanoseconds(target - now - 1000000));
    }
    Log(2, nullptr, "startTime %s %lld Delta %lld Iframe Adv %lld wait %lld FI %lld lastFrameStartTime %lld",
        left ? "[Left]" : "[Right]", static_cast<long long>(now), static_cast<long long>((now - target) * 1000),
        static_cast<long long>(adv), static_cast<long long>(now - t0), static_cast<long long>(period),
        static_cast<long long>(last));
    // adv is minus the advance, so this takes the early start back and leaves the regular schedule
    // unmoved: 148 became 146 for a 2 ms advance and is 148 again.
    last -= adv;
}

// Measures the host's rate once per fps left frames: 72 frames in 1.2 s give 60. The unsigned
// subtraction stays right when the counter wraps.
void HLXPlugin::OnPostRender() {
    const uint32_t n = frameCounter_[0];
    const int32_t fps = settings_.Block().fps;
    if (fps <= 0 || n - rateCountAtMeasure_ < static_cast<uint32_t>(fps)) return;
    const int64_t nowMs = SteadyNowNs() / 1000000;
    const double elapsedS = static_cast<double>(nowMs - rateTimeAtMeasureMs_) / 1000.0;
    if (elapsedS > 0) inputFrameRate_ = static_cast<float>(fps / elapsedS);
    rateCountAtMeasure_ = n;
    rateTimeAtMeasureMs_ = nowMs;
}

// Orders the two eyes' transmissions outside Unity. The left eye waits for the right eye's last
// send, and the right eye waits for the left one and then for its own delay. Each wait has a
// limit, so the send goes on even when the partner never comes.
void HLXPlugin::OnTxBegin(uint32_t eye, FrameConfig* cfg) {
    if (!cfg || eye > 1) return;  // the alpha streams (2, 3) take no part in the pairing
    if (hostKind_ != kHostUnity) {
        const int64_t t = SteadyNowNs();
        int64_t base = t;
        {
            // The first eye of a pair to arrive stores its time and the second takes it out, so
            // the right eye's delay counts from the start of the pair.
            std::lock_guard lock(beginTimeMutex_);
            if (beginTimes_.empty()) {
                beginTimes_.push_back(t);
            } else {
                base = beginTimes_.front();
                beginTimes_.pop_front();
            }
        }
        if (eye == 0) {
            // Tells a right eye still waiting from the previous frame to send now. Left frame 7
            // releases slot 1, the slot right frame 6 waits on, since (6 + 1) % 2 is 1.
            TxSemaphore& next = nextTx_[cfg->frameNumber % 2];
            next.Release();
            if (!rightDone_.Acquire(kPairWait)) Log(4, nullptr, "[%d] right not done", 0);
            // Takes the token back if no right eye used it; left there, it would cut short the
            // wait of a later frame with the same parity.
            next.TryAcquire();
        } else if (!leftDone_.Acquire(kPairWait)) {
            Log(4, nullptr, "[%d] left not done", 1);
        } else {
            // Time already spent counts against the delay: with 8.3 ms wanted and 3 ms gone since
            // the pair began, 5 whole milliseconds remain.
            int64_t waitMs = (cfg->txDelay - (SteadyNowNs() - base)) / 1000000;
            if (waitMs < 0) waitMs = 0;
            Log(1, nullptr, "[%d] wait (%d)", 1, static_cast<int>(waitMs));
            if (nextTx_[(cfg->frameNumber + 1) % 2].Acquire(std::chrono::milliseconds(waitMs)))
                Log(4, nullptr, "[%d] next tx", 1);
        }
    }
    IDepthSource* depthSource = objects_.depth.get();
    if (eye == 0 && depthSource) depthSource->Collect();
    const std::optional<float> estimate = depthSource ? std::optional<float>(depthSource->Depth(eye)) : std::nullopt;
    Log(2, nullptr, "[%d] [depth] (%f)", static_cast<int>(eye),
        static_cast<double>(estimate.value_or(depth::kDefaultDepth)));
    // Depth is written at send time, so the packet carries the newest value rather than the one
    // known at submission. The size test makes sure bytes 36 to 39 are there.
    if (cfg->SEIData && cfg->SEISize >= kSEISize) FloatToByteArray(cfg->SEIData + 36, depth::DepthToSend(estimate));
}

void HLXPlugin::OnKeyFrameNeeded(uint32_t eye) {
    if (eye > 1) return;
    if (keyFrameNeededLines_[eye].due())
        Log(3, nullptr, "[%u] the headset needs a key frame (%llu asked)", eye,
            static_cast<unsigned long long>(keyFrameNeededLines_[eye].count()));
    // Only leaves a request; the eye's next SubmitTexture turns it into a key-frame flag. Several
    // requests made before then produce a single key frame.
    std::lock_guard lock(updateMutex_);
    pendingUpdates_[eye].push_back(EncoderUpdate{EncoderUpdate::ForceIFrame, 0, 0});
}

// Each eye's release is what the other eye's OnTxBegin waits for. Without it, that eye would wait
// out the full kPairWait.
void HLXPlugin::OnTxDone(uint32_t eye, FrameConfig*) {
    if (eye == 0) {
        leftDone_.Release();
        Log(1, nullptr, "Left eye tx done!");
    } else if (eye == 1) {
        rightDone_.Release();
        Log(1, nullptr, "Right eye tx done!");
    }
}

}  // namespace HLX
