#pragma once
// The read of one integer key that the receive thread makes for every datagram. It reads the
// file into a buffer on the stack and scans it without taking heap memory; the answer is the
// shared ini reader's. For what it does not read itself (a file over the buffer's size, names
// with escapes or other than ASCII characters, a value that is not a plain number) it cannot
// tell: it reports false and the caller asks the shared reader.
#include <cstdint>
#include <string_view>

namespace micbridge {

// True with *out set when the value could be read here (the default when the file, section or
// key is missing).
bool readProfileIntQuickly(const char* path, const char* section, const char* key, int32_t def, int32_t* out);

// The same read of a file's text.
bool readProfileIntFromText(std::string_view text, const char* section, const char* key, int32_t def, int32_t* out);

}  // namespace micbridge
