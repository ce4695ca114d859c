#pragma once
// Counts a log line that outside input can cause again and again (once per datagram, packet or
// frame), and says when to write it: the first time and then every 1000th time, with the count,
// so a flooding peer cannot fill the disk with the log. One thread at a time uses an instance.
#include <cstdint>

namespace plat {

class RepeatedLine {
public:
    // Counts one occurrence; true when this one should be written.
    bool due() {
        ++count_;
        return count_ == 1 || count_ % kEvery == 0;
    }
    uint64_t count() const { return count_; }
    // The next occurrence is written again (for example after the peer changed).
    void reset() { count_ = 0; }

    static constexpr uint64_t kEvery = 1000;

private:
    uint64_t count_ = 0;
};

}  // namespace plat
