#pragma once
// Counts a log line that a peer can cause once per datagram, and says when to write it: the
// first time and then every 1000th time, so a flooding peer cannot fill the disk with the log.
#include <cstdint>
#include <string>

namespace micbridge {

class RepeatedLine {
public:
    // Counts one occurrence; true when this one should be written.
    bool due() {
        ++count_;
        return count_ == 1 || count_ % kEvery == 0;
    }
    uint64_t count() const { return count_; }
    // The next occurrence is written again.
    void reset() { count_ = 0; }
    // The line as written: the text alone the first time, then with the count so far.
    std::string text(const std::string& line) const {
        if (count_ <= 1) return line;
        const bool endsLine = !line.empty() && line.back() == '\n';
        return (endsLine ? line.substr(0, line.size() - 1) : line) + " (" + std::to_string(count_) + " so far)" +
               (endsLine ? "\n" : "");
    }

    static constexpr uint64_t kEvery = 1000;

private:
    uint64_t count_ = 0;
};

}  // namespace micbridge
