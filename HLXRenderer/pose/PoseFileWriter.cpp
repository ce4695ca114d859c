/*
 * Turns head poses and controller states into lines of text and writes them to a file. Both
 * formatters build their line through Append in a buffer the caller owns and return its length
 * without the terminator, in the form PoseLineFile::Write takes. A buffer that is too small cuts
 * the line short, newline included.
 */
#include "pose/PoseFileWriter.h"

#include <algorithm>
#include <bit>
#include <cstdarg>

namespace HLX {
namespace {

// Appends printf output at out[used], never past capacity; returns the new length.
std::size_t Append(char* out, std::size_t capacity, std::size_t used, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
std::size_t Append(char* out, std::size_t capacity, std::size_t used, const char* format, ...) {
    if (used >= capacity) return used;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out + used, capacity - used, format, args);
    va_end(args);
    if (n < 0) return used;
    // vsnprintf returns the length it wanted, not what it stored, so a cut result is clamped: with
    // capacity 16 and 20 characters wanted, the length becomes 15. Later calls in the chain then
    // have room for the terminator alone and leave the length at 15.
    return std::min(capacity - 1, used + static_cast<std::size_t>(n));
}

double WordAsFloat(const ControllerPose& c, std::size_t word) {
    return static_cast<double>(std::bit_cast<float>(ControllerPoseWord(c, word)));
}

}  // namespace

std::size_t FormatPoseLine(const PoseRecord& p, char* out, std::size_t capacity) {
    return Append(out, capacity, 0, "%.7g\t%.7g\t%.7g\t%.7g\t%.7g\t%.7g\t%.7g\t%llu\n",
                  static_cast<double>(p.position[0]), static_cast<double>(p.position[1]),
                  static_cast<double>(p.position[2]), static_cast<double>(p.orientation[3]),
                  static_cast<double>(p.orientation[0]), static_cast<double>(p.orientation[1]),
                  static_cast<double>(p.orientation[2]), static_cast<unsigned long long>(p.timestamp));
}

// Words 7 to 12, 31 and 34 to 39 are not written.
std::size_t FormatControllerLine(const ControllerPose& c, char* out, std::size_t capacity) {
    std::size_t n = Append(out, capacity, 0, "%.7g\t%.7g\t%.7g\t%.7g\t%.7g\t%.7g\t%.7g\t%u\t",
                           static_cast<double>(c.orientation[3]), static_cast<double>(c.orientation[0]),
                           static_cast<double>(c.orientation[1]), static_cast<double>(c.orientation[2]),
                           static_cast<double>(c.position[0]), static_cast<double>(c.position[1]),
                           static_cast<double>(c.position[2]), ControllerPoseWord(c, 13));
    // Four pairs, words 14,15 up to 20,21, each closed by its own TAB; the next loop puts commas
    // only between its eight values.
    for (std::size_t word = 14; word <= 20; word += 2) {
        n = Append(out, capacity, n, "%.7g,%.7g\t", WordAsFloat(c, word), WordAsFloat(c, word + 1));
    }
    for (std::size_t word = 22; word <= 29; ++word) {
        n = Append(out, capacity, n, word == 22 ? "%.7g" : ",%.7g", WordAsFloat(c, word));
    }
    return Append(out, capacity, n, "\t%u\t%llu\n", ControllerPoseWord(c, 30),
                  static_cast<unsigned long long>(c.words32to33));
}

PoseLineFile::PoseLineFile(const std::string& path) : file_(path.empty() ? nullptr : std::fopen(path.c_str(), "w")) {}

PoseLineFile::~PoseLineFile() {
    if (file_) std::fclose(file_);
}

void PoseLineFile::Write(const char* text, std::size_t length) {
    // Without an open file the text is dropped, so a caller need not ask IsOpen() first.
    if (file_) std::fwrite(text, 1, length, file_);
}

}  // namespace HLX
