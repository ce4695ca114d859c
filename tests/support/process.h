#pragma once
// Running outside programs (ffmpeg, tshark, iperf3, ...) from tests.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
    int exit_code = -1;  // -1 when it did not end normally
    int signal = 0;      // the signal that ended it, 0 if none
    bool timed_out = false;
    std::string output;  // standard output and error together
};

// Runs argv[0] (searched in PATH) with no shell; kills it after timeout_ms.
ProcessResult run_process(const std::vector<std::string>& argv, int timeout_ms = 60000);

// A program started in the background, killed and reaped when destroyed.
class BackgroundProcess {
public:
    explicit BackgroundProcess(const std::vector<std::string>& argv, const std::string& output_file = "/dev/null");
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;
    int pid() const { return pid_; }
    bool running();
    // Waits for the end; returns the exit code, -1 on time-out or a signal.
    int wait(int timeout_ms);
    void kill(int sig = 15);

private:
    int pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

// Runs body in a forked child and fails the calling test when any check in the child
// failed. The child ends with _exit, so only the parent runs the process's exit work
// (a loaded and unloaded plug-in is checked without the parent's state).
void run_in_child(const std::function<void()>& body);

bool have_program(const std::string& name);
// A port that was free a moment ago, below the kernel's ephemeral range.
uint16_t free_udp_port();
// An even port P with P and P+1 free (RTP receivers also bind P+1 for RTCP).
uint16_t free_udp_port_pair();
uint16_t free_tcp_port();
// Empty when the test can create network namespaces (ip netns add and unshare -n, as root),
// else why not, for the test's skip message. Tried once per process.
std::string netns_unavailable_reason();
bool can_use_netns();

}  // namespace testsupport
