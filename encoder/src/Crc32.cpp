#include "Crc32.h"

#include <array>
#include <cstddef>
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

namespace {

// Sixteen bytes, each with its bits mirrored, through two nibble tables.
__attribute__((target("sse4.2"))) inline __m128i LoadMirrored(const uint8_t* at) {
    const __m128i lowNibbleMirrored = _mm_setr_epi8(0x00, 0x80, 0x40, 0xC0, 0x20, 0xA0, 0x60, 0xE0, 0x10, 0x90, 0x50,
                                                    0xD0, 0x30, 0xB0, 0x70, static_cast<char>(0xF0));
    const __m128i highNibbleMirrored =
        _mm_setr_epi8(0x00, 0x08, 0x04, 0x0C, 0x02, 0x0A, 0x06, 0x0E, 0x01, 0x09, 0x05, 0x0D, 0x03, 0x0B, 0x07, 0x0F);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return _mm_or_si128(_mm_shuffle_epi8(lowNibbleMirrored, _mm_and_si128(bytes, nibble)),
                        _mm_shuffle_epi8(highNibbleMirrored, _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble)));
}

__attribute__((target("sse4.2"))) inline uint64_t Crc16(uint64_t crc, const uint8_t* at) {
    const __m128i mirrored = LoadMirrored(at);
    crc = _mm_crc32_u64(crc, static_cast<uint64_t>(_mm_cvtsi128_si64(mirrored)));
    return _mm_crc32_u64(crc, static_cast<uint64_t>(_mm_extract_epi64(mirrored, 1)));
}

// A packet's payload is cut into three chains of this many bytes that the
// processor runs side by side (each step waits for the one before only within
// its chain); 3 x 448 fits a full 1356-byte payload.
constexpr size_t kChainBytes = 448;

// What kChainBytes zero bytes do to a register, byte by byte of the register.
// With a zero start and no final step the CRC is linear, so a chain's result
// moved past the chains after it is this shift, and the chains combine by XOR.
struct ChainShift {
    uint32_t table[4][256];
};

__attribute__((target("sse4.2"))) ChainShift MakeChainShift() {
    uint32_t basis[32];
    for (int bit = 0; bit < 32; ++bit) {
        uint64_t r = uint64_t{1} << bit;
        for (size_t n = 0; n < kChainBytes / 8; ++n) r = _mm_crc32_u64(r, 0);
        basis[bit] = static_cast<uint32_t>(r);
    }
    ChainShift shift{};
    for (int k = 0; k < 4; ++k)
        for (uint32_t b = 0; b < 256; ++b)
            for (int bit = 0; bit < 8; ++bit)
                if (b >> bit & 1) shift.table[k][b] ^= basis[8 * k + bit];
    return shift;
}

inline uint32_t PastOneChain(const ChainShift& s, uint32_t r) {
    return s.table[0][r & 0xFF] ^ s.table[1][(r >> 8) & 0xFF] ^ s.table[2][(r >> 16) & 0xFF] ^ s.table[3][r >> 24];
}

}  // namespace

// The instruction is the reflected CRC-32C of the same polynomial. The
// reflected CRC of bit-reversed bytes is the bit-reversed CRC of the bytes, so
// each byte is mirrored on the way in and the register once on the way out.
__attribute__((target("sse4.2"))) uint32_t CalcCrc32Instruction(const uint8_t* first, const uint8_t* end) {
    uint64_t crc = 0;
    if (end - first >= static_cast<std::ptrdiff_t>(3 * kChainBytes)) {
        static const ChainShift shift = MakeChainShift();
        while (end - first >= static_cast<std::ptrdiff_t>(3 * kChainBytes)) {
            uint64_t a = crc, b = 0, c = 0;
            for (size_t i = 0; i < kChainBytes; i += 16) {
                a = Crc16(a, first + i);
                b = Crc16(b, first + kChainBytes + i);
                c = Crc16(c, first + 2 * kChainBytes + i);
            }
            crc = PastOneChain(shift, PastOneChain(shift, static_cast<uint32_t>(a)) ^ static_cast<uint32_t>(b)) ^
                  static_cast<uint32_t>(c);
            first += 3 * kChainBytes;
        }
    }
    while (end - first >= 16) {
        crc = Crc16(crc, first);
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
