/*
 * Runs a UDP socket and its receive thread beside three pose sources that callers poll. The
 * constructor opens the files, then the socket, then starts the thread; datagrams go through
 * ReceiveOne into tracker_, and GetPose picks the mouse, the file or tracker_ by mode_. The thread
 * works on the socket, buffer_ and tracker_, while fileMutex_ guards the feeders and output files
 * used by callers. If the socket can't be opened no thread starts, but the mouse and file modes
 * still give poses.
 */
#include "pose/HLXPoseReceiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "HLXUtils/HLXSettings.h"
#include "HLXUtils/Log.h"
#include "plat/clock.h"

namespace HLX {
namespace {

constexpr const char* kName = "HLXPoseReceiver";
constexpr const char* kThreadName = "HLXPPoseReceiver";
constexpr char kStartupMessage[8] = {'d', 'u', 'm', 'm', 'y', 0, 0, 0};

// A fixed-size text field of the settings block as a string, even without its terminator.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

}  // namespace

HLXPoseReceiver::HLXPoseReceiver(uint32_t hostKind, const PluginSettings* settings, const std::string& remoteIPAddr,
                                 ClockNs nowNs)
    : hostKind_(hostKind), nowNs_(std::move(nowNs)) {
    if (settings) {
        mode_ = settings->poseFeederMode;
        // Checked before the cast to 16 bits, which would silently turn 74424 into 8888.
        if (settings->posePort > 0 && settings->posePort <= 65535)
            port_ = static_cast<uint16_t>(settings->posePort);
        else
            port_ = 0;  // refused at bind
    }
    OpenFiles(settings);
    if (!OpenSocket()) return;

    // The lambda captures this, so the thread has to end before the members it uses are destroyed;
    // the destructor sees to that.
    thread_ = std::make_unique<HLXThread>(kThreadName, [this](HLXThread::CBType type) {
        if (type != HLXThread::Running) return type == HLXThread::Started;
        return ReceiveOne();
    });
    thread_->Start();
    if (!remoteIPAddr.empty()) SendStartupMessage(remoteIPAddr);
}

HLXPoseReceiver::~HLXPoseReceiver() {
    // The flag is set before the shutdown, so a receive woken by it finds stopping_ true. The
    // descriptor is closed last: closed while the thread still used it, its number could be reused
    // for another file or socket.
    stopping_.store(true, std::memory_order_release);
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);  // wakes a receive that waits
    if (thread_) thread_->Stop(true);
    thread_.reset();
    if (socket_ >= 0) ::close(socket_);
}

void HLXPoseReceiver::OpenFiles(const PluginSettings* settings) {
    if (!settings) return;
    // Only file mode opens an input, but the output files are tried in each mode, so mouse and
    // network poses can be recorded too.
    if (mode_ == kModeFile) {
        input_ = std::make_unique<PoseFileFeeder>(ToNativePath(FieldText(settings->inputFile)), hostKind_);
        Log(2, nullptr,
            input_->IsOpen() ? "filemode:opening poseinput file" : "filemode:unable to open poseinput file");
    }
    poseOutput_ = std::make_unique<PoseLineFile>(ToNativePath(FieldText(settings->outputFile)));
    if (poseOutput_->IsOpen()) Log(2, nullptr, "filemode:writing into poseoutputfilewriter");
    controllerOutput_ = std::make_unique<PoseLineFile>(ToNativePath(FieldText(settings->controllerOutputFile)));
    if (controllerOutput_->IsOpen()) Log(2, nullptr, "filemode:writing into Controllerposeoutputfilewriter");
}

