// headset_sim mic: streams the headset's microphone to the PC as RTP datagrams of 972 bytes,
// from a WAV file or a test tone, paced in real time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "commands.h"
#include "mic_stream.h"
#include "udp_socket.h"

namespace {

int Usage() {
    std::fputs(
        "usage: headset_sim mic [options]\n"
        "  --to ADDR         the PC's IPv4 address (default 127.0.0.1)\n"
        "  --port N          the PC's microphone port (default 29712)\n"
        "  --wav FILE        send this 16-bit stereo 48 kHz WAV file (default: a tone)\n"
        "  --tone HZ         frequency of the test tone (default 440)\n"
        "  --seconds S       length of the tone, or the most of the file to send (default 5)\n"
        "  --burst           send as fast as possible instead of in real time\n"
        "Prints the number of datagrams sent.\n",
        stderr);
    return 2;
}

// Fails on empty text and on anything left after the number.
bool ParseDouble(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0';
}

}  // namespace

namespace headset_sim {

// Prepares all the sound in memory first, then sends it one payload at a time. Returns 2 for bad
// arguments or a WAV file that cannot be read, 1 for a socket error.
int RunMic(int argc, char** argv) {
    Endpoint to{"127.0.0.1", 29712};
    std::string wav;
    double tone = 440, seconds = 5;
    bool burst = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--burst") {
            burst = true;
            continue;
        }
        if (i + 1 >= argc) return Usage();
        const char* value = argv[++i];
        double number = 0;
        // A value out of range fails its branch's condition and falls through to the usage text. A
        // tone must stay below half the sample rate, the highest frequency that samples can
        // represent.
        if (arg == "--to")
            to.address = value;
        else if (arg == "--port" && ParseDouble(value, number) && number > 0 && number <= 65535 &&
                 number == static_cast<int>(number))
            to.port = static_cast<uint16_t>(number);
        else if (arg == "--wav")
            wav = value;
        else if (arg == "--tone" && ParseDouble(value, number) && number > 0 && number < kMicSampleRate / 2)
            tone = number;
        else if (arg == "--seconds" && ParseDouble(value, number) && number > 0 && number <= 86400)
            seconds = number;
        else
            return Usage();
    }

    std::vector<uint8_t> pcm;
    // --wav wins over --tone.
    if (wav.empty()) {
        pcm = MakeTone(tone, seconds);
    } else {
        std::string error;
        if (!ReadMicWav(wav, pcm, error)) {
            std::fprintf(stderr, "headset_sim: %s\n", error.c_str());
            return 2;
        }
        // Rounded down to whole sample frames before the multiplication by channels and 2 bytes,
        // so the cut does not split a sample. At 48 kHz stereo, 0.5 s gives 24000 frames, or 96000
        // bytes.
        const auto most = static_cast<std::size_t>(seconds * kMicSampleRate) * kMicChannels * 2;
        // A shorter file keeps its own length; resize would otherwise pad it with zeros.
        if (pcm.size() > most) pcm.resize(most);
    }
    // Whole datagrams only: a last part that does not fill one is not sent.
    const std::size_t count = pcm.size() / kMicPayloadBytes;

    UdpSocket socket;
    if (!socket.Open("0.0.0.0", 0)) {
        std::fprintf(stderr, "headset_sim: %s\n", socket.error().c_str());
        return 1;
    }
    MicPacketizer packetizer(std::random_device{}());
    const auto period = std::chrono::duration<double>(1.0 / kMicDatagramsPerSecond);
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t n = 0; n < count; ++n) {
        // Each datagram is due at start plus n periods, not a pause after the one before, so
        // delays do not add up. The first goes out at once.
        if (!burst)
            std::this_thread::sleep_until(start +
                                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(period * n));
        // count is rounded down, so the last payload read still lies wholly inside pcm.
        const auto datagram = packetizer.Next(pcm.data() + n * kMicPayloadBytes);
        if (!socket.SendTo(to, datagram.data(), datagram.size())) {
            std::fprintf(stderr, "headset_sim: %s\n", socket.error().c_str());
            return 1;
        }
    }
    // Reached only when every send succeeded, so count is also the number sent; less than one
    // payload of sound prints 0.
    std::printf("sent %zu datagrams\n", count);
    return 0;
}

}  // namespace headset_sim
