// The streaming plug-in's demo: HLXPlugin.so, with the test encoder plug-in beside it as its
// encoder library, is driven as the VR runtime's driver drives it, while the headset simulator
// sends poses from 127.0.0.2 and receives and decodes both eyes on ports 5000 and 5002. Ends
// with a short report; the exit code is 0 when both eyes decoded pictures without errors.
//
//   hlx_demo [--seconds S] [--size WxH] [--fps N] [--no-netns]
//
// The plug-in's ports are fixed, so the demo runs in a network namespace of its own unless
// --no-netns is given (or one cannot be made).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PluginHost.h"
#include "headset_poses.h"
#include "hlx_video_receiver.h"
#include "network_namespace.h"
#include "plat/clock.h"
#include "plat/dynamic_library.h"

// libx265 keeps a few blocks from x265_encoder_open that x265_encoder_close never frees; a
// leak-checking build of the demo should not report them as ours.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizer runtime looks for this name
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libx265\n";
}

namespace {

namespace fs = std::filesystem;

constexpr const char* kHeadsetAddress = "127.0.0.2";
constexpr uint16_t kPosePort = 29710;
constexpr int kPosePeriodUs = 2000;  // the headset's 500 Hz pose stream

struct Options {
    double seconds = 3.0;
    uint32_t width = 512;
    uint32_t height = 512;
    uint32_t fps = 72;
    bool netns = true;
};

[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr, "hlx_demo: %s\nusage: hlx_demo [--seconds S] [--size WxH] [--fps N] [--no-netns]\n", why);
    std::exit(64);
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage(("missing value for " + a).c_str());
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
            o.width = w;
            o.height = h;
        } else if (a == "--fps") {
            o.fps = static_cast<uint32_t>(std::atoi(value().c_str()));
            if (o.fps < 1 || o.fps > 240) Usage("--fps must be within 1..240");
        } else if (a == "--no-netns") {
            o.netns = false;
        } else {
            Usage(("unknown option " + a).c_str());
        }
    }
    return o;
}

// The driver's folder: the plug-in, the test encoder under the encoder library's name, and the
// settings file the plug-in and its streams read from the current folder.
bool MakeDriverFolder(const std::string& folder, const Options& o, std::string* error) {
    const fs::path bin = fs::path(plat::program_path()).parent_path();
    std::error_code ec;
    fs::copy_file(bin / "HLXPlugin.so", fs::path(folder) / "HLXPlugin.so", ec);
    if (!ec) fs::copy_file(bin / "TestFramecast.so", fs::path(folder) / "Framecast.so", ec);
    if (ec) {
        *error = "cannot copy the plug-in and the test encoder from " + bin.string() + ": " + ec.message();
        return false;
    }
    std::ofstream ini(fs::path(folder) / "HLXPlugin.ini");
    // The eye size is the host's: the colour converter makes the encoder's picture at this size.
    ini << "[session]\nsink=rtp\nfps=" << o.fps << "\neyeWidth=" << o.width << "\neyeHeight=" << o.height
        << "\n[rtp]\ntxSocketSize=4194304\n[poseFeeder]\nport=" << kPosePort << "\n";
    return static_cast<bool>(ini);
}

// The frames each eye sent: those its SetTexture took in a frame the plug-in processed. Counted
// per eye, not per frame both eyes took: the headset's first pose can arrive between the two
// eyes' SetTexture, and the eye that took that frame sends (and the headset decodes) it.
struct SentFrames {
    uint64_t eye[2] = {0, 0};

    void Count(const testhost::FrameResult& r) {
        eye[0] += r.left && r.processed;
        eye[1] += r.right && r.processed;
    }
    uint64_t Total() const { return eye[0] + eye[1]; }
    uint64_t Fewer() const { return std::min(eye[0], eye[1]); }
};