bool HLXPoseReceiver::OpenSocket() {
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (socket_ < 0) {
        Log(5, nullptr, "%s : Failed to create socket! (%d)", kName, errno);
        return false;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port_);
    // Port 0 is refused here because bind would accept it and let the system choose a free port.
    if (port_ == 0 || ::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        Log(5, nullptr, "%s : Failed to bind to socket address! (%d)", kName, port_ == 0 ? EINVAL : errno);
        ::close(socket_);
        // Keeps the destructor from shutting down and closing the descriptor a second time.
        socket_ = -1;
        return false;
    }
    timeval timeout{};
    // 1000 ms splits into 1 s and 0 us; 1500 ms would give 1 s and 500000 us.
    timeout.tv_sec = kReceiveTimeoutMs / 1000;
    timeout.tv_usec = static_cast<suseconds_t>(kReceiveTimeoutMs % 1000) * 1000;
    if (::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
        Log(5, nullptr, "%s : Failed to set socket receive timeout! (%d)", kName, errno);
    }
    return true;
}

// Uses the bound socket, so the message carries the pose port as both source and destination. A
// failure is only logged and receiving goes on.
void HLXPoseReceiver::SendStartupMessage(const std::string& remoteIPAddr) {
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port_);
    int error = 0;
    if (::inet_pton(AF_INET, remoteIPAddr.c_str(), &remote.sin_addr) != 1) {
        error = EINVAL;
    } else if (::sendto(socket_, kStartupMessage, sizeof kStartupMessage, 0, reinterpret_cast<const sockaddr*>(&remote),
                        sizeof remote) != static_cast<ssize_t>(sizeof kStartupMessage)) {
        error = errno;
    }
    if (error != 0) Log(5, nullptr, "%s : Failed to send startup message! (%d)", kName, error);
}

// One pass of the receive thread. Time-outs, socket errors and senders without an IPv4 address
// return true so that receiving continues; only stopping_ makes it return false.
bool HLXPoseReceiver::ReceiveOne() {
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = ::recvfrom(socket_, buffer_, sizeof buffer_, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    // Tested before n, because the destructor's shutdown can end the wait with 0 bytes or an
    // error, which would otherwise be handled as a datagram or logged.
    if (stopping_.load(std::memory_order_acquire)) return false;
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            tracker_.HandleTimeout();
        else if (errno != EINTR)
            Log(5, nullptr, "%s : Failed to recv data on socket! (%d)", kName, errno);
        return true;
    }
    char sender[INET_ADDRSTRLEN] = {};
    if (from.sin_family != AF_INET || !::inet_ntop(AF_INET, &from.sin_addr, sender, sizeof sender)) return true;
    tracker_.HandleDatagram(buffer_, static_cast<std::size_t>(n), sender, NowNs());
    return true;
}

int64_t HLXPoseReceiver::NowNs() const {
    return nowNs_ ? nowNs_() : plat::now_ns();
}

void HLXPoseReceiver::GetPose(PoseRecord* out) {
    if (out == nullptr) return;
    const uint64_t nowUs = static_cast<uint64_t>(NowNs() / 1000);
    // Held across the feeders' Next as well as the write, since both feeders carry state from one
    // call to the next.
    std::lock_guard lock(fileMutex_);
    if (mode_ == kModeMouse) {
        *out = mouse_.Next(nowUs);
    } else if (mode_ == kModeFile) {
        *out = input_ && input_->IsOpen() ? input_->Next(nowUs) : PoseRecord{};
    } else {
        *out = tracker_.Pose();
    }
    if (poseOutput_ && poseOutput_->IsOpen()) {
        char line[256];
        const std::size_t length = FormatPoseLine(*out, line, sizeof line);
        poseOutput_->Write(line, length);
        // Playback for this host kind uses one line and skips the next, so writing each line twice
        // keeps every recorded pose.
        if (hostKind_ == PoseFileFeeder::kVrDriver) poseOutput_->Write(line, length);
    }
}

void HLXPoseReceiver::GetControllerPose(ControllerPose* out, uint32_t index) {
    if (out == nullptr) return;
    *out = tracker_.Controller(index);
    // Needed only for the output file; the pose has already been read from tracker_, which this
    // lock doesn't cover.
    std::lock_guard lock(fileMutex_);
    if (controllerOutput_ && controllerOutput_->IsOpen()) {
        char line[512];
        controllerOutput_->Write(line, FormatControllerLine(*out, line, sizeof line));
    }
}

}  // namespace HLX
