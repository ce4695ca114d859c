#include "Crc32.h"

#include <array>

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

}  // namespace

uint32_t CalcCrc32(const uint8_t* first, const uint8_t* end) {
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
