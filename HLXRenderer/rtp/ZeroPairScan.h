#pragma once
// The search for start codes in an encoder's output: the first two zero bytes in a row. It is
// the one pass of the send path that reads every byte of a frame, so it runs at the widest
// vectors the processor has, chosen at run time; every level gives the same answer.
#include <cstddef>
#include <cstdint>

namespace HLX {

enum class ScanLevel : uint32_t { Baseline, Avx2, Avx512 };

// The first i >= from with data[i] and data[i + 1] both zero; size when there is none.
size_t FindZeroPair(const uint8_t* data, size_t from, size_t size);

// The best level this processor runs; used unless another is pinned.
ScanLevel BestScanLevel();
ScanLevel CurrentScanLevel();
// Pins a level (tests compare levels, benchmarks measure them). False, and nothing changes,
// when the processor lacks it.
bool SetScanLevel(ScanLevel level);
const char* ScanLevelName(ScanLevel level);

}  // namespace HLX
