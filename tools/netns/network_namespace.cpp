/*
 * Puts the calling thread in a network namespace where loopback is up. The first call unshares and
 * keeps a descriptor and inode of the result; later calls compare inodes, then try setns, and make
 * another namespace only if both fail. One mutex covers the whole sequence, since threads share
 * that descriptor and inode.
 */
#include "network_namespace.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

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

// The namespace made by the first call, kept open for the life of the process.
std::mutex madeMutex;
int madeNamespace = -1;
ino_t madeInode = 0;

// Namespaces belong to threads, hence thread-self. A failed stat gives 0, which the caller takes
// as unknown, not as a match.
ino_t CurrentInode() {
    struct stat info {};
    return ::stat("/proc/thread-self/ns/net", &info) == 0 ? info.st_ino : 0;
}

bool MakeNew(std::string* why) {
    int flags = CLONE_NEWNET;
    if (::geteuid() != 0) flags |= CLONE_NEWUSER;
    if (::unshare(flags) != 0) {
        *why = std::string("cannot make a private network namespace: ") + std::strerror(errno);
        return false;
    }
    return LoopbackUp(why);
}

}  // namespace

bool EnterPrivateNetwork(std::string* why) {
    std::lock_guard lock(madeMutex);
    if (madeNamespace >= 0) {
        const ino_t current = CurrentInode();
        // A thread already inside returns here without setns, which needs privileges.
        if (current != 0 && current == madeInode) return true;
        if (::setns(madeNamespace, CLONE_NEWNET) == 0) return true;
    }
    if (!MakeNew(why)) return false;
    // Closed only after MakeNew succeeds, so a failure leaves the earlier namespace available to
    // the next call.
    if (madeNamespace >= 0) ::close(madeNamespace);
    madeNamespace = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    madeInode = CurrentInode();
    return true;
}

}  // namespace netns
