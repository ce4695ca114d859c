#pragma once
// A bridge in the test's own folder: the program folder, the settings file, the log folder and
// the sound system are the test's, and everything process-wide is freed afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BridgeRuntime.h"
#include "MicbridgeApi.h"
#include "audio/fake_audio_system.h"
#include "plat/audio/virtual_audio_names.h"
#include "plat/event.h"
#include "plat/ini_file.h"
#include "plat/log_capture.h"
#include "process.h"
#include "temp_dir.h"

namespace bridgetest {

using namespace std::chrono_literals;

// Generous bound for work the bridge does in well under a second; it guards against a hang.
inline constexpr auto kPrompt = 10s;

inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = kPrompt) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return condition();
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

inline size_t threadCount() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(d))
            if (entry->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// The thread count with the runtime's own helpers started: a sanitizer starts a thread of its
// own with the first thread the program makes, which a count taken before would miss.
inline size_t threadBaseline() {
    std::thread([] {}).join();
    return threadCount();
}

// One microphone datagram: RTP version 2 header, 960 payload bytes from `seed`.
inline std::vector<uint8_t> micDatagram(uint8_t seed, size_t size = 972, uint8_t byte0 = 0x80) {
    std::vector<uint8_t> d(size, 0);
    if (!d.empty()) d[0] = byte0;
    if (d.size() > 1) d[1] = 97;
    for (size_t i = 12; i < d.size(); ++i) d[i] = static_cast<uint8_t>(seed + i);
    return d;
}

class UdpSender {
public:
    explicit UdpSender(uint16_t port) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        to_.sin_family = AF_INET;
        to_.sin_port = htons(port);
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~UdpSender() { ::close(fd_); }
    void send(const std::vector<uint8_t>& d) {
        ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
    }

private:
    int fd_;
    sockaddr_in to_{};
};

// Holds a UDP port the way another program would: bound without address reuse.
class HeldPort {
public:
    HeldPort() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = 0;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~HeldPort() { ::close(fd_); }
    uint16_t port() const { return port_; }

private:
    int fd_;
    uint16_t port_ = 0;
};

// The fake sound system with the virtual device installed, its endpoint active and a render
// device named as the player looks for it.
inline void installVirtualDevice(plat::audio::FakeAudioState& s) {
    s.hardwareIds = {"ROOT\\MEDIA\\0001", std::string("USB\\") + plat::audio::kVirtualHardwareId};
    s.endpoints = {{"builtin", "Microphone (Built-in)", true}, {"virtual-mic", plat::audio::kCaptureNameFull, true}};
    s.playbackList = {{"speakers", "Speakers"}, {"virtual-out", "Norvane Virtual Audio"}};
}

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("BEAMDESK_APP_DIR", dir.path().c_str(), 1);
        std::filesystem::create_directories(dir.file("driver/bin/win64"));
        micbridge::setLibraryPathForTesting(dir.file("Micbridge.so"));
        micbridge::useAudioSystemForTesting(&audio);
        audio.change(installVirtualDevice);
        setIni("MicWork", "1");
        micbridge::onLibraryLoad();
    }
    void TearDown() override {
        micbridge::onLibraryUnload();
        micbridge::useAudioSystemForTesting(nullptr);
        micbridge::setLibraryPathForTesting("");
        ::unsetenv("BEAMDESK_APP_DIR");
    }

    std::string iniPath() const { return dir.file("driver/bin/win64/HLXPlugin.ini"); }
    void setIni(const std::string& key, const std::string& value, const std::string& section = "LUMO") {
        ASSERT_TRUE(plat::ini_write_string(iniPath(), section, key, value));
    }
    std::string logText() const { return dir.read("Logs/Micbridge.log"); }
    std::string readFile(const std::string& name) const { return dir.read(name); }

    bool begin(uint16_t port) {
        void* window = reinterpret_cast<void*>(0x1234);
        return micbridge::MicAudioBegin(&window, port, "/elsewhere/other.ini");
    }
    size_t blocks() {
        return audio.read([](const plat::audio::FakeAudioState& s) { return s.blocks.size(); });
    }

    testsupport::TempDir dir;
    plat::audio::FakeAudioSystem audio;
    plat::LogCapture log;
};

}  // namespace bridgetest
