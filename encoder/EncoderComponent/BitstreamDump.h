#pragma once
// The optional copy of an eye's bitstream on disk ("left.h265" / "right.h265"),
// written while the setting outfile is 1 or the debug keys ask for it.
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace framecast {

class BitstreamDump {
public:
    BitstreamDump() = default;
    ~BitstreamDump();
    BitstreamDump(const BitstreamDump&) = delete;
    BitstreamDump& operator=(const BitstreamDump&) = delete;

    void SetEye(uint32_t eye) { eye_ = eye; }
    static const char* FileName(uint32_t eye) { return eye == 0 ? "left.h265" : "right.h265"; }

    // Opens the eye's file, truncating it. False (logged) when it cannot be opened.
    bool Open();
    bool is_open() const { return file_ != nullptr; }
    // Appends a packet. With waitForKey the file starts only at a key packet,
    // so a player can decode it from its first byte.
    void Write(const uint8_t* data, size_t size, bool key, bool waitForKey);
    void Close();

private:
    uint32_t eye_ = 0;
    std::FILE* file_ = nullptr;
    bool started_ = false;
};

}  // namespace framecast
