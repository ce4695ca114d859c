#pragma once
// The headset's side of the streaming plug-in's other channels: the game audio it plays (RTP
// with 240 stereo floats per packet, or 360 with the cross-fade window, which it overlap-adds
// back), the events it is sent, and the rate reports it sends.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace headset {

// Receives one UDP port on a thread of its own and keeps what it decodes.
class HlxAudioReceiver {
public:
    ~HlxAudioReceiver();
    // window: the packets carry the cross-fade window.
    bool Start(const std::string& address, uint16_t port, bool window, std::string* error);
    void Stop();
    // The samples restored so far (interleaved stereo); with the window, each packet's are known
    // once the next packet arrived.
    std::vector<float> Samples() const;
    uint64_t Packets() const;
    uint64_t KeepAlives() const;
    uint64_t Malformed() const;
    // Waits until `samples` samples were restored; false on time-out.
    bool WaitForSamples(size_t samples, int timeoutMs) const;

private:
    void Loop();
    void Handle(const uint8_t* data, size_t size);

    int socket_ = -1;
    bool window_ = false;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<float> samples_;
    std::vector<float> pendingFadeOut_;  // the last third of the previous windowed packet
    uint64_t packets_ = 0, keepAlives_ = 0, malformed_ = 0;
};

// Writes interleaved float samples as a 16-bit PCM WAV file; false when it cannot be written.
bool WriteWav(const std::string& path, const std::vector<float>& samples, int channels, int sampleRate);

// Receives events on a UDP port until stopped and hands each datagram to onEvent.
class HlxEventReceiver {
public:
    ~HlxEventReceiver();
    bool Start(const std::string& address, uint16_t port, std::string* error);
    void Stop();
    std::vector<std::vector<uint8_t>> Events() const;

private:
    int socket_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::vector<uint8_t>> events_;
};

// A rate report as the headset sends it: 4 unused bytes, then the pending count (least
// significant byte first), 8 bytes in all.
std::vector<uint8_t> MakeRateReport(uint32_t txPending);
// "COUNTxVALUE,COUNTxVALUE,...": the pending counts to report, in order. Empty on a bad script.
std::vector<uint32_t> ParseRateScript(const std::string& script);

// Text of bytes in hex, for printing events.
std::string Hex(const std::vector<uint8_t>& bytes);

}  // namespace headset
