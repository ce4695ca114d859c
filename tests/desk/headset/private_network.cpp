/*
 * Gives tests network namespaces of their own by running the `ip` tool and switching the calling
 * thread with setns. Failures travel as text, where an empty string means success, so the
 * NamedNamespace constructor derives created_ from an empty error_. enter() keeps a descriptor of
 * the thread's former namespace in home_, and leave() needs it to go back.
 */
#include "private_network.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include "process.h"
#include "network_namespace.h"

namespace headsettest {

std::string enterPrivateNetwork() {
    std::string why;
    return netns::EnterPrivateNetwork(&why) ? std::string() : why;
}

std::string ip(const std::string& arguments) {
    // Words are split at white space alone, so quotes do not hold an argument together.
    std::vector<std::string> argv{"ip"};
    std::istringstream words(arguments);
    for (std::string word; words >> word;) argv.push_back(word);
    const auto result = testsupport::run_process(argv, 20000);
    if (result.exit_code == 0) return {};
    return "ip " + arguments + ": " + (result.output.empty() ? "failed" : result.output);
}

NamedNamespace::NamedNamespace(std::string name) : name_(std::move(name)) {
    error_ = ip("netns add " + name_);
    created_ = error_.empty();
}

NamedNamespace::~NamedNamespace() {
    if (home_ >= 0) ::close(home_);
    if (created_) ip("netns del " + name_);
}

bool NamedNamespace::enter() {
    // A network namespace belongs to a thread, hence thread-self and not self.
    home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
    // CLONE_NEWNET makes setns refuse a descriptor of another namespace type.
    const bool ok = home_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    if (!ok) error_ = std::string("setns: ") + std::strerror(errno);
    if (target >= 0) ::close(target);
    return ok;
}

bool NamedNamespace::leave() {
    const bool ok = ::setns(home_, CLONE_NEWNET) == 0;
    if (!ok) error_ = std::string("setns back: ") + std::strerror(errno);
    ::close(home_);
    home_ = -1;
    return ok;
}

}  // namespace headsettest
