// headset_sim hlx: the headset's side of the streaming plug-in.
//   video  (the default) receives both eyes' video (RTP over UDP, or the length-framed TCP
//          connection the headset opens to the PC), decodes them and prints per-eye figures;
//          with --alpha also both eyes' alpha streams, whose frames it counts by their slices;
//   audio  receives the game audio and writes it to a WAV file;
//   events prints every event datagram;
//   rate   sends scripted rate reports to the PC.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "commands.h"
#include "hlx_alpha_receiver.h"
#include "hlx_side_channels.h"
#include "hlx_video_receiver.h"

namespace {

std::atomic<bool> g_stop{false};

// Only sets the flag, as little else is allowed in a signal handler; RunFor sees it and returns
// normally.
void OnSignal(int) {
    g_stop = true;
}

int Usage() {
    std::fputs(
        "usage: headset_sim hlx [video] [--bind ADDR | --tcp PC] [--ports L,R] [--hevc] [--alpha]\n"
        "                       [--alpha-ports L,R] [--seconds S]\n"
        "       headset_sim hlx audio [--bind ADDR] [--port 6000] [--window] [--wav FILE] [--seconds S]\n"
        "       headset_sim hlx events [--bind ADDR] [--port 5004] [--seconds S]\n"
        "       headset_sim hlx rate --to PC [--port 2795] [--rate HZ] --script COUNTxPENDING,...\n"
        "  video: --tcp connects to the PC for the TCP framing (default RTP over UDP on 5000,5002);\n"
        "         --alpha receives the alpha streams too (RTP over UDP on --bind, default 7000,7002)\n"
        "  audio: --window when the PC sends the cross-fade window (audio/audioWindow)\n"
        "  rate:  e.g. --script 13x0,13x4 sends 13 reports of 0 pending, then 13 of 4\n",
        stderr);
    return 2;
}

// end == text means that no number was found, as for an empty string; a character left over, as in
// 10x, fails too.
bool ParseNumber(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0';
}

// Refuses 0, so that a port of 0 in Options can mean that none was given.
bool ParsePort(const char* text, uint16_t& out) {
    double value = 0;
    // The range is tested before the cast, since converting a double too large for an int is
    // undefined. 5e3 passes as 5000; 5000.5 differs from its whole part and fails.
    if (!ParseNumber(text, value) || value <= 0 || value > 65535 || value != static_cast<int>(value)) return false;
    out = static_cast<uint16_t>(value);
    return true;
}

// Splits at the first comma, so 5000,5002,1 fails on the second part. left may already be changed
// when right fails; ParseOptions then gives up.
bool ParsePorts(const std::string& text, uint16_t& left, uint16_t& right) {
    const auto comma = text.find(',');
    return comma != std::string::npos && ParsePort(text.substr(0, comma).c_str(), left) &&
           ParsePort(text.substr(comma + 1).c_str(), right);
}

// Returns early on Ctrl-C or SIGTERM, within about 50 ms, and the caller goes on to stop its
// receiver and print what it has. Zero seconds returns at once.
void RunFor(double seconds) {
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!g_stop && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// One set for all modes: an option that the chosen mode does not use is accepted and has no
// effect.
struct Options {
    std::string bind = "0.0.0.0";
    std::string pc;  // video over TCP, rate reports
    // 0 lets a mode put in its own default: 6000 for audio, 5004 for events, 2795 for rate.
    uint16_t port = 0;
    uint16_t left = 5000, right = 5002;
    uint16_t alphaLeft = 7000, alphaRight = 7002;
    bool hevc = false, window = false, alpha = false;
    std::string wav = "headset_audio.wav";
    std::string script;
    double seconds = 10, rate = 100;
};

// The flags are handled first, as they take no value; every other option consumes the argument
// after it. A repeated option keeps its last value.
bool ParseOptions(int argc, char** argv, int first, Options& o) {
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--hevc") {
            o.hevc = true;
            continue;
        }
        if (arg == "--window") {
            o.window = true;
            continue;
        }
        if (arg == "--alpha") {
            o.alpha = true;
            continue;
        }
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value) return false;
        ++i;
        bool ok = true;
        if (arg == "--bind")
            o.bind = value;
        else if (arg == "--tcp" || arg == "--to")
            o.pc = value;
        else if (arg == "--port")
            ok = ParsePort(value, o.port);
        else if (arg == "--ports")
            ok = ParsePorts(value, o.left, o.right);
        else if (arg == "--alpha-ports")
            ok = ParsePorts(value, o.alphaLeft, o.alphaRight);
        else if (arg == "--wav")
            o.wav = value;
        else if (arg == "--script")
            o.script = value;
        else if (arg == "--seconds")
            ok = ParseNumber(value, o.seconds) && o.seconds >= 0;
        else if (arg == "--rate")
            ok = ParseNumber(value, o.rate) && o.rate > 0 && o.rate <= 100000;
        else
            ok = false;
        if (!ok) return false;
    }
    return true;
}

