// The system layer beneath the SteamVR integration: where SteamVR's files are,
// the process list, the graphics-driver version, the firewall and running tools.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "plat/system/firewall.h"
#include "plat/system/gpu_driver.h"
#include "plat/system/process_list.h"
#include "plat/system/steamvr_locations.h"
#include "plat/system/tool_process.h"
#include "temp_dir.h"

namespace {

using namespace plat::system;

// Sets or clears an environment variable for one test and puts it back afterwards.
class ScopedEnv {
public:
    // The old value is copied before the change, because setenv may invalidate the pointer that
    // getenv returned. A null value clears the variable.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { old_.empty() ? unsetenv(name_.c_str()) : setenv(name_.c_str(), old_.c_str(), 1); }

private:
    std::string name_;
    // Stays empty when the variable was not set, and the destructor then unsets it again.
    std::string old_;
};

// A null field means that the variable is unset for that case.
struct PathsCase {
    const char* override_path;
    const char* xdg;
    const char* home;
    const char* expected;
};

TEST(SteamVrLocations, RegistryFileComesFromOverrideThenXdgThenHome) {
    const PathsCase cases[] = {
        {"/o/openvrpaths.vrpath", "/x", "/h", "/o/openvrpaths.vrpath"},
        {nullptr, "/x", "/h", "/x/openvr/openvrpaths.vrpath"},
        {nullptr, "/x/", "/h", "/x/openvr/openvrpaths.vrpath"},
        {"", nullptr, "/home/u", "/home/u/.config/openvr/openvrpaths.vrpath"},
    };
    for (const auto& c : cases) {
        // All three variables are set for each case, so the machine's own environment cannot
        // decide the result. The guards end with each pass of the loop and put the old values back
        // before the next case.
        ScopedEnv o("VR_PATHREG_OVERRIDE", c.override_path), x("XDG_CONFIG_HOME", c.xdg), h("HOME", c.home);
        EXPECT_EQ(openvr_paths_file(), c.expected)
            << (c.override_path ? c.override_path : "-") << " " << (c.xdg ? c.xdg : "-");
    }
}

// Any number of trailing slashes is dropped before the rest is added. The two scripts lie directly
// in bin, the server one level deeper in bin/linux64.
TEST(SteamVrLocations, ToolsLieInTheRuntimeFolderWithOrWithoutTrailingSlash) {
    EXPECT_EQ(vrpathreg_program("/s/SteamVR/"), "/s/SteamVR/bin/vrpathreg.sh");
    EXPECT_EQ(vrstartup_program("/s/SteamVR"), "/s/SteamVR/bin/vrstartup.sh");
    EXPECT_EQ(vrserver_program("/s/SteamVR//"), "/s/SteamVR/bin/linux64/vrserver");
}

TEST(NvidiaVersion, TextsGiveHundredths) {
    // The first part times 100 plus the second: 461.09 gives 46109. A second part above 99 is held
    // at 99, so 535.104.05 gives 53599 and not 53604, which would sort above 536.00. Later parts
    // are ignored, a missing second part counts as 0, but a dot with no digits after it is
    // rejected.
    const std::pair<const char*, std::optional<uint32_t>> cases[] = {
        {"461.00", 46100u}, {"461.09", 46109u},    {"535.104.05\n", 53599u}, {"470", 47000u},
        {"", std::nullopt}, {"abc", std::nullopt}, {"461.", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_nvidia_version(text), expected) << text;
}

TEST(NvidiaVersion, ReadFromTheModuleFileAndAbsentWithoutIt) {
    testsupport::TempDir dir;
    dir.write("version", "461.09\n");
    set_nvidia_version_file(dir.file("version"));
    EXPECT_EQ(nvidia_driver_version(), 46109u);
    // A missing file gives no version at all, not a version of 0, so callers can tell the absence
    // of a driver from an old one.
    set_nvidia_version_file(dir.file("missing"));
    EXPECT_EQ(nvidia_driver_version(), std::nullopt);
    set_nvidia_version_file("");
}

// Only folders with a numeric name count as processes, and one without a comm file is skipped, not
// treated as an error. Of the four entries, 1 and 4242 remain, with the line end cut from their
// names.
TEST(ProcessList, ReadsNamesFromAProcTreeAndSkipsOtherEntries) {
    testsupport::TempDir proc;
    proc.write("1/comm", "systemd\n");
    proc.write("4242/comm", "vrserver\n");
    proc.write("self/comm", "ignored\n");
    proc.write("77/status", "no comm: the process ended meanwhile\n");
    auto processes = read_proc_processes(proc.path());
    ASSERT_TRUE(processes);
    ASSERT_EQ(processes->size(), 2u);
    // Directory entries come in no fixed order, so they are sorted before being picked by index.
    std::sort(processes->begin(), processes->end(), [](auto& a, auto& b) { return a.pid < b.pid; });
    EXPECT_EQ((*processes)[1].pid, 4242);
    EXPECT_EQ((*processes)[1].name, "vrserver");
    // An unreadable process folder gives no list, which differs from an empty list.
    EXPECT_FALSE(read_proc_processes(proc.file("nothing")));
}

TEST(ProcessList, RealProcFindsThisProgramAndInjectionReplacesIt) {
    const auto processes = list_processes();
    ASSERT_TRUE(processes);
    // The test's own process is the one entry certain to exist on any machine.
    EXPECT_TRUE(std::any_of(processes->begin(), processes->end(), [](auto& p) { return p.pid == getpid(); }));

    set_process_list_source([] { return std::vector<ProcessEntry>{{9, "vrmonitor"}}; });
    EXPECT_EQ(list_processes()->front().name, "vrmonitor");
    // The source is process-wide; an empty function brings back the real list for later tests.
    set_process_list_source({});
}

TEST(Firewall, ManagedFirewallOnlyWhenFirewalldRunsOrUfwIsSwitchedOn) {
    testsupport::TempDir dir;
    // A list without firewalld makes the results below depend on the file alone, whatever runs on
    // the machine.
    set_process_list_source([] { return std::vector<ProcessEntry>{{5, "bash"}}; });
    // Comment lines, leading blanks and quotes around the value are accepted. A file that lacks
    // the ENABLED key counts as switched off.
    const std::pair<const char*, bool> confs[] = {{"ENABLED=yes\n", true},
                                                  {"# c\n  ENABLED=\"yes\"\n", true},
                                                  {"ENABLED=no\n", false},
                                                  {"LOGLEVEL=low\n", false}};
    for (const auto& [text, active] : confs) {
        dir.write("ufw.conf", text);
        EXPECT_EQ(managed_firewall_active(dir.file("ufw.conf")), active) << text;
    }
    EXPECT_FALSE(managed_firewall_active(dir.file("missing.conf")));
    // A running firewalld is enough by itself, even with no ufw file.
    set_process_list_source([] { return std::vector<ProcessEntry>{{5, "firewalld"}}; });
    EXPECT_TRUE(managed_firewall_active(dir.file("missing.conf")));
    set_process_list_source({});
}

TEST(Firewall, SystemPolicyNeverChangesRules) {
    std::unique_ptr<FirewallPolicy> policy;
    ASSERT_EQ(open_firewall_policy(policy), plat::S_OK);
    // Starts as true so that the false below can only come from the call.
    bool exists = true;
    EXPECT_EQ(policy->rule_exists(L"VR Server", exists), plat::S_OK);
    EXPECT_FALSE(exists);
    EXPECT_EQ(policy->add_rule({L"VR Server Streaming", L"/x/vrserver"}), E_ACCESSDENIED);
}

class ToolProcess : public ::testing::Test {
protected:
    // Qt keeps references to argc and argv for as long as the application object lives, hence the
    // statics. The object is made only if there is none yet, since Qt allows just one per process.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "system_layer_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
};

TEST_F(ToolProcess, ArgumentsReachTheToolUnchangedWithoutAShell) {
    // printf repeats its format for each remaining argument, so every argument comes back followed
    // by a bar. A shell would have run $(id) and split "*;x" at the semicolon.
    const ToolRun run = run_tool("/usr/bin/printf", {"%s|", "a b", "$(id)", "*;x"}, 5000);
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, "a b|$(id)|*;x|");
}

TEST_F(ToolProcess, HangingToolIsKilledAfterTheTimeOut) {
    const auto start = std::chrono::steady_clock::now();
    // The tool would sleep for 20 s but gets 300 ms. The 5 s bound leaves room for a slow machine
    // and still proves that the call did not wait for the tool's own end.
    const ToolRun run = run_tool("/bin/sleep", {"20"}, 300);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.finished);
    EXPECT_LT(elapsed, std::chrono::seconds(5));
}

TEST_F(ToolProcess, MissingToolDoesNotStart) {
    const ToolRun run = run_tool("/nonexistent/vrpathreg.sh", {"show"}, 1000);
    // started tells a tool that could not be run from one that was stopped, where started is true
    // and finished is false.
    EXPECT_FALSE(run.started);
    EXPECT_TRUE(run.output.empty());
}

}  // namespace
