// The loopback streaming demo: a host drives Framecast.so through its exports
// as the VR runtime's streaming driver would (two sessions, SetIp, a pose per
// frame, a moving picture per eye), and the headset simulator's video side
// receives, checks and decodes both eyes. Ends with a short report; the exit
// code is 0 only when both eyes decoded pictures with the right poses and no
// picture failed to decode.
//
//   streaming_demo [--seconds S] [--size WxH] [--fps N] [--tcp 0|1]
//                  [--tcpchannel 1|2] [--hevc] [--crc] [--ports LEFT,RIGHT]
//                  [--no-netns] [--library PATH] [--damage-picture]
//
// --damage-picture passes the left eye through a relay that damages one inter-frame's slice
// data, to show that a picture which does not decode fails the run (RTP over UDP only).
// As root the demo runs in a network namespace of its own and uses the
// product's ports (29702, 29704); otherwise it uses free loopback ports.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "framecast_host.h"
#include "plat/clock.h"
#include "plat/dynamic_library.h"
#include "corrupting_relay.h"
#include "loopback_port.h"
#include "network_namespace.h"
#include "video_receiver.h"

// libx265 keeps a few blocks from x265_encoder_open that x265_encoder_close
// never frees; a leak-checking build of the demo should not report them as ours.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizer runtime looks for this name
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libx265\n";
}

namespace {

struct Options {
    double seconds = 3.0;
    demo::HostOptions host;
    int tcp = 0;
    int tcpchannel = 1;
    bool hevc = false;
    bool crc = false;
    uint16_t portLeft = 0;
    uint16_t portRight = 0;
    bool netns = true;
    std::string library;
    bool damagePicture = false;
};

[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr,
                 "streaming_demo: %s\nusage: streaming_demo [--seconds S] [--size WxH] [--fps N] [--tcp 0|1] "
                 "[--tcpchannel 1|2] [--hevc] [--crc] [--ports LEFT,RIGHT] [--no-netns] [--library PATH]\n",
                 why);
    std::_Exit(64);  // nothing started yet, nothing to clean up
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage(("missing value after " + a).c_str());
            return argv[++i];
        };
        if (a == "--seconds") {
            o.seconds = std::atof(value().c_str());
            if (o.seconds <= 0 || o.seconds > 60) Usage("--seconds must be within (0, 60]");
        } else if (a == "--size") {
            unsigned w = 0, h = 0;
            if (std::sscanf(value().c_str(), "%ux%u", &w, &h) != 2 || w < 64 || h < 64 || w > 4096 || h > 4096 ||
                w % 2 || h % 2)
                Usage("--size wants even WxH between 64 and 4096");
            o.host.width = w;
            o.host.height = h;
        } else if (a == "--fps") {
            o.host.fps = static_cast<uint32_t>(std::atoi(value().c_str()));
            if (o.host.fps < 1 || o.host.fps > 240) Usage("--fps must be within 1..240");
        } else if (a == "--tcp") {
            o.tcp = std::atoi(value().c_str()) != 0;
        } else if (a == "--tcpchannel") {
            o.tcpchannel = std::atoi(value().c_str()) == 2 ? 2 : 1;
        } else if (a == "--hevc") {
            o.hevc = true;
        } else if (a == "--crc") {
            o.crc = true;
        } else if (a == "--ports") {
            unsigned l = 0, r = 0;
            if (std::sscanf(value().c_str(), "%u,%u", &l, &r) != 2 || !l || !r || l > 65535 || r > 65535 || l == r)
                Usage("--ports wants two different ports LEFT,RIGHT");
            o.portLeft = static_cast<uint16_t>(l);
            o.portRight = static_cast<uint16_t>(r);
        } else if (a == "--no-netns") {
            o.netns = false;
        } else if (a == "--library") {
            o.library = value();
        } else if (a == "--damage-picture") {
            o.damagePicture = true;
        } else {
            Usage(("unknown option " + a).c_str());
        }
    }
    if (o.damagePicture && o.tcp) Usage("--damage-picture works on RTP over UDP only");
    return o;
}

