// headset_sim: plays the headset's side of the PC's protocols.
//
//   headset_sim pose [--to ADDR] [--port N] [--bind ADDR] [--local-port N] [--rate HZ]
//                    [--controllers 0|1|2] [--count N] [--seconds S] [--expect-startup]
//   headset_sim control [options]   (headset_sim control --help)
//   headset_sim video [options]     (headset_sim video --help)
//
// Exit codes: 0 done, 1 socket error, 2 bad arguments, 3 no start-up message seen although
// --expect-startup asked for one.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands.h"
#include "pose_sender.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: headset_sim pose [--to ADDR] [--port N] [--bind ADDR] [--local-port N] [--rate HZ]\n"
                 "                        [--controllers 0|1|2] [--count N] [--seconds S] [--expect-startup]\n"
                 "       headset_sim control [options]\n"
                 "       headset_sim video [options]\n");
    return 2;
}

// The text must be a number from end to end: both an empty one and 50Hz fail.
bool ParseNumber(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0';
}

// Lets 0 through; for a local port that is the usual way to ask the system for any free one.
bool ParsePort(const char* text, uint16_t& out) {
    double value = 0;
    if (!ParseNumber(text, value) || value < 0 || value > 65535 || value != static_cast<int>(value)) return false;
    out = static_cast<uint16_t>(value);
    return true;
}

// argv starts after the word pose, so the loop begins at 0. Returns the exit codes listed at the
// top.
int RunPose(int argc, char** argv) {
    headset_sim::PoseSenderOptions options;
    // Needed beside the value itself, because 0 is a port that can be given.
    bool localPortGiven = false;
    bool expectStartup = false;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        double number = 0;
        if (arg == "--expect-startup") {
            expectStartup = true;
            continue;
        }
        // Tested after the one flag that takes no value, so that --expect-startup may come last.
        if (value == nullptr) return Usage();
        ++i;
        // The numeric conditions parse as well as match, so a known option with a bad value
        // matches no branch and ends in the usage text. The --port branch is empty because
        // ParsePort has already stored the number.
        if (arg == "--to")
            options.to.address = value;
        else if (arg == "--port" && ParsePort(value, options.to.port)) {
        } else if (arg == "--bind")
            options.bindAddress = value;
        else if (arg == "--local-port" && ParsePort(value, options.localPort))
            localPortGiven = true;
        else if (arg == "--rate" && ParseNumber(value, number) && number > 0 && number <= 10000)
            options.rate = number;
        else if (arg == "--controllers" && ParseNumber(value, number) && number >= 0 && number <= 2)
            options.controllers = static_cast<int>(number);
        else if (arg == "--count" && ParseNumber(value, number) && number >= 0)
            options.count = static_cast<uint64_t>(number);
        else if (arg == "--seconds" && ParseNumber(value, number) && number >= 0)
            options.seconds = number;
        else
            return Usage();
    }
    // A headset listens on the pose port itself.
    if (!localPortGiven) options.localPort = options.to.port;

    // Built only now that the local port is settled: with --port 9000 and no --local-port both are
    // 9000, in whatever order the options came.
    headset_sim::PoseSender sender(options);
    if (!sender.Open()) {
        std::fprintf(stderr, "headset_sim: %s\n", sender.error().c_str());
        return 1;
    }
    const bool ok = sender.Run([](const std::string& line) {
        // Flushed after each line, so that output shows at once even when it goes to a pipe or a
        // file.
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    });
    if (!ok) {
        std::fprintf(stderr, "headset_sim: %s\n", sender.error().c_str());
        return 1;
    }
    // The condition is the whole expression before the question mark. A missing start-up message
    // counts only after a run without errors.
    return expectStartup && !sender.StartupSeen() ? 3 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    // RunPose gets the arguments after its name; the other commands get the name too, as argv[0],
    // which is why RunHlx and RunMic start reading at 1.
    if (std::strcmp(argv[1], "pose") == 0) return RunPose(argc - 2, argv + 2);
    if (std::strcmp(argv[1], "control") == 0) return headset_sim::RunControl(argc - 1, argv + 1);
    if (std::strcmp(argv[1], "video") == 0) return headset_sim::RunVideo(argc - 1, argv + 1);
    if (std::strcmp(argv[1], "hlx") == 0) return headset_sim::RunHlx(argc - 1, argv + 1);
    if (std::strcmp(argv[1], "mic") == 0) return headset_sim::RunMic(argc - 1, argv + 1);
    return Usage();
}
