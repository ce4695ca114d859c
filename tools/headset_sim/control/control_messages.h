#pragma once
// The headset's side of the desk program's UDP control protocol: frames the headset sends
// (status, stream requests, bandwidth-test requests) and frames it receives (announcement,
// bit rate).
//
// Every frame starts with a direction byte (0x12 from the PC, 0x13 from the headset) and a type
// byte and ends with 0xEE. Numbers travel as ASCII decimal text, texts NUL-padded to their field.
//
//   status (headset -> PC), 42 bytes, or 38 in the short form:
//     0 0x13 | 1 0x02 | 2-11 time | 12-28 name | 29 left connected (0x01) | 30-32 left battery
//     | 33 right connected | 34-36 right battery | 37-39 headset battery | 40 type digit | 41 0xEE
//     The short form ends after the right battery: byte 37 is 0xEE.
//   stream request (headset -> PC): 0x13, 0x11 (or 0x1F for the wide field of view), time, 0xEE.
//   bandwidth test (headset -> PC): 0x13, 0x03, time, byte 12 = 0x01 start / 0x00 stop, 0xEE.
//   announcement (PC -> headset), 51 bytes:
//     0 0x12 | 1 0x01 | 2-11 time | 12-28 host name | 29-48 version | 49 eye-size digit | 50 0xEE
//   bit rate (PC -> headset), 23 bytes:
//     0 0x12 | 1 0x13 | 2-11 time | 12-21 bit rate in Mbit/s as text | 22 0xEE
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace headset_control {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kFromPc = 0x12;
inline constexpr uint8_t kFromHeadset = 0x13;
inline constexpr uint8_t kFrameEnd = 0xEE;

inline constexpr uint8_t kTypeAnnouncement = 0x01;
inline constexpr uint8_t kTypeStatus = 0x02;
inline constexpr uint8_t kTypeBandwidthTest = 0x03;
inline constexpr uint8_t kTypeStreamRequest = 0x11;
inline constexpr uint8_t kTypeStreamRequestWide = 0x1F;
inline constexpr uint8_t kTypeBitrate = 0x13;

inline constexpr size_t kStatusSize = 42;
inline constexpr size_t kShortStatusSize = 38;
inline constexpr size_t kAnnouncementSize = 51;
inline constexpr size_t kBitrateSize = 23;

// What the headset reports about itself.
struct Status {
    std::string time_text;      // 10 digits; empty: the current time
    std::string name = "Arda";  // UTF-8, at most 17 bytes are sent
    bool left_connected = true;
    int left_battery = 100;  // 0..999, sent as 3 digits
    bool right_connected = true;
    int right_battery = 100;
    int hmd_battery = 100;  // not sent in the short form
    int hmd_type = 3;       // one digit; not sent in the short form
    bool short_form = false;
};

// The current time as the 10-digit text the frames carry.
std::string current_time_text();

Bytes encode_status(const Status& status);
// type: kTypeStreamRequest or kTypeStreamRequestWide (any type byte is accepted).
Bytes encode_stream_request(uint8_t type);
Bytes encode_bandwidth_test(bool start);
// Any request byte, for trying values the PC must ignore.
Bytes encode_bandwidth_test_raw(uint8_t request);

struct Announcement {
    std::string time_text;
    std::string host_name;  // up to the first NUL of its field (raw bytes)
    std::string version;
    char eye_digit = 0;
};

struct Bitrate {
    std::string time_text;
    std::string text;          // up to the first NUL
    std::optional<long> mbps;  // the text as a number when it is one
};

// nullopt unless the datagram has the exact size and frame bytes.
std::optional<Announcement> decode_announcement(const Bytes& datagram);
std::optional<Bitrate> decode_bitrate(const Bytes& datagram);

// Peer text made printable for a terminal or a log: bytes outside 0x20..0x7E become \xNN.
std::string printable(const std::string& text);

}  // namespace headset_control
