/*
 * Builds and parses the fixed-size control datagrams exchanged with the PC. The encoders allocate
 * a zero-filled frame, so short texts end up NUL-padded without extra work, and then write each
 * field at its byte offset. The decoders check length, direction, type and end byte before they
 * read a field, which keeps the fixed offsets within the datagram. No state is kept between calls.
 */
#include "control_messages.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace headset_control {

namespace {

// Cuts text that is longer than width. The caller must pass a field that lies wholly inside the
// frame, since the bounds are not checked here.
void put_text(Bytes& frame, size_t offset, size_t width, const std::string& text) {
    const size_t n = std::min(width, text.size());
    std::copy_n(text.begin(), n, frame.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Clamping keeps the number from outgrowing its field: with width 3, 7 becomes "007", 1200 becomes
// "999" and -5 becomes "000".
void put_digits(Bytes& frame, size_t offset, size_t width, int value) {
    char buf[16];
    const int clamped = std::clamp(value, 0, width >= 3 ? 999 : 9);
    std::snprintf(buf, sizeof buf, "%0*d", static_cast<int>(width), clamped);
    put_text(frame, offset, width, buf);
}

// A field filled to its full width needs no NUL, because the width ends the loop as well.
std::string text_field(const Bytes& frame, size_t offset, size_t width) {
    std::string text;
    for (size_t i = offset; i < offset + width && i < frame.size() && frame[i] != 0; ++i) {
        text.push_back(static_cast<char>(frame[i]));
    }
    return text;
}

// The size must be at least 13: two leading bytes, ten for the time and one for the end byte.
Bytes frame_with_time(uint8_t type, size_t size) {
    Bytes frame(size, 0);
    frame[0] = kFromHeadset;
    frame[1] = type;
    put_text(frame, 2, 10, current_time_text());
    frame[size - 1] = kFrameEnd;
    return frame;
}

}  // namespace

std::string current_time_text() {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%010lld", static_cast<long long>(std::time(nullptr)));
    return buf;
}

Bytes encode_status(const Status& status) {
    Bytes frame(status.short_form ? kShortStatusSize : kStatusSize, 0);
    frame[0] = kFromHeadset;
    frame[1] = kTypeStatus;
    put_text(frame, 2, 10, status.time_text.empty() ? current_time_text() : status.time_text);
    put_text(frame, 12, 17, status.name);
    frame[29] = status.left_connected ? 0x01 : 0x00;
    put_digits(frame, 30, 3, status.left_battery);
    frame[33] = status.right_connected ? 0x01 : 0x00;
    put_digits(frame, 34, 3, status.right_battery);
    // The short frame has its end byte at 37, so these fields would run past its buffer.
    if (!status.short_form) {
        put_digits(frame, 37, 3, status.hmd_battery);
        put_digits(frame, 40, 1, status.hmd_type);
    }
    frame.back() = kFrameEnd;
    return frame;
}

Bytes encode_stream_request(uint8_t type) {
    return frame_with_time(type, 13);
}

Bytes encode_bandwidth_test(bool start) {
    return encode_bandwidth_test_raw(start ? 0x01 : 0x00);
}

Bytes encode_bandwidth_test_raw(uint8_t request) {
    Bytes frame = frame_with_time(kTypeBandwidthTest, 14);
    frame[12] = request;
    return frame;
}

std::optional<Announcement> decode_announcement(const Bytes& datagram) {
    if (datagram.size() != kAnnouncementSize || datagram[0] != kFromPc || datagram[1] != kTypeAnnouncement ||
        datagram.back() != kFrameEnd) {
        return std::nullopt;
    }
    Announcement a;
    a.time_text = text_field(datagram, 2, 10);
    a.host_name = text_field(datagram, 12, 17);
    a.version = text_field(datagram, 29, 20);
    a.eye_digit = static_cast<char>(datagram[49]);
    return a;
}

std::optional<Bitrate> decode_bitrate(const Bytes& datagram) {
    if (datagram.size() != kBitrateSize || datagram[0] != kFromPc || datagram[1] != kTypeBitrate ||
        datagram.back() != kFrameEnd) {
        return std::nullopt;
    }
    Bitrate b;
    b.time_text = text_field(datagram, 2, 10);
    b.text = text_field(datagram, 12, 10);
    // The text counts as a number only if strtol consumes all of it: "150" gives 150, while "15x"
    // leaves mbps unset because end stops at the x.
    if (!b.text.empty()) {
        errno = 0;
        char* end = nullptr;
        const long value = std::strtol(b.text.c_str(), &end, 10);
        if (errno == 0 && end && *end == '\0') b.mbps = value;
    }
    return b;
}

std::string printable(const std::string& text) {
    std::string out;
    // Unsigned, so that a byte such as 0xE4 prints as two hex digits and not as a sign-extended
    // int. The backslash is escaped too, which keeps a literal "\x41" in the input distinct from
    // an escape.
    for (unsigned char c : text) {
        if (c >= 0x20 && c <= 0x7E && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

}  // namespace headset_control
