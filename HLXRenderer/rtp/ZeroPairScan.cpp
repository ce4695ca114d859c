#include "rtp/ZeroPairScan.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define HLX_ZERO_PAIR_VECTORS 1
#endif

namespace HLX {
namespace {

// Every level tests (bytes at i) | (bytes at i + 1) for a zero byte: one there is a zero
// followed by another, and the lowest such lane is the answer. Inside a unit the encoder never
// writes two zeros without an emulation-prevention byte after them, so hits are rare and the
// loops run on with nothing but loads, an or and a compare per block.

size_t FindScalar(const uint8_t* data, size_t i, size_t size) {
    // Eight positions at a time in a 64-bit word, then the last few one by one.
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    for (; i + 9 <= size; i += 8) {
        uint64_t here, next;
        std::memcpy(&here, data + i, 8);
        std::memcpy(&next, data + i + 1, 8);
        const uint64_t both = here | next;
        if (((both - kOnes) & ~both & kHighs) != 0) break;
    }
    for (; i + 1 < size; ++i)
        if (data[i] == 0 && data[i + 1] == 0) return i;
    return size;
}

#if HLX_ZERO_PAIR_VECTORS

size_t FindBaseline(const uint8_t* data, size_t i, size_t size) {
    // SSE2 belongs to every x86-64 processor: 32 positions per round.
    const __m128i zero = _mm_setzero_si128();
    for (; i + 33 <= size; i += 32) {
        const auto* p = data + i;
        const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)));
        const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 17)));
        const uint32_t hits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, zero))) |
                              static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, zero))) << 16;
        if (hits != 0) return i + static_cast<size_t>(__builtin_ctz(hits));
    }
    return FindScalar(data, i, size);
}

__attribute__((target("avx2"))) size_t FindAvx2(const uint8_t* data, size_t i, size_t size) {
    const __m256i zero = _mm256_setzero_si256();
    for (; i + 65 <= size; i += 64) {
        const auto* p = data + i;
        const __m256i a = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1)));
        const __m256i b = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)),
                                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 33)));
        const uint64_t hits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, zero))) |
                              uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, zero)))} << 32;
        if (hits != 0) return i + static_cast<size_t>(__builtin_ctzll(hits));
    }
    return FindScalar(data, i, size);
}

__attribute__((target("avx512f,avx512bw"))) size_t FindAvx512(const uint8_t* data, size_t i, size_t size) {
    for (; i + 129 <= size; i += 128) {
        const auto* p = data + i;
        const __m512i a = _mm512_or_si512(_mm512_loadu_si512(p), _mm512_loadu_si512(p + 1));
        const __m512i b = _mm512_or_si512(_mm512_loadu_si512(p + 64), _mm512_loadu_si512(p + 65));
        const uint64_t hitsA = _mm512_testn_epi8_mask(a, a);
        const uint64_t hitsB = _mm512_testn_epi8_mask(b, b);
        if ((hitsA | hitsB) != 0)
            return i + static_cast<size_t>(hitsA != 0 ? __builtin_ctzll(hitsA) : 64 + __builtin_ctzll(hitsB));
    }
    return FindScalar(data, i, size);
}

ScanLevel DetectLevel() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) return ScanLevel::Avx512;
    if (__builtin_cpu_supports("avx2")) return ScanLevel::Avx2;
    return ScanLevel::Baseline;
}

#else

size_t FindBaseline(const uint8_t* data, size_t i, size_t size) {
    return FindScalar(data, i, size);
}

ScanLevel DetectLevel() {
    return ScanLevel::Baseline;
}

#endif

using ScanFunction = size_t (*)(const uint8_t*, size_t, size_t);

ScanFunction FunctionOf(ScanLevel level) {
#if HLX_ZERO_PAIR_VECTORS
    if (level == ScanLevel::Avx512) return FindAvx512;
    if (level == ScanLevel::Avx2) return FindAvx2;
#endif
    (void)level;
    return FindBaseline;
}

size_t ResolveAndFind(const uint8_t* data, size_t from, size_t size);

// Constant-initialised, so a scan during another file's static initialisation finds the
// resolver rather than nothing; the first call puts the best level's function in its place.
constinit std::atomic<ScanFunction> g_scan{ResolveAndFind};
constinit std::atomic<ScanLevel> g_level{ScanLevel::Baseline};

size_t ResolveAndFind(const uint8_t* data, size_t from, size_t size) {
    ScanFunction expected = ResolveAndFind;
    if (g_scan.compare_exchange_strong(expected, FunctionOf(BestScanLevel()), std::memory_order_relaxed))
        g_level.store(BestScanLevel(), std::memory_order_relaxed);
    return g_scan.load(std::memory_order_relaxed)(data, from, size);
}

}  // namespace

size_t FindZeroPair(const uint8_t* data, size_t from, size_t size) {
    return g_scan.load(std::memory_order_relaxed)(data, from, size);
}

ScanLevel BestScanLevel() {
    static const ScanLevel best = DetectLevel();
    return best;
}

ScanLevel CurrentScanLevel() {
    if (g_scan.load(std::memory_order_relaxed) == ResolveAndFind) return BestScanLevel();
    return g_level.load(std::memory_order_relaxed);
}

bool SetScanLevel(ScanLevel level) {
    if (static_cast<uint32_t>(level) > static_cast<uint32_t>(BestScanLevel())) return false;
    g_level.store(level, std::memory_order_relaxed);
    g_scan.store(FunctionOf(level), std::memory_order_relaxed);
    return true;
}

const char* ScanLevelName(ScanLevel level) {
    switch (level) {
        case ScanLevel::Avx512:
            return "avx512";
        case ScanLevel::Avx2:
            return "avx2";
        case ScanLevel::Baseline:
            break;
    }
    return "baseline";
}

}  // namespace HLX
