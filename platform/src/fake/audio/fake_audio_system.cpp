/*
 * Answers sound calls from one locked state, which holds both the switches a test sets and the
 * records of what the tested code did. FakeAudioSystem hands out control devices, capture streams
 * and playback outputs, and an output hands out looping buffers; all of them keep the same state
 * alive and report into it. State changes go through edit, which also wakes waiters, so a test can
 * script with change and follow progress with waitFor while the tested code runs on another
 * thread.
 */
#include "audio/fake_audio_system.h"

#include <cstring>

namespace plat::audio {

namespace {

using SharedPtr = std::shared_ptr<FakeAudioSystem::Shared>;

// Runs fn on the state under the lock and returns its result by value. The mutex is not recursive,
// so fn must not call back into the fake or destroy an object it handed out, since those
// destructors come here too.
template <typename Fn>
auto edit(const SharedPtr& shared, Fn fn) {
    std::lock_guard lock(shared->mutex);
    // Declared after the lock, so it is destroyed first: waiters are notified once fn has
    // finished, on every way out, and go on when the lock is released. It notifies even if fn
    // changed nothing.
    struct Notify {
        SharedPtr s;
        ~Notify() { s->changed.notify_all(); }
    } notify{shared};
    return fn(shared->state);
}

class FakeControl : public ControlDevice {
public:
    explicit FakeControl(SharedPtr shared) : shared_(std::move(shared)) {}
    ~FakeControl() override {
        edit(shared_, [](FakeAudioState& s) { ++s.controlCloses; });
    }
    bool control(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                 uint32_t* returned) override {
        return edit(shared_, [&](FakeAudioState& s) {
            // Noted before the failure switch is read, so a call scripted to fail still appears in
            // controlCalls.
            s.controlCalls.push_back(code);
            if (returned) *returned = 0;
            // A code that was never scripted gets a false entry here and so succeeds.
            if (s.controlFails[code]) return false;
            const auto* bytes = static_cast<const uint8_t*>(in);
            // A query whose out is null or shorter than 4 bytes matches no branch: it still
            // succeeds, with *returned at 0.
            if (code == 0x222008 && out && outSize >= 4) {
                std::memcpy(out, &s.runningAnswer, 4);
                if (returned) *returned = 4;
            } else if (code == 0x222004 && out && outSize >= 4) {
                const uint32_t one = 1;
                std::memcpy(out, &one, 4);
                if (returned) *returned = 4;
            } else if (code == 0x222010) {
                s.accessValue.assign(bytes, bytes + inSize);
            } else if (code == 0x22200C) {
                // Only blocks of exactly 1920 bytes are kept; one of 1919 fails and leaves blocks
                // as it was, though its code is already in controlCalls.
                if (inSize != 1920) return false;
                s.blocks.emplace_back(bytes, bytes + inSize);
            }
            return true;
        });
    }

private:
    SharedPtr shared_;
};

class FakeCapture : public CaptureStream {
public:
    explicit FakeCapture(SharedPtr shared) : shared_(std::move(shared)) {}
    ~FakeCapture() override {
        // Balances the increment in startCapture; the constructor does not count, so liveCaptures
        // is right only for streams made there.
        edit(shared_, [](FakeAudioState& s) { --s.liveCaptures; });
    }

private:
    SharedPtr shared_;
};

class FakeBuffer : public LoopingBuffer {
public:
    explicit FakeBuffer(SharedPtr shared) : shared_(std::move(shared)) {}
    ~FakeBuffer() override {
        // The matching increment is in createLoopingBuffer.
        edit(shared_, [](FakeAudioState& s) { --s.liveBuffers; });
    }
    bool setVolume(int32_t hundredthsDb) override {
        return edit(shared_, [&](FakeAudioState& s) {
            if (s.volumeFails) return false;
            s.volumes.push_back(hundredthsDb);
            return true;
        });
    }
    bool play() override {
        return edit(shared_, [](FakeAudioState& s) {
            ++s.plays;
            return true;
        });
    }
    bool write(uint32_t, const void*, uint32_t) override { return true; }
    int waitForPosition(uint32_t timeoutMs) override {
        // Nothing plays: every wait runs out.
        std::unique_lock lock(shared_->mutex);
        // There is no predicate, so an edit from another thread can end the wait before timeoutMs;
        // the answer is -1 either way.
        shared_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs));
        return -1;
    }

private:
    SharedPtr shared_;
};

