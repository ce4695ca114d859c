// The headset simulator and a receiver on the real pose port 8888, each in a network namespace
// of its own joined by a veth pair, so nothing reaches the machine's own interfaces.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "process.h"
#include "temp_dir.h"

namespace {

// A shell script does the whole run, and the checks below read the two text files it leaves in the
// temporary directory.
TEST(PoseNamespaceTest, SimulatedHeadsetAndReceiverOnPort8888) {
    if (const std::string why = testsupport::netns_unavailable_reason(); !why.empty()) GTEST_SKIP() << why;
    testsupport::TempDir dir;
    // The process id goes into both namespace names, so two runs on one machine do not fight over
    // the same names.
    const std::string tag = std::to_string(::getpid());
    // The raw string is closed and reopened around the tag because nothing is substituted inside
    // it; with pid 1234 the script gets PC=hlxpc1234.
    const std::string script = R"(
set -e
PC=hlxpc)" + tag + R"(
HS=hlxhs)" + tag + R"(
cleanup() { ip netns del $PC 2>/dev/null || true; ip netns del $HS 2>/dev/null || true; }
trap cleanup EXIT
ip netns add $PC
ip netns add $HS
ip -n $PC link add veth0 type veth peer name veth1 netns $HS
ip -n $PC addr add 10.77.0.1/24 dev veth0
ip -n $HS addr add 10.77.0.2/24 dev veth1
ip -n $PC link set veth0 up
ip -n $HS link set veth1 up
ip netns exec $HS "$SIM" pose --to 10.77.0.1 --port 8888 --rate 100 --controllers 2 --seconds 60 --expect-startup > "$DIR/sim.txt" 2>&1 &
SIMPID=$!
# The receiver sends its start-up message once, when it starts: wait until the headset
# listens on 8888 (22B8) before starting it.
n=0
until ip netns exec $HS grep -q ':22B8 ' /proc/net/udp; do
  n=$((n + 1)); [ $n -le 600 ] || { echo "the simulator never bound its port"; exit 9; }
  kill -0 $SIMPID || { echo "the simulator ended early"; exit 9; }
  sleep 0.05
done
ip netns exec $PC "$PROBE" 8888 10.77.0.2 150 30 > "$DIR/probe.txt" 2>&1
kill $SIMPID 2>/dev/null || true
wait $SIMPID || true
)";
    // The paths travel as environment variables, so the script can quote them as "$SIM" and "$DIR"
    // instead of having them pasted into its text.
    const auto result = testsupport::run_process(
        {"env", "SIM=" + testsupport::bin_dir() + "/headset_sim",
         "PROBE=" + testsupport::bin_dir() + "/pose_receiver_probe", "DIR=" + dir.path(), "sh", "-c", script},
        30000);
    // A zero code does not prove that poses arrived: the probe also returns 0 when its time runs
    // out, and the simulator's own exit code is discarded. Hence the text checks that follow.
    ASSERT_EQ(result.exit_code, 0) << result.output;
    const std::string sim = dir.read("sim.txt");
    const std::string probe = dir.read("probe.txt");
    EXPECT_NE(sim.find("startup message from 10.77.0.1:8888"), std::string::npos) << sim;
    EXPECT_NE(probe.find("receiving=1"), std::string::npos) << probe;
    EXPECT_NE(probe.find("address=10.77.0.2"), std::string::npos) << probe;
    EXPECT_NE(probe.find("valid=1"), std::string::npos) << probe;
    // This asks for at least one pose, not for the 150 the probe was told to wait for.
    EXPECT_EQ(probe.find("poses=0"), std::string::npos) << probe;
    // Half a frame is 6944 µs, which makes 11944; dividing by 30 in whole numbers gives 398, and
    // 30 such samples add up to 11940.
    EXPECT_NE(probe.find("latency=11940"), std::string::npos) << probe;  // 5000 µs + half a frame at 72 Hz
}

}  // namespace
