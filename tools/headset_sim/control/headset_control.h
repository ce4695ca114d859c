#pragma once
// A stand-in for the headset's control side, for tests and for trying the desk program by hand.
//
// One UDP socket, bound to the headset's control port, both receives what the PC sends
// (announcements, bit rate) and sends the headset's frames to the PC's listen port. A receive
// thread records every datagram with its sender and destination address (so a test can tell a
// broadcast from a unicast) and can answer each announcement with a status message, as a headset
// does while it looks for its PC.
//
// Typical use:
//   headset_control::HeadsetControl headset;
//   headset.start({.bind_address = "127.0.0.1", .port = headset_port,
//                  .pc_address = "127.0.0.1", .pc_port = pc_port}, &error);
//   headset.send_status({.name = "Arda-7", .hmd_battery = 80});
//   headset.wait_for_announcements(1, 2000);
//   headset.send_stream_request(headset_control::kTypeStreamRequest);
//   headset.stop();  // also done by the destructor; joins the receive thread
//
// Every method may be called from any thread. Nothing here allocates per datagram beyond the
// recorded copy.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control_messages.h"

namespace headset_control {

struct Options {
    std::string bind_address = "0.0.0.0";  // local IPv4 address of the headset's socket
    uint16_t port = 29876;                 // headset control port; 0 picks a free one
    std::string pc_address;                // where frames go; empty: the sender of the last announcement
    uint16_t pc_port = 29875;              // the PC's listen port
    bool answer_announcements = false;     // answer each announcement with the current status
};

struct Datagram {
    Bytes data;
    std::string from_address;  // dotted IPv4
    uint16_t from_port = 0;
    std::string to_address;  // the destination the PC used (broadcast or unicast), "" if unknown
    std::chrono::steady_clock::time_point received_at;
};

struct ReceivedAnnouncement {
    Announcement announcement;
    Datagram datagram;
};

struct ReceivedBitrate {
    Bitrate bitrate;
    Datagram datagram;
};

class HeadsetControl {
public:
    HeadsetControl() = default;
    ~HeadsetControl();
    HeadsetControl(const HeadsetControl&) = delete;
    HeadsetControl& operator=(const HeadsetControl&) = delete;

    // Binds the socket and starts the receive thread; false with *error set on failure.
    bool start(const Options& options, std::string* error = nullptr);
    // Stops and joins the receive thread and closes the socket. Records stay readable.
    void stop();
    uint16_t bound_port() const { return bound_port_; }

    // The status used to answer announcements (and by send_status()).
    void set_status(const Status& status);
    bool send_status();
    bool send_status(const Status& status);  // also becomes the current status
    bool send_stream_request(uint8_t type);  // kTypeStreamRequest or kTypeStreamRequestWide
    bool send_bandwidth_test(bool start);
    bool send_raw(const Bytes& frame);
    // Status messages sent so far (by send_status() or as answers to announcements).
    size_t statuses_sent() const;

    // What arrived so far, in order.
    std::vector<Datagram> received() const;
    std::vector<ReceivedAnnouncement> announcements() const;
    std::vector<ReceivedBitrate> bitrates() const;
    // Wait until at least `count` of the kind have arrived; false on time-out.
    bool wait_for_announcements(size_t count, int timeout_ms) const;
    bool wait_for_bitrates(size_t count, int timeout_ms) const;
    void clear();

    // Called on the receive thread for every datagram after it has been recorded.
    void set_observer(std::function<void(const Datagram&)> observer);

private:
    void receive_loop();
    void handle(const Datagram& datagram);
    bool send_to_pc(const Bytes& frame);
    bool send_status_frame(const Bytes& frame);
    bool wait_until(const std::function<bool()>& done, int timeout_ms) const;

    Options options_;
    int socket_ = -1;
    int wake_pipe_[2] = {-1, -1};
    uint16_t bound_port_ = 0;
    std::thread receiver_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Status status_;
    std::string last_announcer_;
    std::vector<Datagram> received_;
    std::vector<ReceivedAnnouncement> announcements_;
    std::vector<ReceivedBitrate> bitrates_;
    size_t statuses_sent_ = 0;
    std::function<void(const Datagram&)> observer_;
};

}  // namespace headset_control
