// The streaming plug-in's demo, run as a user runs it: its report must compare like with like.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "process.h"
#include "temp_dir.h"

namespace {

// Two numbers read with `format` from the whole line of the output that holds `marker`.
bool ReadTwo(const std::string& output, const std::string& marker, const char* format, unsigned long long* a,
             unsigned long long* b) {
    const size_t at = output.find(marker);
    if (at == std::string::npos) return false;
    const size_t newline = output.rfind('\n', at);
    const std::string line = output.substr(newline == std::string::npos ? 0 : newline + 1);
    return std::sscanf(line.c_str(), format, a, b) == 2;
}

TEST(HlxDemo, NoEyeReportsMoreFramesDecodedThanItSent) {
    // The headset's first pose often reaches the plug-in between the two eyes' SetTexture, and
    // that frame goes out on the right eye alone. Counted as a frame of neither eye, it made the
    // summary read "143 of 142 frames decoded".
    const auto result =
        testsupport::run_process({testsupport::bin_dir() + "/hlx_demo", "--seconds", "1", "--size", "256x256"}, 120000);
    ASSERT_EQ(result.exit_code, 0) << result.output;

    unsigned long long sent[2] = {}, received[2] = {}, decoded[2] = {}, summaryDecoded = 0, summarySent = 0;
    ASSERT_TRUE(ReadTwo(result.output, " frames taken by the left eye, ",
                        "%llu frames taken by the left eye, %llu by the right eye", &sent[0], &sent[1]))
        << result.output;
    ASSERT_TRUE(ReadTwo(result.output, "\nleft eye: ", "left eye: %llu frames received, %llu decoded", &received[0],
                        &decoded[0]))
        << result.output;
    ASSERT_TRUE(ReadTwo(result.output, "\nright eye: ", "right eye: %llu frames received, %llu decoded", &received[1],
                        &decoded[1]))
        << result.output;
    ASSERT_TRUE(
        ReadTwo(result.output, "\nsummary: ", "summary: %llu of %llu frames decoded", &summaryDecoded, &summarySent))
        << result.output;

    for (int eye = 0; eye < 2; ++eye) {
        SCOPED_TRACE(eye == 0 ? "left eye" : "right eye");
        // A busy machine may leave the last frames undecoded; more than sent is a counting fault.
        EXPECT_LE(decoded[eye], sent[eye]) << result.output;
    }
    EXPECT_EQ(summarySent, sent[0] + sent[1]) << result.output;
    EXPECT_EQ(summaryDecoded, decoded[0] + decoded[1]) << result.output;
    EXPECT_LE(summaryDecoded, summarySent) << result.output;
}

}  // namespace
