// hlx_test_host: loads HLXPlugin.so as a game engine or the VR runtime's driver would and runs a
// frame loop with CPU textures, reporting how many frames the plug-in took.
//
//   hlx_test_host <HLXPlugin.so> [--host unity|unreal|steam] [--frames N] [--size WxH] [--sbs] [--pace]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PluginHost.h"

namespace {

// Returns 2 so that main can pass it on as the exit code, distinct from 1 for a failed load.
int Usage() {
    std::fprintf(stderr,
                 "usage: hlx_test_host <HLXPlugin.so> [--host unity|unreal|steam] [--frames N] [--size WxH] "
                 "[--sbs] [--pace]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    testhost::HostKind kind = testhost::HostKind::Unreal;
    unsigned long frames = 72;
    unsigned width = 256;
    unsigned height = 256;
    bool sideBySide = false;
    bool pace = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but comes last matches no branch below and ends in the
        // usage text.
        const bool hasValue = i + 1 < argc;
        if (arg == "--host" && hasValue) {
            const std::string host = argv[++i];
            if (host == "unity")
                kind = testhost::HostKind::Unity;
            else if (host == "unreal")
                kind = testhost::HostKind::Unreal;
            else if (host == "steam")
                kind = testhost::HostKind::Steam;
            else
                return Usage();
        } else if (arg == "--frames" && hasValue) {
            // Text that is not a number gives 0, which loads and unloads the plug-in without
            // running a frame.
            frames = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "--size" && hasValue) {
            // Both numbers are required: "640x480" passes, "640" does not. Zero is refused as
            // well.
            if (std::sscanf(argv[++i], "%ux%u", &width, &height) != 2 || width == 0 || height == 0) return Usage();
        } else if (arg == "--sbs") {
            sideBySide = true;
        } else if (arg == "--pace") {
            pace = true;
        } else {
            return Usage();
        }
    }

    testhost::PluginHost host;
    if (!host.Open(argv[1])) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], host.error().c_str());
        return 1;
    }
    // Anything but 0 counts as failure. The value is printed in hex first, so -1 shows as
    // 0xffffffff.
    const int loaded = host.Load(kind);
    std::printf("load 0x%08x\n", static_cast<unsigned>(loaded));
    if (loaded != 0) return 1;
    unsigned long left = 0, right = 0, processed = 0;
    for (unsigned long n = 0; n < frames; ++n) {
        const auto r = host.RunFrame(width, height, sideBySide, pace);
        // Each bool adds 0 or 1. With --sbs the left and right totals are equal, since one result
        // fills both.
        left += r.left;
        right += r.right;
        processed += r.processed;
    }
    // Unload must come before Close, which clears the export table it calls through.
    host.Unload();
    host.Close();
    std::printf("frames %lu taken %lu %lu processed %lu\n", frames, left, right, processed);
    // Refused frames show up only in the printed totals; the exit code is still 0.
    return 0;
}
