#pragma once
// Records the poses handed to the host, for comparing runs: one TAB-separated line per
// head pose and per controller read, numbers with 7 significant digits.
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>

#include "records/ControllerPose.h"
#include "records/PoseRecord.h"

namespace HLX {

// Position x, y, z, orientation w, x, y, z, timestamp.
std::size_t FormatPoseLine(const PoseRecord& pose, char* out, std::size_t capacity);
// Orientation w, x, y, z, position, the button and axis words, the trailing counters.
std::size_t FormatControllerLine(const ControllerPose& controller, char* out, std::size_t capacity);

class PoseLineFile {
public:
    // Creates or empties path; IsOpen() tells whether that worked. An empty path opens nothing.
    explicit PoseLineFile(const std::string& path);
    ~PoseLineFile();
    PoseLineFile(const PoseLineFile&) = delete;
    PoseLineFile& operator=(const PoseLineFile&) = delete;

    bool IsOpen() const { return file_ != nullptr; }
    void Write(const char* text, std::size_t length);

private:
    std::FILE* file_ = nullptr;
};

}  // namespace HLX
