// The normaliser on hand-made access units.
#include <gtest/gtest.h>

#include "plat/gpu/annexb.h"

using namespace plat::gpu;

namespace {

using Bytes = std::vector<uint8_t>;

// Joins the pieces in the order given, so a test can write out an access unit as a list of start
// codes and NAL units.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The pieces of the hand-made units.
struct Parts {
    const Bytes sc3{0, 0, 1};
    const Bytes sc4{0, 0, 0, 1};
    // In H.264 the low five bits of the first byte are the NAL type: 0x67 & 0x1F = 7, a sequence
    // parameter set. The other units here follow the same scheme.
    const Bytes sps{0x67, 0x42, 0xC0, 0x1E};
    const Bytes pps{0x68, 0xCE, 0x3C, 0x80};
    const Bytes sei{0x06, 0x05, 0x10, 0xAA};
    const Bytes aud{0x09, 0xF0};
    const Bytes idr{0x65, 0x88, 0x84, 0x21};
    const Bytes idr2{0x65, 0x11, 0x22};
    const Bytes p_slice{0x41, 0x9A, 0x02};
};

Bytes normalize(AnnexBNormalizer& n, const Bytes& in, bool with_aud = false) {
    const auto r = n.normalize(in.data(), in.size(), with_aud);
    // The bytes are copied out, so a result stays valid whatever the next call does with the
    // normaliser's buffers.
    return Bytes(r.data, r.data + r.size);
}

}  // namespace

TEST(AnnexB, SoftwareEncoderUnitsBecomeHardwareShaped) {
    const Parts k;
    struct Case {
        const char* name;
        Bytes in;
        bool with_aud;
        Bytes expected;
    };
    // One normaliser serves all the cases, and their order matters: the bare IDR in the third case
    // can only get the parameter sets that the first case left behind.
    AnnexBNormalizer n(VideoCodec::H264);
    const Case cases[] = {
        // First unit: 3-byte codes, an encoder SEI, a delimiter, two slices.
        {"first IDR", cat({k.sc4, k.aud, k.sc4, k.sps, k.sc4, k.pps, k.sc4, k.sei, k.sc4, k.idr, k.sc3, k.idr2}), false,
         cat({k.sc4, k.sps, k.sc4, k.pps, k.sc4, k.idr, k.sc4, k.idr2})},
        {"P slice with trailing zeros", cat({k.sc3, k.p_slice, {0, 0}}), false, cat({k.sc4, k.p_slice})},
        // An IDR without its parameter sets gets the newest ones in front.
        {"bare IDR", cat({k.sc3, k.idr}), false, cat({k.sc4, k.sps, k.sc4, k.pps, k.sc4, k.idr})},
        {"with delimiter", cat({k.sc3, k.p_slice}), true, cat({{0, 0, 0, 1, 0x09, 0x10}, k.sc4, k.p_slice})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalize(n, c.in, c.with_aud), c.expected);
    }
}

TEST(AnnexB, HevcTypesAndDelimiter) {
    const Parts k;
    const Bytes vps = {0x40, 0x01, 0x0C};
    const Bytes hsps = {0x42, 0x01, 0x01};
    const Bytes hpps = {0x44, 0x01, 0xC1};
    const Bytes prefix_sei = {0x4E, 0x01, 0x05};
    const Bytes idr_w_radl = {0x26, 0x01, 0xAF};
    // In HEVC the type sits above the lowest bit of the first byte: 0x2A >> 1 = 21 is a CRA, and
    // 0x26 >> 1 = 19 is an IDR.
    const Bytes cra = {0x2A, 0x01, 0xAF};
    AnnexBNormalizer n(VideoCodec::HEVC);
    auto r = normalize(n, cat({k.sc4, vps, k.sc4, hsps, k.sc4, hpps, k.sc4, prefix_sei, k.sc4, idr_w_radl}));
    // The prefix SEI is dropped, while all three parameter sets stay in their order before the
    // IDR.
    EXPECT_EQ(r, cat({k.sc4, vps, k.sc4, hsps, k.sc4, hpps, k.sc4, idr_w_radl}));
    // A CRA is not an IDR and gets no parameter sets.
    EXPECT_EQ(normalize(n, cat({k.sc3, cra})), cat({k.sc4, cra}));
    EXPECT_EQ(access_unit_delimiter(VideoCodec::HEVC), (Bytes{0, 0, 0, 1, 0x46, 0x01, 0x50}));
    // Bits 1 to 6 hold the type: 0x46 >> 1 = 0x23, which is 35, the access unit delimiter.
    EXPECT_EQ(nal_type(VideoCodec::HEVC, 0x46), 35u);
}
