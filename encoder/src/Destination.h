#pragma once
// The headset's address as the host last gave it, and the retarget flag each
// eye's send thread consumes once.
#include <cstdint>
#include <mutex>

namespace framecast {

class Destination {
public:
    static constexpr size_t kTextSize = 16;  // "255.255.255.255" and its end

    static Destination& Process();

    // Stores a dotted IPv4 address and raises the retarget flag. Anything else is
    // refused with a log line and changes nothing. Returns whether it was taken.
    bool Set(const char* text);

    // Copies the current text (empty before the first valid Set) into out.
    void CopyText(char (&out)[kTextSize]) const;
    bool retarget_requested() const;

    void ResetForTest();

private:
    mutable std::mutex mutex_;
    char text_[kTextSize] = {};
    bool retarget_ = false;
};

}  // namespace framecast
