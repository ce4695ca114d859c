/*
 * Keeps one process-wide destination text behind a mutex. Set checks the text before taking the
 * lock, then changes address and flag together, so a reader never sees a half-written address.
 */
#include "Destination.h"

#include <cstring>
#include <string>

#include "FramecastLog.h"
#include "Ipv4Address.h"

namespace framecast {

Destination& Destination::Process() {
    static Destination destination;
    return destination;
}

bool Destination::Set(const char* text) {
    if (text == nullptr) {
        LogText(6, "SetIp: no address given, ignored");
        return false;
    }
    // At most 15 characters pass, which leaves room for the terminator in the 16-byte buffer.
    if (!ParseDestinationIpv4(text) || std::strlen(text) >= kTextSize) {
        LogText(6, std::string("SetIp: not a usable IPv4 address, ignored: ") + std::string(text).substr(0, 64));
        return false;
    }
    std::lock_guard lock(mutex_);
    // The extra byte copies the terminator, which cuts off what a longer earlier address left
    // behind.
    std::memcpy(text_, text, std::strlen(text) + 1);
    retarget_ = true;
    return true;
}

void Destination::CopyText(char (&out)[kTextSize]) const {
    std::lock_guard lock(mutex_);
    std::memcpy(out, text_, kTextSize);
}

bool Destination::retarget_requested() const {
    std::lock_guard lock(mutex_);
    return retarget_;
}

void Destination::ResetForTest() {
    std::lock_guard lock(mutex_);
    std::memset(text_, 0, sizeof text_);
    retarget_ = false;
}

}  // namespace framecast
