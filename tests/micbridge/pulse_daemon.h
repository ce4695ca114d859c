#pragma once
// A private PulseAudio daemon for one test: its state, runtime folder and socket lie in a
// temporary folder, so nothing of the user's or the system's sound setup is touched. Stopped by
// its process id.
#include <memory>
#include <string>
#include <vector>

#include "process.h"
#include "temp_dir.h"

namespace bridgetest {

class PulseDaemon {
public:
    enum class Start { Now, Later };
    explicit PulseDaemon(Start when = Start::Now);
    ~PulseDaemon();
    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;

    // Empty when the daemon runs; otherwise why it could not be started (the test skips).
    const std::string& failure() const { return failure_; }
    // Points this process's clients (and the virtual device's folder) at the daemon.
    void useFromThisProcess() const;
    std::string server() const { return "unix:" + dir_.file("native"); }
    std::string runtimeDir() const { return dir_.file("runtime"); }

    // Runs pactl against the daemon.
    testsupport::ProcessResult pactl(const std::vector<std::string>& args) const;
    // Loads the virtual device's modules as the installer does: the pipe source and the null sink.
    bool installVirtualDevice() const;
    // Ends the daemon at once (a crash of the sound server).
    void kill();
    // Starts the daemon (again, after kill) on the same folders and socket; false when it does
    // not come up (failure() says why).
    bool start();
    // Sends a signal to the running daemon (SIGSTOP, SIGCONT).
    void signal(int sig);

private:
    testsupport::TempDir dir_;
    std::unique_ptr<testsupport::BackgroundProcess> process_;
    std::string failure_;
};

}  // namespace bridgetest
