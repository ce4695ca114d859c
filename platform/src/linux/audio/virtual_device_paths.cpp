/*
 * Works out where the virtual device's control FIFO lives and keeps that place private to the
 * user. Callers make or check the folder first; both report a readable reason on failure, and a
 * leftover FIFO can then be cleared.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "plat/audio/virtual_audio_names.h"

namespace plat::audio {

// An unset and an empty variable are treated alike. The fallback carries the user id because /tmp
// is shared, so two users get different folders.
std::string virtual_device_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) return std::string(runtime) + "/hlx-virtual-audio";
    return "/tmp/hlx-virtual-audio-" + std::to_string(::getuid());
}

std::string virtual_control_path() {
    // The control device's name without its device-namespace prefix.
    std::string name = kControlDeviceName;
    const auto slash = name.rfind('\\');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    return virtual_device_folder() + "/" + name;
}

bool check_virtual_device_folder(std::string& reason) {
    const std::string folder = virtual_device_folder();
    struct stat st {};
    // lstat looks at the entry itself; stat would follow a link and hide it from the next test.
    if (::lstat(folder.c_str(), &st) != 0) {
        reason = folder + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        reason = folder + " is a symbolic link";
    } else if (!S_ISDIR(st.st_mode)) {
        reason = folder + " is not a folder";
    } else if (st.st_uid != ::geteuid()) {
        // Special bits count as well, so modes 0750 and 1700 both fail the comparison with 0700
        // that follows.
        reason = folder + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    } else if ((st.st_mode & 07777) != 0700) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        reason = folder + " may be entered by others (mode " + mode + ", not 0700)";
    } else {
        return true;
    }
    return false;
}

bool make_virtual_device_folder(std::string& reason) {
    const std::string folder = virtual_device_folder();
    // An existing folder is no error, but someone else may have made it, so it goes through the
    // same check as a new one.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        reason = folder + " cannot be made: " + std::strerror(errno);
        return false;
    }
    return check_virtual_device_folder(reason);
}

// True means nothing stands in the way as far as this function is concerned, not that a FIFO was
// removed. Other file types and other users' FIFOs are left alone.
bool remove_stale_control_fifo(std::string& reason) {
    const std::string path = virtual_control_path();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != ::geteuid()) return true;
    // Opening for writing without waiting fails with ENXIO exactly when no reader holds it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        ::close(fd);
        return true;  // a sound server still reads it
    }
    if (errno != ENXIO) return true;
    // ENOENT means it vanished after the open, which is the wanted outcome.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        reason = path + " cannot be removed: " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace plat::audio
