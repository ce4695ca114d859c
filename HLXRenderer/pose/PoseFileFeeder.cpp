#include "pose/PoseFileFeeder.h"

#include <cstdlib>
#include <cstring>

#include "HLXUtils/Log.h"

namespace HLX {
namespace {
// Bad lines skipped per call at most, so a long run of them costs a bounded time per frame.
constexpr int kMaxLinesPerCall = 64;
}  // namespace

PoseFileFeeder::PoseFileFeeder(const std::string& path, uint32_t hostKind)
    : file_(path.empty() ? nullptr : std::fopen(path.c_str(), "r")), hostKind_(hostKind) {}

PoseFileFeeder::~PoseFileFeeder() {
    if (file_) std::fclose(file_);
}

bool PoseFileFeeder::ParseLine(const char* line, float (&values)[7]) {
    const char* p = line;
    for (float& value : values) {
        char* end = nullptr;
        value = std::strtof(p, &end);
        if (end == p) return false;
        p = end;
    }
    return true;
}

bool PoseFileFeeder::ReadLine() {
    if (!std::fgets(line_, sizeof line_, file_)) return false;
    const std::size_t length = std::strlen(line_);
    if (length > 0 && line_[length - 1] != '\n') {
        // Over-long line: drop the rest of it so the next read starts at the next line.
        int c = 0;
        while ((c = std::fgetc(file_)) != EOF && c != '\n') {
        }
    }
    return true;
}

bool PoseFileFeeder::NextUsableLine(long& lineStart, float (&values)[7]) {
    bool rewound = false;
    for (int tries = 0; tries < kMaxLinesPerCall; ++tries) {
        lineStart = std::ftell(file_);
        if (!ReadLine()) {
            if (rewound) return false;  // nothing usable in the whole file
            std::clearerr(file_);
            std::rewind(file_);
            rewound = true;
            continue;
        }
        if (ParseLine(line_, values)) return true;
        if (!reportedBadLine_) {
            reportedBadLine_ = true;
            Log(4, nullptr, "filemode:skipping poseinput line that is not seven numbers");
        }
    }
    return false;
}

PoseRecord PoseFileFeeder::Next(uint64_t nowUs) {
    PoseRecord out{};
    if (!file_) return out;
    long lineStart = 0;
    float v[7] = {};
    if (!NextUsableLine(lineStart, v)) return out;

    out.position[0] = v[0];
    out.position[1] = v[1];
    out.position[2] = v[2];
    out.orientation[3] = v[3];
    out.orientation[0] = v[4];
    out.orientation[1] = v[5];
    out.orientation[2] = v[6];
    out.timestamp = nowUs;
    out.poseTime = 0;
    out.valid = 1;

    if (hostKind_ == kUnreal) {
        if (toggle_)
            std::fseek(file_, lineStart, SEEK_SET);  // the same line again next time
        else
            ReadLine();
    } else if (hostKind_ == kVrDriver) {
        ReadLine();
    }
    toggle_ = !toggle_;
    return out;
}

}  // namespace HLX