int RunVideo(const Options& o) {
    headset::HlxReceiverConfig config;
    // A PC address is what selects TCP; --to fills the same field and so has the same effect.
    config.tcp = !o.pc.empty();
    config.address = config.tcp ? o.pc : o.bind;
    config.portLeft = o.left;
    config.portRight = o.right;
    config.hevc = o.hevc;
    headset::HlxVideoReceiver receiver;
    headset::HlxAlphaReceiver alpha;
    std::string error;
    // The alpha streams are received on the bind address whichever way the video comes. They start
    // only once the video has, and the message is from whichever failed.
    if (!receiver.Start(config, &error) ||
        (o.alpha && !alpha.Start(config.tcp ? o.bind : config.address, o.alphaLeft, o.alphaRight, &error))) {
        std::fprintf(stderr, "headset_sim: %s\n", error.c_str());
        return 1;
    }
    RunFor(o.seconds);
    // Stopped before the snapshots, so the figures printed are final.
    receiver.Stop();
    alpha.Stop();
    std::fputs(headset::FormatHlxEyeReport("left", receiver.Snapshot(0)).c_str(), stdout);
    std::fputs(headset::FormatHlxEyeReport("right", receiver.Snapshot(1)).c_str(), stdout);
    if (o.alpha) {
        std::fputs(headset::FormatHlxAlphaReport("left", alpha.Snapshot(0)).c_str(), stdout);
        std::fputs(headset::FormatHlxAlphaReport("right", alpha.Snapshot(1)).c_str(), stdout);
    }
    return 0;
}

int RunAudio(const Options& o) {
    headset::HlxAudioReceiver receiver;
    std::string error;
    if (!receiver.Start(o.bind, o.port ? o.port : 6000, o.window, &error)) {
        std::fprintf(stderr, "headset_sim: %s\n", error.c_str());
        return 1;
    }
    RunFor(o.seconds);
    receiver.Stop();
    // Taken after Stop and written in one go, so the WAV file is made only at the end of the run.
    const auto samples = receiver.Samples();
    if (!headset::WriteWav(o.wav, samples, 2, 48000)) {
        std::fprintf(stderr, "headset_sim: cannot write %s\n", o.wav.c_str());
        return 1;
    }
    std::printf("audio: %llu packets, %zu samples to %s, %llu keep-alives, %llu malformed\n",
                static_cast<unsigned long long>(receiver.Packets()), samples.size(), o.wav.c_str(),
                static_cast<unsigned long long>(receiver.KeepAlives()),
                static_cast<unsigned long long>(receiver.Malformed()));
    return 0;
}

int RunEvents(const Options& o) {
    headset::HlxEventReceiver receiver;
    std::string error;
    if (!receiver.Start(o.bind, o.port ? o.port : 5004, &error)) {
        std::fprintf(stderr, "headset_sim: %s\n", error.c_str());
        return 1;
    }
    RunFor(o.seconds);
    receiver.Stop();
    // The events are printed after the run, not as they arrive.
    for (const auto& event : receiver.Events())
        std::printf("event %zu bytes: %s\n", event.size(), headset::Hex(event).c_str());
    return 0;
}

// Sends one report per script entry at a fixed rate and ends with the script; --seconds plays no
// part.
int RunRate(const Options& o) {
    const auto script = headset::ParseRateScript(o.script);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(o.port ? o.port : 2795);
    // An address is required here: without --to the empty text fails in inet_pton.
    if (script.empty() || ::inet_pton(AF_INET, o.pc.c_str(), &to.sin_addr) != 1) return Usage();
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    const auto period = std::chrono::duration<double>(1.0 / o.rate);
    auto next = std::chrono::steady_clock::now();
    size_t sent = 0;
    for (uint32_t pending : script) {
        if (g_stop) break;
        const auto report = headset::MakeRateReport(pending);
        // A failed send is left out of the count but does not end the run.
        if (::sendto(s, report.data(), report.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) >= 0) ++sent;
        // The deadline moves by one period whatever the send took: with a period of 10 ms, a 3 ms
        // send leaves 7 ms of sleep, and after a late wake-up the next sleep is shorter, so the
        // average rate holds.
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
        std::this_thread::sleep_until(next);
    }
    ::close(s);
    std::printf("rate: %zu reports sent\n", sent);
    return 0;
}

}  // namespace

namespace headset_sim {

// main passes argv from the word hlx on, so a mode, if given, is argv[1].
int RunHlx(int argc, char** argv) {
    const std::string mode = argc > 1 && argv[1][0] != '-' ? argv[1] : "video";
    Options o;
    // With hlx --hevc the mode is video and the options start at 1; with hlx audio --window they
    // start at 2. An unknown mode is refused only after its options have parsed.
    if (!ParseOptions(argc, argv, argc > 1 && argv[1][0] != '-' ? 2 : 1, o)) return Usage();
    if (mode == "video") return RunVideo(o);
    if (mode == "audio") return RunAudio(o);
    if (mode == "events") return RunEvents(o);
    if (mode == "rate") return RunRate(o);
    return Usage();
}

}  // namespace headset_sim
