// The desk program's loader with the real bridge: loaded by its bare name from the program's
// folder (where the build puts both), begun and ended as the main window does.
#include <gtest/gtest.h>

#include <cstdlib>

#include "process.h"
#include "pulse_daemon.h"
#include "services/MicbridgeLoader.h"
#include "temp_dir.h"

namespace {

TEST(DeskLoader, LoadsBeginsAndEndsTheRealBridgeFromTheProgramFolder) {
    bridgetest::PulseDaemon daemon;
    if (!daemon.failure().empty()) GTEST_SKIP() << daemon.failure();
    ASSERT_TRUE(daemon.installVirtualDevice());
    daemon.useFromThisProcess();
    testsupport::TempDir app;
    app.write("driver/bin/win64/HLXPlugin.ini", "[LUMO]\nMicWork=1\n");
    ::setenv("BEAMDESK_APP_DIR", app.path().c_str(), 1);
    testsupport::run_in_child([&] {
        MicbridgeLoader loader;
        ASSERT_TRUE(loader.load("Micbridge.so"));
        EXPECT_TRUE(loader.begin(reinterpret_cast<void*>(0x42), testsupport::free_udp_port(),
                                 (app.path() + "/driver/bin/win64/HLXPlugin.ini").c_str()));
        EXPECT_TRUE(loader.end());
    });
    // The bridge's record file lies in the desk program's folder.
    EXPECT_EQ(app.read("logmic.txt"), std::string("vac init ok", 12));
    ::unsetenv("BEAMDESK_APP_DIR");
}

}  // namespace
