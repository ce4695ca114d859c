#include "network_namespace.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace netns {
namespace {

bool LoopbackUp(std::string* why) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *why = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        ok = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    if (!ok) *why = std::string("loopback: ") + std::strerror(errno);
    ::close(fd);
    return ok;
}

}  // namespace

bool EnterPrivateNetwork(std::string* why) {
    int flags = CLONE_NEWNET;
    if (::geteuid() != 0) flags |= CLONE_NEWUSER;
    if (::unshare(flags) != 0) {
        *why = std::string("cannot make a private network namespace: ") + std::strerror(errno);
        return false;
    }
    return LoopbackUp(why);
}

}  // namespace netns
