#pragma once
// Counts a log line that a peer can cause once per datagram, and says when to write it: the
// first time and then every 1000th time, so a flooding peer cannot fill the disk with the log.
#include <QtGlobal>

class RepeatedLine {
public:
    // Counts one occurrence; true when this one should be written.
    bool due() {
        ++mCount;
        return mCount == 1 || mCount % kEvery == 0;
    }
    quint64 count() const { return mCount; }
    // The next occurrence is written again (for example after the peer changed).
    void reset() { mCount = 0; }

    static constexpr quint64 kEvery = 1000;

private:
    quint64 mCount = 0;
};
