/*
 * Runs the current gtest test again in a child process with its own mount and network namespaces,
 * and offers helpers that alter file systems there. The parent probes whether such namespaces can
 * be made, then starts this same binary with a filter for the one test and a marker variable in
 * the environment. The child finds the marker through inside(), which keeps it from starting a
 * further child. Call the mounting helpers only in that child, since they act on the namespace of
 * the calling process.
 */
#include "private_mounts.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

#include "process.h"

namespace privatemounts {

namespace {

constexpr const char* kInsideVariable = "HLX_TEST_IN_PRIVATE_MOUNTS";

std::string ownProgram() {
    // readlink() adds no terminating zero, so the text is built from the returned length.
    std::vector<char> path(4096);
    const ssize_t size = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    return size > 0 ? std::string(path.data(), static_cast<size_t>(size)) : std::string();
}

}  // namespace

bool inside() {
    const char* value = std::getenv(kInsideVariable);
    return value && std::strcmp(value, "1") == 0;
}

Outcome runCurrentTestInside() {
    Outcome outcome;
    if (!testsupport::have_program("unshare")) {
        outcome.skipped = true;
        outcome.report = "no unshare program here";
        return outcome;
    }
    // Needs a running test; outside one gtest gives null here.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
    const testsupport::ProcessResult probe =
        testsupport::run_process({"unshare", "-m", "-n", "--propagation", "private", "true"}, 30000);
    // The probe runs only `true`, so a failure speaks of the namespaces and not of the test, and
    // leads to a skip.
    if (probe.exit_code != 0) {
        outcome.skipped = true;
        outcome.report = "no private mount and network namespace here (needs root): " + probe.output;
        return outcome;
    }
    const testsupport::ProcessResult run = testsupport::run_process(
        {"unshare", "-m", "-n", "--propagation", "private", "env", std::string(kInsideVariable) + "=1", ownProgram(),
         "--gtest_filter=" + filter},
        280000);
    outcome.report = run.output;
    outcome.skipped = run.exit_code == 0 && run.output.find("[  SKIPPED ]") != std::string::npos;
    // The exit code alone is not enough: gtest also exits with 0 when the test was skipped or the
    // filter matched nothing. The count of one passed test rules out both.
    outcome.passed = run.exit_code == 0 && run.output.find("[  PASSED  ] 1 test") != std::string::npos;
    if (outcome.skipped) {
        const size_t at = run.output.find("Skipped");
        outcome.report = at == std::string::npos ? run.output : run.output.substr(at);
    }
    return outcome;
}

bool mountTmpfs(const std::string& folder, int kilobytes, std::string* why) {
    const std::string options = "size=" + std::to_string(kilobytes) + "k";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0) return true;
    if (why) *why = "cannot mount a tmpfs on " + folder + ": " + std::strerror(errno);
    return false;
}

std::string fillUp(const std::string& folder) {
    const std::string path = folder + "/filler";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return path;
    const std::vector<char> block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // The last pages: byte by byte until nothing more fits.
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
    return path;
}

bool makeReadOnly(const std::string& folder, std::string* why) {
    // Two steps are needed because Linux ignores the read-only flag while creating a bind mount;
    // the remount then applies it.
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
        ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0)
        return true;
    if (why) *why = "cannot make " + folder + " read-only: " + std::strerror(errno);
    return false;
}

}  // namespace privatemounts
