// headset_sim hlx: receives both eyes' video of the streaming plug-in (RTP over UDP, or the
// length-framed TCP connection the headset opens to the PC), decodes them and prints per-eye
// figures when the time is up or on Ctrl-C.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "commands.h"
#include "hlx_video_receiver.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop = true;
}

int Usage() {
    std::fputs(
        "usage: headset_sim hlx [options]\n"
        "  --bind ADDR       UDP: local IPv4 address to receive on (default 0.0.0.0)\n"
        "  --tcp ADDR        connect to the PC at ADDR for the TCP framing instead of RTP over UDP\n"
        "  --ports L,R       left and right eye ports (default 5000,5002)\n"
        "  --hevc            the streams carry HEVC (default H.264)\n"
        "  --seconds S       run time in seconds (default 10)\n"
        "Prints frames received, decoded, lost, key frames and keep-alives per eye.\n",
        stderr);
    return 2;
}

bool ParsePorts(const std::string& text, uint16_t& left, uint16_t& right) {
    const auto comma = text.find(',');
    if (comma == std::string::npos) return false;
    char* end = nullptr;
    const long l = std::strtol(text.c_str(), &end, 10);
    if (end != text.c_str() + comma) return false;
    const long r = std::strtol(text.c_str() + comma + 1, &end, 10);
    if (*end != '\0' || l <= 0 || l > 65535 || r <= 0 || r > 65535) return false;
    left = static_cast<uint16_t>(l);
    right = static_cast<uint16_t>(r);
    return true;
}

}  // namespace

namespace headset_sim {

int RunHlx(int argc, char** argv) {
    headset::HlxReceiverConfig config;
    double seconds = 10;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--hevc") {
            config.hevc = true;
            continue;
        }
        if (!value) return Usage();
        ++i;
        if (arg == "--bind") {
            config.address = value;
        } else if (arg == "--tcp") {
            config.tcp = true;
            config.address = value;
        } else if (arg == "--ports") {
            if (!ParsePorts(value, config.portLeft, config.portRight)) return Usage();
        } else if (arg == "--seconds") {
            char* end = nullptr;
            seconds = std::strtod(value, &end);
            if (*end != '\0' || seconds < 0) return Usage();
        } else {
            return Usage();
        }
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    headset::HlxVideoReceiver receiver;
    std::string error;
    if (!receiver.Start(config, &error)) {
        std::fprintf(stderr, "headset_sim: %s\n", error.c_str());
        return 1;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!g_stop && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    receiver.Stop();
    std::fputs(headset::FormatHlxEyeReport("left", receiver.Snapshot(0)).c_str(), stdout);
    std::fputs(headset::FormatHlxEyeReport("right", receiver.Snapshot(1)).c_str(), stdout);
    return 0;
}

}  // namespace headset_sim
