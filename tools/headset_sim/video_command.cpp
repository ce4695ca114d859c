// headset_sim video: receives both eyes' streams of the encoder plug-in (RTP over UDP or the
// TCP framing), decodes them and prints per-eye figures when the time is up or on Ctrl-C.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "commands.h"
#include "video_receiver.h"

namespace {

// Set from the signal handler and polled by the main loop. The handler does nothing else because
// little more is allowed inside one.
std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop = true; }

int Usage() {
    std::fputs(
        "usage: headset_sim video [options]\n"
        "  --bind ADDR       local IPv4 address to receive on (default 0.0.0.0)\n"
        "  --ports L,R       left and right eye ports (default 29702,29704)\n"
        "  --tcp             listen for the TCP framing instead of RTP over UDP (one connection on L)\n"
        "  --per-eye         with --tcp: one connection per eye (L and R)\n"
        "  --crc             check the CRC carried in every RTP packet\n"
        "  --dump PREFIX     also write each eye's bitstream to PREFIX-left/-right\n"
        "  --seconds S       run time in seconds (default 10)\n"
        "Prints frames received, decoded, lost, key frames and latency per eye.\n",
        stderr);
    return 2;
}

// Writes left and right only when the whole text is valid, so a failed parse leaves the defaults
// alone. For "5000,5002" the comma is at index 4, and the first number has to end exactly there.
bool ParsePorts(const std::string& text, uint16_t& left, uint16_t& right) {
    const auto comma = text.find(',');
    if (comma == std::string::npos) return false;
    char* end = nullptr;
    const long l = std::strtol(text.c_str(), &end, 10);
    if (end != text.c_str() + comma) return false;
    const long r = std::strtol(text.c_str() + comma + 1, &end, 10);
    // The range test also catches a missing number: for "5000," strtol converts nothing and
    // returns 0, which is below 1.
    if (*end != '\0' || l < 1 || l > 65535 || r < 1 || r > 65535) return false;
    left = static_cast<uint16_t>(l);
    right = static_cast<uint16_t>(r);
    return true;
}

}  // namespace

int headset_sim::RunVideo(int argc, char** argv) {
    headset::ReceiverConfig config;
    // Replaces the config's loopback default, so streams from other machines are received too.
    config.address = "0.0.0.0";
    double seconds = 10;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Looks ahead without consuming. An option whose value is missing matches no branch and
        // ends in Usage.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--tcp") {
            config.transport = headset::ReceiverConfig::Transport::Tcp;
        } else if (arg == "--per-eye") {
            config.tcpPerEye = true;
        } else if (arg == "--crc") {
            config.crc = true;
        } else if (arg == "--bind" && value) {
            config.address = argv[++i];
        } else if (arg == "--dump" && value) {
            config.dumpPrefix = argv[++i];
        } else if (arg == "--ports" && value && ParsePorts(value, config.portLeft, config.portRight)) {
            // The value is skipped only after it parsed; bad ports fall through to Usage.
            ++i;
        } else if (arg == "--seconds" && value) {
            char* end = nullptr;
            seconds = std::strtod(argv[++i], &end);
            // Written as a negated comparison so that NaN is refused along with zero and negative
            // times.
            if (*end != '\0' || !(seconds > 0)) return Usage();
        } else {
            return Usage();
        }
    }

    headset::VideoReceiver receiver;
    std::string error;
    if (!receiver.Start(config, &error)) {
        std::fprintf(stderr, "headset_sim video: %s\n", error.c_str());
        return 1;
    }
    // Installed once receiving has started; until then Ctrl-C ends the process in the usual way.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // A floating-point duration keeps fractions, so --seconds 0.5 runs for half a second. The loop
    // below sleeps 50 ms at a time, which is about how late it notices a signal or the end.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!g_stop && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Stopping first joins the receiving threads, so the figures printed for both eyes are final.
    receiver.Stop();
    const char* names[2] = {"left", "right"};
    for (int eye = 0; eye < 2; ++eye)
        std::printf("%s", headset::FormatEyeReport(names[eye], receiver.Snapshot(eye)).c_str());
    return 0;
}