class FakeOutput : public PlaybackOutput {
public:
    explicit FakeOutput(SharedPtr shared) : shared_(std::move(shared)) {}
    bool setPriorityLevel() override {
        return edit(shared_, [](FakeAudioState& s) { return !s.priorityFails; });
    }
    std::unique_ptr<LoopingBuffer> createLoopingBuffer(const PcmFormat& format, uint32_t bytes,
                                                       std::span<const uint32_t> notifyOffsets) override {
        const bool ok = edit(shared_, [&](FakeAudioState& s) {
            // A scripted failure leaves format, bufferBytes and notifyOffsets as the last
            // successful call set them.
            if (s.bufferFails) return false;
            s.format = format;
            s.bufferBytes = bytes;
            s.notifyOffsets.assign(notifyOffsets.begin(), notifyOffsets.end());
            ++s.liveBuffers;
            return true;
        });
        if (!ok) return nullptr;
        return std::make_unique<FakeBuffer>(shared_);
    }

private:
    SharedPtr shared_;
};

}  // namespace

FakeAudioSystem::FakeAudioSystem() : shared_(std::make_shared<Shared>()) {}

void FakeAudioSystem::change(const std::function<void(FakeAudioState&)>& editFn) {
    edit(shared_, [&](FakeAudioState& s) { editFn(s); });
}

bool FakeAudioSystem::waitFor(const std::function<bool(const FakeAudioState&)>& predicate,
                              std::chrono::milliseconds limit) {
    std::unique_lock lock(shared_->mutex);
    // The predicate is tested before the first wait, so a condition that already holds returns at
    // once. It runs with the lock held and must use only the state it is given.
    return shared_->changed.wait_for(lock, limit, [&] { return predicate(shared_->state); });
}

bool FakeAudioSystem::presentHardwareIds(std::vector<std::string>& out) {
    return edit(shared_, [&](FakeAudioState& s) {
        ++s.hardwareIdCalls;
        out.clear();
        // With hardwareIdsFromCall at 3, calls 1 and 2 succeed with an empty list and call 3 is
        // the first to give the ids.
        if (s.hardwareIdCalls >= s.hardwareIdsFromCall) out = s.hardwareIds;
        return true;
    });
}

std::vector<CaptureEndpoint> FakeAudioSystem::captureEndpoints(bool includeDisabled) {
    return edit(shared_, [&](FakeAudioState& s) {
        std::vector<CaptureEndpoint> list;
        for (const auto& e : s.endpoints)
            if (e.active || includeDisabled) list.push_back(e);
        return list;
    });
}

bool FakeAudioSystem::setDefaultCaptureEndpoint(const std::string& id, int role) {
    return edit(shared_, [&](FakeAudioState& s) {
        // Only recorded: the endpoint list does not change, and an unknown id succeeds too.
        s.defaultSets.emplace_back(id, role);
        return true;
    });
}

bool FakeAudioSystem::makeEndpointVisible(const std::string& id) {
    return edit(shared_, [&](FakeAudioState& s) {
        s.madeVisible.push_back(id);
        // The endpoint turns active in the state itself, so a later captureEndpoints(false) lists
        // it.
        for (auto& e : s.endpoints)
            if (e.id == id) e.active = true;
        return true;
    });
}

std::unique_ptr<ControlDevice> FakeAudioSystem::openControlDevice(const std::string&) {
    const bool present = edit(shared_, [](FakeAudioState& s) {
        // A refused open is not counted, so controlOpens and controlCloses match once all devices
        // are gone.
        if (!s.controlPresent) return false;
        ++s.controlOpens;
        return true;
    });
    if (!present) return nullptr;
    return std::make_unique<FakeControl>(shared_);
}

std::unique_ptr<CaptureStream> FakeAudioSystem::startCapture(const std::string& endpointId) {
    const bool ok = edit(shared_, [&](FakeAudioState& s) {
        // Noted before the failure check: captureStarts holds failed attempts too, while
        // liveCaptures counts only streams that started.
        s.captureStarts.push_back(endpointId);
        if (s.captureFails) return false;
        ++s.liveCaptures;
        return true;
    });
    if (!ok) return nullptr;
    return std::make_unique<FakeCapture>(shared_);
}

bool FakeAudioSystem::playbackDevices(std::vector<PlaybackDeviceInfo>& out) {
    return edit(shared_, [&](FakeAudioState& s) {
        // The list is filled in even when the call is scripted to fail.
        out = s.playbackList;
        return !s.enumerationFails;
    });
}

std::unique_ptr<PlaybackOutput> FakeAudioSystem::openPlayback(const std::string& id) {
    const bool ok = edit(shared_, [&](FakeAudioState& s) {
        s.opened.push_back(id);
        return !s.openFails;
    });
    if (!ok) return nullptr;
    return std::make_unique<FakeOutput>(shared_);
}

}  // namespace plat::audio
