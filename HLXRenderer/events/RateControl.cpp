/*
 * Start opens the report socket and starts the worker, whose ProcessLoop calls ReceiveOne, which
 * passes a datagram on to ProcessReport. There decision_ takes the count, and a finished window
 * publishes its level through the atomic level_, which readers use to index the ladders.
 * Uninitialize undoes Start, and the destructor calls it.
 */
#include "events/RateControl.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "HLXUtils/Log.h"
#include "plat/hresult.h"

namespace HLX {

// Integer division drops the remainder: 1001 gives the steps 1001, 500 and 250.
RateControl::RateControl(uint32_t bitrate, uint32_t maxBitrate, int32_t fps)
    : bitrateLadder_{bitrate, bitrate / 2, bitrate / 4},
      maxBitrateLadder_{maxBitrate, maxBitrate / 2, maxBitrate / 4},
      decision_(fps),
      thread_(std::make_unique<HLXThread>("RateControlWorkerThread",
                                          [this](HLXThread::CBType type) { return ProcessLoop(type); })) {
    Log(2, nullptr, "RateControl::RateControl");
}

RateControl::~RateControl() {
    Uninitialize();
}

int32_t RateControl::Start() {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        Log(5, nullptr, "RateControl::RateControl failed to create socket - %d", errno);
        return plat::E_FAIL;
    }
    // Stored before bind, so that after a later failure Uninitialize still closes it.
    socket_ = s;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(kReportPort);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        Log(5, nullptr, "RateControl::RateControl bind failed - %d", errno);
        return plat::E_FAIL;
    }
    // The worker wakes every 4 ms, so a stop never waits long for a report that does not come.
    const timeval timeout{0, 4000};
    if (::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
        Log(5, nullptr, "RateControl::RateControl setsockopt failed  - %d", errno);
        return plat::E_FAIL;
    }
    Log(2, nullptr, "RateControl::RateControl starting the workerthread");
    thread_->Start();
    return plat::S_OK;
}

void RateControl::Uninitialize() {
    if (thread_->IsRunning() || socket_ >= 0) Log(2, nullptr, "in RateControl::Uninitialize");
    // Stop comes before close because the worker reads socket_ without a lock; closing first could
    // leave it receiving on a descriptor number already reused.
    thread_->Stop(true);
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
}

bool RateControl::ProcessLoop(HLXThread::CBType type) {
    switch (type) {
        case HLXThread::Started:
            Log(2, nullptr, "RateControl::ProcessLoop started");
            return true;
        case HLXThread::Stopping:
            Log(2, nullptr, "RateControl::ProcessLoop stopped");
            return false;
        case HLXThread::Running:
            ReceiveOne();
            return true;
    }
    return false;
}

void RateControl::ReceiveOne() {
    uint8_t buffer[1024];
    const ssize_t n = ::recvfrom(socket_, buffer, sizeof buffer, 0, nullptr, nullptr);
    if (n < 0) {
        // A quiet link ends here with EAGAIN after each 4 ms timeout, so timeouts and interrupted
        // calls are not logged.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            Log(5, nullptr, "RateControl::ProcessLoop recvfrom failed - %d", errno);
        return;
    }
    ProcessReport(buffer, static_cast<size_t>(n));
}

void RateControl::ProcessReport(const uint8_t* data, size_t size) {
    const auto txPending = ParseRateReport(data, size);
    if (!txPending) return;
    // At 60 fps the window is 1000 / 60 = 16 reports, so this stores on every sixteenth one.
    // Relaxed order suffices because the index is all that is handed over; the ladders are fixed
    // at construction.
    if (decision_.AddReport(*txPending)) level_.store(decision_.Level(), std::memory_order_relaxed);
}

}  // namespace HLX
