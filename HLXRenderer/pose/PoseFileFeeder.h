#pragma once
// Plays head poses back from a text file, one pose per line: position x, y, z and orientation
// w, x, y, z, separated by TAB. At the end of the file it starts again from the top.
//
// Hosts ask for poses at different paces, so the walk through the file follows the host kind:
// Unity takes one line per call; the VR runtime's driver takes every other line; Unreal, which
// asks once per eye, gets every other line twice.
//
// Lines that are not seven numbers are skipped; a file with no usable line gives an invalid
// pose instead of spinning on it.
#include <cstdint>
#include <cstdio>
#include <string>

#include "records/PoseRecord.h"

namespace HLX {

class PoseFileFeeder {
public:
    // The host kinds whose pace differs.
    static constexpr uint32_t kUnity = 0;
    static constexpr uint32_t kUnreal = 1;
    static constexpr uint32_t kVrDriver = 3;

    // Opens path for reading; IsOpen() tells whether that worked.
    PoseFileFeeder(const std::string& path, uint32_t hostKind);
    ~PoseFileFeeder();
    PoseFileFeeder(const PoseFileFeeder&) = delete;
    PoseFileFeeder& operator=(const PoseFileFeeder&) = delete;

    bool IsOpen() const { return file_ != nullptr; }

    // The next pose, stamped nowUs; an all-zero (invalid) record when no line can be read.
    PoseRecord Next(uint64_t nowUs);

    // Seven numbers from one line; false when the line holds fewer.
    static bool ParseLine(const char* line, float (&values)[7]);

private:
    // One line into line_ (an over-long line is cut); false at the end of the file.
    bool ReadLine();
    // Finds the next usable line, starting again from the top once; false when there is none.
    bool NextUsableLine(long& lineStart, float (&values)[7]);

    std::FILE* file_ = nullptr;
    uint32_t hostKind_;
    bool toggle_ = false;
    bool reportedBadLine_ = false;
    char line_[1024] = {};
};

}  // namespace HLX
