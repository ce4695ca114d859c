/*
 * Checks the conversions between four bytes and a 32-bit integer or float, in both directions,
 * against byte patterns written out by hand. Because each direction is compared with the table on
 * its own, a byte order that is wrong in both writer and reader can't cancel out.
 */
#include "HLXUtils/ByteArray.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>

namespace {

using Bytes = std::array<uint8_t, 4>;

TEST(ByteArray, WritesIntegersMostSignificantByteFirst) {
    const struct {
        uint32_t value;
        Bytes bytes;
    } cases[] = {
        {0x01020304u, {0x01, 0x02, 0x03, 0x04}},
        {0x80000001u, {0x80, 0x00, 0x00, 0x01}},
        {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF}},
        {0u, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        Bytes out{};
        HLX::UInt32ToByteArray(out.data(), c.value);
        EXPECT_EQ(out, c.bytes) << std::hex << c.value;
        EXPECT_EQ(HLX::ByteArrayToUInt32(c.bytes.data()), c.value);
    }
}

TEST(ByteArray, WritesFloatBitsMostSignificantByteFirst) {
    const struct {
        float value;
        Bytes bytes;
    } cases[] = {
        {1.0f, {0x3F, 0x80, 0x00, 0x00}},
        {-2.5f, {0xC0, 0x20, 0x00, 0x00}},
        {0.1f, {0x3D, 0xCC, 0xCC, 0xCD}},
        {std::numeric_limits<float>::infinity(), {0x7F, 0x80, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        Bytes out{};
        HLX::FloatToByteArray(out.data(), c.value);
        EXPECT_EQ(out, c.bytes) << c.value;
        EXPECT_EQ(HLX::ByteArrayToFloat(c.bytes.data()), c.value);
    }
}

TEST(ByteArray, FloatRoundTripKeepsEveryBit) {
    // A NaN with a payload, negative zero, the smallest subnormal and the largest finite float.
    // Bits are compared because a NaN never equals itself and -0.0 == 0.0 would hide a lost sign.
    for (uint32_t bits : {0x7FC00001u, 0x80000000u, 0x00000001u, 0x7F7FFFFFu}) {
        Bytes out{};
        HLX::FloatToByteArray(out.data(), std::bit_cast<float>(bits));
        EXPECT_EQ(std::bit_cast<uint32_t>(HLX::ByteArrayToFloat(out.data())), bits);
    }
}

TEST(ByteArray, WritesExactlyFourBytes) {
    // The write starts at index 1, so the 0xAA bytes at 0 and 5 show a stray write on either side.
    std::array<uint8_t, 6> buffer{0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    HLX::UInt32ToByteArray(buffer.data() + 1, 0x11223344u);
    EXPECT_EQ(buffer, (std::array<uint8_t, 6>{0xAA, 0x11, 0x22, 0x33, 0x44, 0xAA}));
}

}  // namespace
