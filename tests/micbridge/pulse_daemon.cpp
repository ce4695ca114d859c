/*
 * Runs a PulseAudio server as a child process and talks to it through pactl, both with an
 * environment that points into one temporary folder. The constructor prepares the folders and the
 * startup script, and start() launches the server and polls it until a client is answered. A set
 * process_ stands for a started server: kill() clears it, which is what lets start() launch
 * another on the same socket path.
 */
#include "pulse_daemon.h"

#include <sys/stat.h>

#include <csignal>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "plat/audio/virtual_audio_names.h"

namespace bridgetest {

namespace {

// Goes through env, so the variables reach only the child and this process keeps its own
// environment.
std::vector<std::string> withEnvironment(const testsupport::TempDir& dir, std::vector<std::string> argv) {
    std::vector<std::string> full = {"env",
                                     "HOME=" + dir.file("home"),
                                     "XDG_RUNTIME_DIR=" + dir.file("runtime"),
                                     "PULSE_RUNTIME_PATH=" + dir.file("runtime"),
                                     "PULSE_STATE_PATH=" + dir.file("state"),
                                     "PULSE_SERVER=unix:" + dir.file("native")};
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

}  // namespace

PulseDaemon::PulseDaemon(Start when) {
    if (!testsupport::have_program("pulseaudio") || !testsupport::have_program("pactl")) {
        failure_ = "pulseaudio and pactl are not installed";
        return;
    }
    for (const char* sub : {"home", "runtime", "state"}) {
        std::filesystem::create_directories(dir_.file(sub));
        ::chmod(dir_.file(sub).c_str(), 0700);
    }
    // The server runs with -n and this script alone, so it has no sound devices until a test loads
    // some; auth-anonymous lets clients in without a cookie.
    dir_.write("daemon.pa",
               "load-module module-native-protocol-unix socket=" + dir_.file("native") + " auth-anonymous=1\n");
    if (when == Start::Now) start();
}

bool PulseDaemon::start() {
    if (process_) return true;
    failure_.clear();
    // A server ended by SIGKILL cannot remove its socket file, so the old one is cleared here; a
    // missing file is no error.
    std::filesystem::remove(dir_.file("native"));
    process_ = std::make_unique<testsupport::BackgroundProcess>(
        withEnvironment(dir_, {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                               "--system=no", "--disallow-exit", "-F", dir_.file("daemon.pa")}),
        dir_.file("daemon.log"));
    // Ready when a client gets an answer; a daemon that ends first cannot start here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!process_->running()) break;
        if (pactl({"info"}).exit_code == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Keeps the server's own log as the reason, and clears process_ so that a later start() tries
    // again.
    failure_ = "the private PulseAudio daemon did not start: " + dir_.read("daemon.log");
    process_.reset();
    return false;
}

void PulseDaemon::signal(int sig) {
    if (process_) process_->kill(sig);
}

PulseDaemon::~PulseDaemon() {
    if (!process_) return;
    // A stopped process acts on SIGTERM only once it is continued, so SIGCONT goes first.
    process_->kill(SIGCONT);
    process_->kill(15);
}

void PulseDaemon::useFromThisProcess() const {
    ::setenv("PULSE_SERVER", server().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtimeDir().c_str(), 1);
}

testsupport::ProcessResult PulseDaemon::pactl(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::run_process(withEnvironment(dir_, argv), 20000);
}

bool PulseDaemon::installVirtualDevice() const {
    namespace names = plat::audio;
    const std::string folder = runtimeDir() + "/hlx-virtual-audio";
    // The bridge refuses a device folder that is open to others, hence mode 0700.
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    // The single quotes hold the whole property list together for PulseAudio's parser, and the
    // double quotes inside keep a description with spaces as one value.
    const auto source = pactl({"load-module", "module-pipe-source", std::string("source_name=") + names::kSourceName,
                               "file=" + folder + "/sSonipipe", "format=s16le", "rate=48000", "channels=2",
                               std::string("source_properties='device.description=\"") + names::kCaptureNameFull +
                                   "\" " + names::kHardwareIdProperty + "=" + names::kVirtualHardwareId + "'"});
    const auto sink = pactl({"load-module", "module-null-sink", std::string("sink_name=") + names::kSinkName,
                             std::string("sink_properties='device.description=\"") + names::kRenderName + "\"'"});
    return source.exit_code == 0 && sink.exit_code == 0;
}

void PulseDaemon::kill() {
    if (!process_) return;
    process_->kill(SIGCONT);  // a stopped daemon ends too
    process_->kill(9);
    // Waits for the end, so that a following start() does not overlap with the old server.
    process_->wait(10000);
    process_.reset();
}

}  // namespace bridgetest