std::string SettingsText(const Options& o) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "[LUMO]\ncodegop=4\nHEVC=%d\ncrc=%d\ntcp=%d\ntcpchannel=%d\nportl=%u\nportr=%u\n"
                  "[codec]\nbitrate=%u\n",
                  o.hevc ? 1 : 0, o.crc ? 1 : 0, o.tcp, o.tcpchannel, o.portLeft, o.portRight, o.host.bitrate);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    Options o = ParseOptions(argc, argv);

    // The namespace must come before any thread starts.
    std::string why;
    const bool privateNetwork = o.netns && netns::EnterPrivateNetwork(&why);
    if (o.portLeft == 0) {
        if (privateNetwork) {
            o.portLeft = 29702;
            o.portRight = 29704;
        } else {
            o.portLeft = demo::FreeLoopbackPort(o.tcp != 0);
            do o.portRight = demo::FreeLoopbackPort(o.tcp != 0);
            while (o.portRight == o.portLeft);
        }
    }
    std::printf("streaming demo: %ux%u per eye at %u fps for %.1f s, %s%s, %s, ports %u/%u on 127.0.0.1 (%s)\n",
                o.host.width, o.host.height, o.host.fps, o.seconds, o.tcp ? "TCP" : "RTP over UDP",
                o.tcp ? (o.tcpchannel == 2 ? " per eye" : " shared") : "", o.hevc ? "HEVC" : "H.264", o.portLeft,
                o.portRight,
                privateNetwork ? "private network namespace"
                               : ("host network: " + (o.netns ? why : std::string("--no-netns"))).c_str());
    std::fflush(stdout);

    if (o.library.empty())
        o.library = std::filesystem::path(plat::program_path()).parent_path().string() + "/Framecast.so";
    char folderTemplate[] = "/tmp/streaming_demo.XXXXXX";
    if (::mkdtemp(folderTemplate) == nullptr) {
        std::perror("streaming_demo: mkdtemp");
        return 1;
    }
    const std::string folder = folderTemplate;

    int exitCode = 0;
    {
        demo::FramecastHost host;
        headset::VideoReceiver receiver;
        headset::ReceiverConfig config;
        config.transport = o.tcp ? headset::ReceiverConfig::Transport::Tcp : headset::ReceiverConfig::Transport::Udp;
        config.portLeft = o.portLeft;
        config.portRight = o.portRight;
        config.tcpPerEye = o.tcpchannel == 2;
        config.crc = o.crc;
        config.poses = host.Poses();
        std::string error;
        // The plug-in sends the left eye to the relay, which passes it on to the receiver.
        demo::CorruptingRelay relay;
        if (o.damagePicture) {
            do config.portLeft = demo::FreeLoopbackPort(false);
            while (config.portLeft == o.portLeft || config.portLeft == o.portRight);
        }
        // A hundred datagrams in, the stream is past its first pictures and parameter sets.
        if ((o.damagePicture && !relay.Start(o.portLeft, config.portLeft, 100, &error)) ||
            !receiver.Start(config, &error) || !host.Load(o.library, folder, SettingsText(o), &error) ||
            !host.Start(o.host, &error)) {
            std::fprintf(stderr, "streaming_demo: %s\n", error.c_str());
            exitCode = 1;
        } else {
            host.SetIp("127.0.0.1");
            const int64_t period = 1'000'000'000 / o.host.fps;
            const uint64_t total = static_cast<uint64_t>(o.seconds * o.host.fps);
            const int64_t start = plat::now_ns();
            for (uint64_t n = 0; n < total; ++n) {
                const int64_t due = start + static_cast<int64_t>(n) * period;
                const int64_t wait = due - plat::now_ns();
                if (wait > 0) ::usleep(static_cast<useconds_t>(wait / 1000));
                host.QueueFrame();
            }
            // The last frames are still on their way.
            receiver.WaitForDecoded(total, 1000);
            host.Stop();
            host.Unload();
            relay.Stop();
            receiver.Stop();
            if (o.damagePicture)
                std::printf("relay: %s\n", relay.damaged() ? "one inter-frame packet of the left eye damaged"
                                                           : "no inter-frame packet came to damage");

            const headset::EyeStatistics eyes[2] = {receiver.Snapshot(0), receiver.Snapshot(1)};
            std::printf("\n%llu frames queued per eye\n", static_cast<unsigned long long>(total));
            std::printf("%s%s", headset::FormatEyeReport("left", eyes[0]).c_str(),
                        headset::FormatEyeReport("right", eyes[1]).c_str());
            // Where a shortfall happened: inside the plug-in (never encoded in
            // time, or dropped before sending), on the way, or in the decoder.
            for (int eye = 0; eye < 2; ++eye) {
                const headset::EyeStatistics& e = eyes[eye];
                const uint64_t sent = e.units + e.damagedUnits;
                std::printf(
                    "%s eye: %llu queued, %llu sent, %llu received whole, %llu decoded; %llu never left the "
                    "plug-in\n",
                    eye == 0 ? "left" : "right", static_cast<unsigned long long>(total),
                    static_cast<unsigned long long>(sent), static_cast<unsigned long long>(e.units),
                    static_cast<unsigned long long>(e.decoded),
                    static_cast<unsigned long long>(total > sent ? total - sent : 0));
            }
            std::vector<double> all = eyes[0].latencyMs;
            all.insert(all.end(), eyes[1].latencyMs.begin(), eyes[1].latencyMs.end());
            const uint64_t decoded = eyes[0].decoded + eyes[1].decoded;
            const uint64_t errors = eyes[0].decodeErrors + eyes[1].decodeErrors;
            const uint64_t mismatches =
                eyes[0].poseMismatches + eyes[1].poseMismatches + eyes[0].crcFailures + eyes[1].crcFailures;
            std::printf(
                "summary: %llu of %llu frames decoded, %llu decode errors, %llu pose errors, latency p50 %.1f ms, p99 "
                "%.1f ms\n",
                static_cast<unsigned long long>(decoded), 2 * static_cast<unsigned long long>(total),
                static_cast<unsigned long long>(errors), static_cast<unsigned long long>(mismatches),
                headset::Percentile(all, 50), headset::Percentile(all, 99));
            if (eyes[0].decoded == 0 || eyes[1].decoded == 0) {
                std::printf("FAILED: an eye decoded nothing\n");
                exitCode = 1;
            } else if (mismatches != 0) {
                std::printf("FAILED: pose records differ from the poses the host cached\n");
                exitCode = 2;
            } else if (errors != 0) {
                std::printf("FAILED: decode errors\n");
                exitCode = 3;
            }
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return exitCode;
}
