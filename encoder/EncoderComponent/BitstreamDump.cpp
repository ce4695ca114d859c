/*
 * Copies encoded packets to the eye's file, which Open creates ahead of time or the first accepted
 * packet creates on demand.
 */
#include "BitstreamDump.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "FramecastLog.h"

namespace framecast {

BitstreamDump::~BitstreamDump() {
    Close();
}

bool BitstreamDump::Open() {
    Close();
    file_ = std::fopen(FileName(eye_), "wb");
    if (file_ == nullptr) {
        LogText(6, std::string("cannot write ") + FileName(eye_) + ": error " + std::to_string(errno));
        return false;
    }
    return true;
}

void BitstreamDump::Write(const uint8_t* data, size_t size, bool key, bool waitForKey) {
    if (!started_) {
        if (waitForKey && !key) return;
        if (file_ == nullptr && !Open()) return;
        started_ = true;
    }
    if (file_ != nullptr) std::fwrite(data, 1, size, file_);
}

void BitstreamDump::Close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    // The next Write then counts as a first packet again: it may wait for a key packet and reopens
    // the file, truncating it.
    started_ = false;
}

}  // namespace framecast
