// Another local user against the headset microphone: they can neither share the microphone's
// port during a session nor slip their own FIFO under the virtual device. Acting as another user
// needs root (the tests then run a child as "nobody"); without it they skip.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "DriverInstaller.h"
#include "bridge_fixture.h"
#include "pulse_daemon.h"

namespace bridgetest {
namespace {

namespace names = plat::audio;

std::string whyNotAnotherUser() {
    if (::geteuid() != 0) return "acting as another user needs root";
    if (!::getpwnam("nobody")) return "there is no user nobody";
    return {};
}

// Runs fn in a child process as user nobody; its result (1 when the child could not switch).
int asNobody(const std::function<int()>& fn) {
    const passwd* nobody = ::getpwnam("nobody");
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(1);
        ::_exit(fn());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

class OtherUserPort : public BridgeTest {};

TEST_F(OtherUserPort, CannotBindTheMicrophonePortWhileASessionRuns) {
    if (const auto why = whyNotAnotherUser(); !why.empty()) GTEST_SKIP() << why;
    const uint16_t port = testsupport::free_udp_port();
    ASSERT_TRUE(begin(port));
    // They ask for address reuse, which would let them share a port bound with it.
    const int result = asNobody([port] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return 2;
        return errno == EADDRINUSE ? 0 : 3;
    });
    EXPECT_EQ(result, 0) << "2: the other user bound the microphone's port";
    EXPECT_TRUE(micbridge::MicAudioEnd());
}

// Whether this process may make a private mount namespace (a /tmp of its own for the test).
std::string whyNoPrivateTmp() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(::unshare(CLONE_NEWNS) == 0 ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "no private mount namespace can be made here";
}

TEST(OtherUserFolder, TheInstallerAndTheBridgeRefuseADeviceFolderTheUserDoesNotSolelyOwn) {
    if (auto why = whyNotAnotherUser() + whyNoPrivateTmp(); !why.empty()) GTEST_SKIP() << why;
    testsupport::run_in_child([] {
        // A /tmp of this child's own, where the device's folder lies when XDG_RUNTIME_DIR is unset.
        ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
        ASSERT_EQ(::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        ASSERT_EQ(::mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777,size=64m"), 0);
        PulseDaemon daemon;
        ASSERT_TRUE(daemon.failure().empty()) << daemon.failure();
        daemon.useFromThisProcess();
        ::unsetenv("XDG_RUNTIME_DIR");
        const std::string folder = names::virtual_device_folder();
        const std::string fifo = names::virtual_control_path();
        ASSERT_EQ(folder.rfind("/tmp/", 0), 0u) << folder;

        struct Case {
            const char* name;
            std::function<void()> prepare;
            const char* reason;
        };
        const std::vector<Case> cases = {
            {"made first by another user, with their FIFO in it",
             [&] {
                 ASSERT_EQ(asNobody([&] {
                               return ::mkdir(folder.c_str(), 0777) == 0 && ::chmod(folder.c_str(), 0777) == 0 &&
                                              ::mkfifo(fifo.c_str(), 0666) == 0
                                          ? 0
                                          : 1;
                           }),
                           0);
             },
             "belongs to another user"},
            {"a link to another user's folder",
             [&] {
                 ASSERT_EQ(asNobody([&] {
                               return ::mkdir("/tmp/theirs", 0777) == 0 && ::symlink("/tmp/theirs", folder.c_str()) == 0
                                          ? 0
                                          : 1;
                           }),
                           0);
             },
             "is a symbolic link"},
            {"the user's own, but open to others",
             [&] {
                 ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
                 ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
             },
             "mode 0755"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            std::filesystem::remove_all(folder);
            std::filesystem::remove_all("/tmp/theirs");
            c.prepare();
            std::vector<std::string> shown;
            auto registry = names::make_device_registry();
            EXPECT_EQ(sndsetup::InstallDriver(
                          *registry, testsupport::source_dir() + "/sndsetup/tlkvad.inf",
                          [&](const std::string& text) { shown.push_back(text); }, [](int) {}),
                      -7);
            ASSERT_FALSE(shown.empty());
            EXPECT_NE(shown.back().find(c.reason), std::string::npos) << shown.back();
            EXPECT_EQ(daemon.pactl({"list", "short", "sources"}).output.find(names::kSourceName), std::string::npos)
                << "no source reads a FIFO there";
            auto audio = names::make_system_audio();
            EXPECT_EQ(audio->openControlDevice(names::kControlDeviceName), nullptr);
            EXPECT_NE(audio->controlOpenFailure().find(c.reason), std::string::npos) << audio->controlOpenFailure();
        }

        // The folder is the user's own, but the FIFO in it is not: the bridge does not write to it.
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all("/tmp/theirs");
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_EQ(::chown(fifo.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        auto audio = names::make_system_audio();
        EXPECT_EQ(audio->openControlDevice(names::kControlDeviceName), nullptr);
        EXPECT_NE(audio->controlOpenFailure().find("belongs to another user"), std::string::npos)
            << audio->controlOpenFailure();
        ::close(reader);
    });
}

}  // namespace
}  // namespace bridgetest