int Report(const headset::HlxVideoReceiver& receiver, const SentFrames& sent) {
    const headset::HlxEyeFigures eyes[2] = {receiver.Snapshot(0), receiver.Snapshot(1)};
    std::printf("\n%llu frames taken by the left eye, %llu by the right eye\n",
                static_cast<unsigned long long>(sent.eye[0]), static_cast<unsigned long long>(sent.eye[1]));
    std::printf("%s%s", headset::FormatHlxEyeReport("left", eyes[0]).c_str(),
                headset::FormatHlxEyeReport("right", eyes[1]).c_str());
    std::vector<double> all = eyes[0].stats.latencyMs;
    all.insert(all.end(), eyes[1].stats.latencyMs.begin(), eyes[1].stats.latencyMs.end());
    const uint64_t decoded = eyes[0].stats.decoded + eyes[1].stats.decoded;
    const uint64_t errors = eyes[0].stats.decodeErrors + eyes[1].stats.decodeErrors;
    std::printf(
        "summary: %llu of %llu frames decoded, %llu decode errors, pose-to-decode latency p50 %.1f ms, p99 "
        "%.1f ms\n",
        static_cast<unsigned long long>(decoded), static_cast<unsigned long long>(sent.Total()),
        static_cast<unsigned long long>(errors), headset::Percentile(all, 50), headset::Percentile(all, 99));
    if (eyes[0].stats.decoded == 0 || eyes[1].stats.decoded == 0) {
        std::printf("FAILED: an eye decoded nothing\n");
        return 1;
    }
    if (errors != 0) {
        std::printf("FAILED: decode errors\n");
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = ParseOptions(argc, argv);

    // The namespace must come before any thread starts.
    std::string why;
    const bool privateNetwork = o.netns && netns::EnterPrivateNetwork(&why);
    std::printf(
        "hlx demo: HLXPlugin.so with the test encoder, %ux%u per eye at %u fps for %.1f s, RTP over UDP to "
        "%s ports 5000/5002 (%s)\n",
        o.width, o.height, o.fps, o.seconds, kHeadsetAddress,
        privateNetwork ? "private network namespace"
                       : ("host network: " + (o.netns ? why : std::string("--no-netns"))).c_str());
    std::fflush(stdout);

    char folderTemplate[] = "/tmp/hlx_demo.XXXXXX";
    if (::mkdtemp(folderTemplate) == nullptr) {
        std::perror("hlx_demo: mkdtemp");
        return 1;
    }
    const std::string folder = folderTemplate;
    std::string error;
    int exitCode = 0;
    if (!MakeDriverFolder(folder, o, &error) || ::chdir(folder.c_str()) != 0) {
        std::fprintf(stderr, "hlx_demo: %s\n", error.empty() ? "cannot enter the driver folder" : error.c_str());
        exitCode = 1;
    } else {
        hlxdemo::HeadsetPoses poses;
        headset::HlxVideoReceiver receiver;
        headset::HlxReceiverConfig config;
        config.address = kHeadsetAddress;
        config.poseLatencyMs = [&poses](const uint8_t* metadata) { return poses.LatencyMs(metadata); };
        testhost::PluginHost host;
        if (!receiver.Start(config, &error) ||
            !poses.Start(kHeadsetAddress, "127.0.0.1", kPosePort, kPosePeriodUs, &error)) {
            std::fprintf(stderr, "hlx_demo: %s\n", error.c_str());
            exitCode = 1;
        } else if (!host.Open(folder + "/HLXPlugin.so") || host.Load(testhost::HostKind::Steam) != 0) {
            std::fprintf(stderr, "hlx_demo: %s\n", host.error().empty() ? "Load failed" : host.error().c_str());
            exitCode = 1;
        } else {
            const int64_t period = 1'000'000'000 / o.fps;
            const uint64_t total = static_cast<uint64_t>(o.seconds * o.fps);
            SentFrames sent;
            const int64_t start = plat::now_ns();
            for (uint64_t n = 0; n < total; ++n) {
                const int64_t wait = start + static_cast<int64_t>(n) * period - plat::now_ns();
                if (wait > 0) ::usleep(static_cast<useconds_t>(wait / 1000));
                // The plug-in refuses frames until the headset's first pose told it where to send.
                sent.Count(host.RunFrame(o.width, o.height));
            }
            // The last frames are still on their way.
            receiver.WaitForDecoded(sent.Fewer(), 2000);
            host.Unload();
            host.Close();
            poses.Stop();
            receiver.Stop();
            exitCode = Report(receiver, sent);
        }
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    return exitCode;
}
