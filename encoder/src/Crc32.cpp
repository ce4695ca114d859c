#include "Crc32.h"

#include <array>
#include <cstring>

#include <nmmintrin.h>
#include <smmintrin.h>
#include <tmmintrin.h>

namespace framecast {
namespace {

constexpr uint32_t kPolynomial = 0x1EDC6F41u;
constexpr int kSlices = 8;

using Tables = std::array<std::array<uint32_t, 256>, kSlices>;

// tables[0] is the classic byte table; tables[k] advances a byte k more
// positions, so eight bytes are folded in per step.
constexpr Tables MakeTables() {
    Tables t{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t crc = b << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ kPolynomial : crc << 1;
        t[0][b] = crc;
    }
    for (int k = 1; k < kSlices; ++k)
        for (uint32_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 24];
    return t;
}

constexpr Tables kTables = MakeTables();

// Reverses the bits of each byte (not the byte order).
inline uint64_t ReverseBitsOfBytes(uint64_t x) {
    x = ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
    x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
    return ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
}

inline uint32_t ReverseBits32(uint32_t x) {
    return __builtin_bswap32(static_cast<uint32_t>(ReverseBitsOfBytes(x)));
}

using CrcFunction = uint32_t (*)(const uint8_t*, const uint8_t*);

CrcFunction PickCrc() {
    return Crc32InstructionAvailable() ? CalcCrc32Instruction : CalcCrc32Table;
}

const CrcFunction g_crc = PickCrc();

}  // namespace

bool Crc32InstructionAvailable() {
    __builtin_cpu_init();  // may run before the runtime's own start-up code
    return __builtin_cpu_supports("sse4.2");
}

// The instruction is the reflected CRC-32C of the same polynomial. The
// reflected CRC of bit-reversed bytes is the bit-reversed CRC of the bytes, so
// each byte is mirrored on the way in and the register once on the way out.
// Bytes are mirrored sixteen at a time through two nibble tables, so the
// mirroring keeps pace with the instruction's own chain.
__attribute__((target("sse4.2"))) uint32_t CalcCrc32Instruction(const uint8_t* first, const uint8_t* end) {
    const __m128i lowNibbleMirrored = _mm_setr_epi8(0x00, 0x80, 0x40, 0xC0, 0x20, 0xA0, 0x60, 0xE0, 0x10, 0x90, 0x50,
                                                    0xD0, 0x30, 0xB0, 0x70, static_cast<char>(0xF0));
    const __m128i highNibbleMirrored =
        _mm_setr_epi8(0x00, 0x08, 0x04, 0x0C, 0x02, 0x0A, 0x06, 0x0E, 0x01, 0x09, 0x05, 0x0D, 0x03, 0x0B, 0x07, 0x0F);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    uint64_t crc = 0;
    while (end - first >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
        const __m128i mirrored =
            _mm_or_si128(_mm_shuffle_epi8(lowNibbleMirrored, _mm_and_si128(bytes, nibble)),
                         _mm_shuffle_epi8(highNibbleMirrored, _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble)));
        crc = _mm_crc32_u64(crc, static_cast<uint64_t>(_mm_cvtsi128_si64(mirrored)));
        crc = _mm_crc32_u64(crc, static_cast<uint64_t>(_mm_extract_epi64(mirrored, 1)));
        first += 16;
    }
    while (end - first >= 8) {
        uint64_t word;
        std::memcpy(&word, first, sizeof word);
        crc = _mm_crc32_u64(crc, ReverseBitsOfBytes(word));
        first += 8;
    }
    uint32_t tail = static_cast<uint32_t>(crc);
    for (; first != end; ++first) tail = _mm_crc32_u8(tail, static_cast<uint8_t>(ReverseBitsOfBytes(*first)));
    return ReverseBits32(tail);
}

uint32_t CalcCrc32(const uint8_t* first, const uint8_t* end) {
    return g_crc(first, end);
}

uint32_t CalcCrc32Table(const uint8_t* first, const uint8_t* end) {
    uint32_t crc = 0;
    const auto& t = kTables;
    while (end - first >= kSlices) {
        crc ^= (uint32_t{first[0]} << 24) | (uint32_t{first[1]} << 16) | (uint32_t{first[2]} << 8) | first[3];
        crc = t[7][crc >> 24] ^ t[6][(crc >> 16) & 0xFF] ^ t[5][(crc >> 8) & 0xFF] ^ t[4][crc & 0xFF] ^ t[3][first[4]] ^
              t[2][first[5]] ^ t[1][first[6]] ^ t[0][first[7]];
        first += kSlices;
    }
    for (; first != end; ++first) crc = (crc << 8) ^ t[0][(crc >> 24) ^ *first];
    return crc;
}

}  // namespace framecast
