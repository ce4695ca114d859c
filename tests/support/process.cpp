/*
 * Starts outside programs for tests, hands out free ports and finds out whether network namespaces
 * can be made. Programs are started with posix_spawnp and reaped with waitpid, whose status
 * decode_status turns into an exit code or -1. run_process waits and collects the output, while
 * BackgroundProcess keeps the pid and must stop using it once the child is reaped. The UDP and TCP
 * port functions share one search and one record of ports given out. The namespace probe works
 * through run_process, and its answer is kept.
 */
#include "process.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace testsupport {
namespace {

// The pointers lead into argv's own strings, so argv must outlive the result. The null at the end
// tells posix_spawnp where the arguments stop.
std::vector<char*> to_argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// A signal gives -1, with its number stored in r when there is one: killed by signal 9 means -1
// and signal 9.
int decode_status(int status, ProcessResult* r) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (r && WIFSIGNALED(status)) r->signal = WTERMSIG(status);
    return -1;
}

bool port_is_free(int type, uint16_t port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Ports come from below the kernel's ephemeral range (32768 and up), so a socket that
// another test binds to port 0 can never take a port handed out here; the start is
// random per call, so parallel test programs rarely probe the same ports.
uint16_t free_port(int type, uint16_t run_length) {
    constexpr uint32_t kFirst = 20000, kCount = 12000;
    static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    static std::mutex mutex;
    // A port handed out is usually bound only later, so it still looks free: without this a
    // test asking for two ports in a row could be given the same one twice.
    static std::set<uint16_t> handed_out;
    std::lock_guard lock(mutex);
    // Forgets the record after more than 1500 ports (12000 / 8), so it cannot use up the range in
    // a long run.
    if (handed_out.size() > kCount / 8) handed_out.clear();
    const uint32_t start = random() % kCount;
    for (uint32_t i = 0; i < kCount; i += 2) {
        // Clearing the lowest bit gives even ports from 20000 to 31998, so a pair ends at 31999 at
        // most. With start 11999 the first port tried is 31998 and the next, after wrapping round,
        // 20000.
        const auto port = static_cast<uint16_t>(kFirst + ((start + i) % kCount & ~1u));
        bool all_free = true;
        for (uint16_t k = 0; k < run_length && all_free; ++k) {
            const auto candidate = static_cast<uint16_t>(port + k);
            all_free = !handed_out.count(candidate) && port_is_free(type, candidate);
        }
        if (!all_free) continue;
        for (uint16_t k = 0; k < run_length; ++k) handed_out.insert(static_cast<uint16_t>(port + k));
        return port;
    }
    return 0;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, int timeout_ms) {
    ProcessResult result;
    int pipefd[2];
    // Close-on-exec keeps the pipe out of programs that other threads start meanwhile; a stray
    // write end there would hold back the end of output. The copies made by dup2 lose the flag, so
    // the child keeps its 1 and 2.
    if (::pipe2(pipefd, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    auto args = to_argv(argv);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The parent's write end must be closed next, or read would never report the end of the
    // output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipefd[1]);
    if (rc != 0) {
        ::close(pipefd[0]);
        result.output = "spawn failed: " + argv[0];
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char buf[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p{pipefd[0], POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 200)));
        if (n < 0 && errno != EINTR) break;
        if (n > 0) {
            const ssize_t got = ::read(pipefd[0], buf, sizeof buf);
            if (got <= 0) break;
            result.output.append(buf, static_cast<size_t>(got));
        }
    }
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // After a time-out the status is not decoded, so signal stays 0 and timed_out tells the
    // reason.
    result.exit_code = result.timed_out ? -1 : decode_status(status, &result);
    return result;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, const std::string& output_file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Follows the open of descriptor 1: the other way round, errors would go to the parent's
    // standard output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    auto args = to_argv(argv);
    pid_t pid = -1;
    // When the start fails pid_ stays -1: running() is then false, wait() gives -1 and nothing is
    // signalled.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
}

BackgroundProcess::~BackgroundProcess() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
    }
}

bool BackgroundProcess::running() {
    if (pid_ <= 0 || reaped_) return false;
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
        // Once reaped, the system may give the pid to another process, so from here on nothing
        // signals or waits for it; status_ keeps the result for wait().
        reaped_ = true;
        return false;
    }
    return true;
}

int BackgroundProcess::wait(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (running()) {
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return reaped_ ? decode_status(status_, nullptr) : -1;
}

void BackgroundProcess::kill(int sig) {
    if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
}

void run_in_child(const std::function<void()>& body) {
    // Text still buffered at the fork would otherwise be printed by both processes.
    std::fflush(stdout);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        body();
        // _exit does not flush stdio, so the child's messages would be lost. Its failures are
        // recorded only in its own memory and reach the parent as exit code 1.
        std::fflush(stdout);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's checks failed, see above";
}

bool have_program(const std::string& name) {
    return run_process({"sh", "-c", "command -v " + name}, 5000).exit_code == 0;
}

uint16_t free_udp_port() {
    return free_port(SOCK_DGRAM, 1);
}
uint16_t free_udp_port_pair() {
    return free_port(SOCK_DGRAM, 2);
}
uint16_t free_tcp_port() {
    return free_port(SOCK_STREAM, 1);
}

namespace {

std::string first_line(const std::string& text) {
    const std::string line = text.substr(0, text.find('\n'));
    return line.empty() ? "failed" : line;
}

// Root alone is not enough: a container without the right to make namespaces, or a chroot
// whose / is not a mount point (ip netns add bind-mounts under /run/netns), refuses them.
// So both ways the tests use are tried once, for real.
std::string probe_netns() {
    if (::geteuid() != 0) return "needs root to make network namespaces";
    if (!have_program("ip") || !have_program("unshare")) return "needs the ip and unshare tools";
    const std::string name = "hlxprobe" + std::to_string(::getpid());
    const ProcessResult add = run_process({"ip", "netns", "add", name}, 20000);
    if (add.exit_code != 0) return "network namespaces cannot be made here: ip netns add: " + first_line(add.output);
    run_process({"ip", "netns", "del", name}, 20000);
    const ProcessResult unshare = run_process({"unshare", "-n", "true"}, 20000);
    if (unshare.exit_code != 0)
        return "network namespaces cannot be made here: unshare -n: " + first_line(unshare.output);
    return {};
}

}  // namespace

std::string netns_unavailable_reason() {
    static std::mutex mutex;
    // An empty optional means not tried yet, an empty string means namespaces work. The lock is
    // held during the probe, so a second thread waits for the answer instead of probing too.
    static std::optional<std::string> reason;
    std::lock_guard<std::mutex> lock(mutex);
    if (!reason) reason = probe_netns();
    return *reason;
}

bool can_use_netns() {
    return netns_unavailable_reason().empty();
}

}  // namespace testsupport
