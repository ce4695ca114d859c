#pragma once
// The GOP step-down ladder: each rate change makes key frames more frequent,
// down to one every 3 frames.
#include <cstdint>

namespace framecast {

// The next lower rung: 72, 36, 24, 18, 12, 9, 8, 6, 4, 3. Values off the
// ladder (3 included) stay as they are.
int32_t NextLowerGop(int32_t gop);

}  // namespace framecast
