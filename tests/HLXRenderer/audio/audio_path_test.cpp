// The audio path against a sink of the test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

#include "audio/AudioRechunker.h"
#include "audio/HLXAudioPath.h"
#include "audio/HeadsetClockMapper.h"
#include "plat/hresult.h"
#include "plat/log_capture.h"

namespace {

struct SentPacket {
    // Own copies, because a packet's pointer may lead into the caller's buffer (the rechunker test
    // checks that it does), and the tests read these samples after the call has returned.
    std::vector<float> samples;
    uint64_t headsetTime = 0;
    int channels = 0;
    int sampleRate = 0;
};

// Writes into a vector owned by the test, not by the sink, so what was recorded can still be read
// after the path has dropped its sink. The vector must therefore outlive the sink.
class RecordingSink : public IAudioOutputSink {
public:
    explicit RecordingSink(std::vector<SentPacket>& out) : out_(out) {}
    uint64_t ProcessAudio(const float* samples, uint64_t count, uint64_t headsetTime, int32_t channels,
                          int32_t sampleRate) override {
        out_.push_back({std::vector<float>(samples, samples + count), headsetTime, channels, sampleRate});
        // The size in bytes: four per float, so a packet of 240 floats returns 960.
        return count * 4;
    }

private:
    std::vector<SentPacket>& out_;
};

// A path whose sink records into `sent`, on a clock the test moves.
struct Fixture {
    // Declared before `path` on purpose. Members are destroyed in reverse order, so the path and
    // its sink go first, while the vector, counter and clock that their lambdas reach through
    // `this` still exist. Those captures also mean a Fixture must not be copied or moved.
    std::vector<SentPacket> sent;
    int sinksMade = 0;
    double clockUs = 5'000'000.0;
    HLX::HLXAudioPath path{[this](int, int) {
                               ++sinksMade;
                               return std::make_unique<RecordingSink>(sent);
                           },
                           [this] { return clockUs; }};

    // The first packet only makes the sink; afterwards every packet is heard.
    void MakeSink() {
        // Exactly one packet (240 floats, 120 stereo frames, 2.5 ms at 48 kHz), so nothing is left
        // in the rechunker to shift the sample positions the tests check later.
        std::vector<float> silence(240, 0.0f);
        // A failed ASSERT here returns from MakeSink only; the calling test carries on, with the
        // failure recorded.
        ASSERT_EQ(path.ProcessAudioFrame(silence.data(), silence.size(), 1.0, 2, 48000, nullptr), 0);
        ASSERT_EQ(sinksMade, 1);
        ASSERT_TRUE(sent.empty());
    }
};

// Each sample is `start` plus its index, so a value found in a packet tells which input position
// it came from.
std::vector<float> Ramp(std::size_t count, float start) {
    std::vector<float> v(count);
    std::iota(v.begin(), v.end(), start);
    return v;
}

// Two buffers of 1024 floats in a row: the first starts with nothing left over, the second has to
// join the leftover of the first. 1024 = 4 x 240 + 64, and 240 floats are 120 frames, or 2500 µs.
TEST(AudioRechunkerTest, PacketTimesAt48kHzWith1024FloatBuffers) {
    HLX::AudioRechunker rechunker;
    const std::vector<float> first = Ramp(1024, 0.0f);
    const double t0 = 1000000.0;
    ASSERT_EQ(rechunker.Rechunk(first.data(), first.size(), t0, 48000), 4u);
    const double expected[] = {t0 + 2500, t0 + 5000, t0 + 7500, t0 + 10000};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(rechunker.Packet(i).time, expected[i]);
        // Comparing pointers rather than values proves that whole packets are views into the
        // caller's buffer. They are valid only as long as that buffer is.
        EXPECT_EQ(rechunker.Packet(i).samples, first.data() + 240 * i);  // no copy
        EXPECT_EQ(rechunker.Packet(i).count, 240u);
    }
    EXPECT_EQ(rechunker.LeftoverCount(), 64u);

    const std::vector<float> second = Ramp(1024, 1024.0f);
    // 1024 floats are 512 frames, which last 10666.67 µs at 48 kHz, so the second buffer follows
    // the first without a gap.
    const double t1 = t0 + 10666.67;
    ASSERT_EQ(rechunker.Rechunk(second.data(), second.size(), t1, 48000), 4u);
    const HLX::AudioPacket& joined = rechunker.Packet(0);
    // The joined packet begins with the leftover, 64 floats or 32 frames, which lie 32 / 48000 s =
    // 666.67 µs before t1. The tolerance covers the rounding to two decimals.
    EXPECT_NEAR(joined.time, t1 - 666.67, 0.01);
    // The 64 leftover floats, then the first 176 of the new buffer.
    for (std::size_t i = 0; i < 240; ++i) ASSERT_EQ(joined.samples[i], 960.0f + static_cast<float>(i));
    // 176 floats went into the joined packet, so this one spans floats 176 to 416 of the new
    // buffer. Its time is that of float 416: 208 frames, or 4333.33 µs after t1.
    EXPECT_NEAR(rechunker.Packet(1).time, t1 + (176 + 240) * 0.5 / 48000 * 1e6, 1e-6);
    EXPECT_EQ(rechunker.Packet(1).samples, second.data() + 176);
    // 1088 floats make four packets and leave 128.
    EXPECT_EQ(rechunker.LeftoverCount(), (64 + 1024) % 240);
}

// Buffers of 100 floats add up to 100, 200, then 300: the third call passes 240, sends one packet
// and keeps 60.
TEST(AudioPathTest, SmallBuffersCollectIntoOnePacket) {
    Fixture f;
    f.MakeSink();
    const std::vector<float> chunk = Ramp(100, 0.0f);
    EXPECT_EQ(f.path.ProcessAudioFrame(chunk.data(), 100, 10.0, 2, 48000, nullptr), 0);
    EXPECT_EQ(f.path.ProcessAudioFrame(chunk.data(), 100, 20.0, 2, 48000, nullptr), 0);
    EXPECT_TRUE(f.sent.empty());
    EXPECT_EQ(f.path.ProcessAudioFrame(chunk.data(), 100, 30.0, 2, 48000, nullptr), 0);
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(f.sent[0].samples[0], 0.0f);
    // Index 199 is the last float of the second chunk; index 239 is float 39 of the third, as 200
    // are already taken.
    EXPECT_EQ(f.sent[0].samples[199], 99.0f);
    EXPECT_EQ(f.sent[0].samples[239], 39.0f);
    EXPECT_EQ(f.path.Rechunker().LeftoverCount(), 60u);
}

// A buffer of exactly 240 floats is sent at once even though 100 floats are waiting. It is neither
// joined to them nor does it push them out, so the leftover count stays at 100.
TEST(AudioPathTest, ExactPacketGoesStraightThrough) {
    Fixture f;
    f.MakeSink();
    const std::vector<float> some = Ramp(100, 0.0f);
    f.path.ProcessAudioFrame(some.data(), some.size(), 0.0, 2, 48000, nullptr);
    const std::vector<float> packet = Ramp(240, 500.0f);
    EXPECT_EQ(f.path.ProcessAudioFrame(packet.data(), packet.size(), 1000.0, 2, 44100, nullptr), 0);
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(f.sent[0].samples, packet);
    EXPECT_EQ(f.sent[0].channels, 2);
    EXPECT_EQ(f.sent[0].sampleRate, 44100);
    EXPECT_EQ(f.path.Rechunker().LeftoverCount(), 100u);  // untouched
}

// The packet that creates the sink is not played. 480 floats are two packets, so one call shows
// both sides: floats 0 to 239 are spent on making the sink and 240 to 479 are recorded.
TEST(AudioPathTest, FirstPacketOnlyMakesTheSink) {
    Fixture f;
    const std::vector<float> buffer = Ramp(480, 0.0f);
    EXPECT_EQ(f.path.ProcessAudioFrame(buffer.data(), buffer.size(), 1000.0, 2, 48000, nullptr), 0);
    EXPECT_EQ(f.sinksMade, 1);
    ASSERT_EQ(f.sent.size(), 1u);  // the second packet of the buffer is heard
    EXPECT_EQ(f.sent[0].samples[0], 240.0f);

    // A factory that cannot make a sink yet (no headset address) is asked again each packet.
    int asked = 0;
    HLX::HLXAudioPath waiting([&](int, int) {
        ++asked;
        return std::unique_ptr<IAudioOutputSink>();
    });
    waiting.ProcessAudioFrame(buffer.data(), buffer.size(), 1000.0, 2, 48000, nullptr);
    // One call, two packets, two requests: a null sink is not remembered as a final answer.
    EXPECT_EQ(asked, 2);
}

// Refusals must leave no trace: nothing is sent and nothing enters the rechunker. The sink is made
// beforehand so that an empty `sent` can't be put down to the dropped first packet.
TEST(AudioPathTest, RefusedInput) {
    Fixture f;
    f.MakeSink();
    const std::vector<float> buffer = Ramp(480, 0.0f);
    plat::LogCapture log;
    struct Row {
        int channels;
        int rate;
        int expected;
        const char* message;
    };
    const Row rows[] = {
        {1, 48000, 1, "Donot support more than two channels"},
        {6, 48000, 1, "Donot support more than two channels"},
        {2, 0, plat::E_FAIL, "Unsupported audio sample rate 0"},
        {2, -48000, plat::E_FAIL, "Unsupported audio sample rate -48000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        // The first two rows expect the same text, so without clearing, the second would pass on
        // the message of the first.
        log.clear();
        EXPECT_EQ(f.path.ProcessAudioFrame(buffer.data(), buffer.size(), 1.0, row.channels, row.rate, nullptr),
                  row.expected);
        EXPECT_TRUE(log.contains(row.message));
    }
    EXPECT_TRUE(f.sent.empty());
    EXPECT_EQ(f.path.Rechunker().LeftoverCount(), 0u);
    EXPECT_EQ(f.path.ProcessAudioFrame(nullptr, 10, 1.0, 2, 48000, nullptr), plat::E_POINTER);
    // SendAudioPacket does no collecting of its own: 100 floats are an error here, whereas
    // ProcessAudioFrame would keep them.
    EXPECT_EQ(f.path.SendAudioPacket(buffer.data(), 100, 1.0, 2, 48000, nullptr), plat::E_FAIL);
    EXPECT_TRUE(log.contains("Unexpected audio frame size 100"));
}

// After Reset the path is as new: the next packet makes a second sink and is itself not heard. The
// 100 floats waiting before the reset are gone for good.
TEST(AudioPathTest, ResetForgetsTheSinkAndTheLeftover) {
    Fixture f;
    f.MakeSink();
    const std::vector<float> some = Ramp(100, 0.0f);
    f.path.ProcessAudioFrame(some.data(), some.size(), 0.0, 2, 48000, nullptr);
    f.path.Reset();
    EXPECT_EQ(f.path.Sink(), nullptr);
    EXPECT_EQ(f.path.Rechunker().LeftoverCount(), 0u);
    const std::vector<float> packet = Ramp(240, 0.0f);
    f.path.ProcessAudioFrame(packet.data(), packet.size(), 0.0, 2, 48000, nullptr);
    EXPECT_EQ(f.sinksMade, 2);
    EXPECT_TRUE(f.sent.empty());
}

TEST(AudioPathTest, MappedTimesReachTheSink) {
    Fixture f;
    f.MakeSink();
    HLX::HeadsetTimePair pair;
    pair.Publish({4'000'000.0, 777.0});  // fewer than 101 pairs: the line is still the identity
    const std::vector<float> packet = Ramp(240, 0.0f);
    f.path.ProcessAudioFrame(packet.data(), packet.size(), 123.0, 2, 48000, &pair);
    ASSERT_EQ(f.sent.size(), 1u);
    // Neither host time, 123 here or 456 below, shows up in the result: the test clock stands
    // still at 5'000'000 and the identity line returns it unchanged.
    EXPECT_EQ(f.sent[0].headsetTime, 5'000'000u);  // the smoothed clock starts from the local clock

    // A host time that is not a number is dropped and spoils nothing after it.
    f.path.ProcessAudioFrame(packet.data(), packet.size(), std::numeric_limits<double>::quiet_NaN(), 2, 48000, &pair);
    f.path.ProcessAudioFrame(packet.data(), packet.size(), 456.0, 2, 48000, &pair);
    // Three packets went in with the pair and two came out; the NaN one is missing.
    ASSERT_EQ(f.sent.size(), 2u);
    EXPECT_EQ(f.sent[1].headsetTime, 5'000'000u);
}

// Feeds n packets 2500 µs apart with pairs on the line headset = slope * local + offset.
void FeedLine(HLX::HeadsetClockMapper& mapper, double& clockUs, int n, double slope, double offset, double& last) {
    // `clockUs` must be the variable the mapper's clock lambda reads, so that host time, local
    // clock and pair advance together. It is a reference, so a second call carries on where the
    // first stopped.
    for (int i = 0; i < n; ++i) {
        clockUs += 2500.0;
        last = mapper.Map(clockUs, {clockUs, slope * clockUs + offset});
    }
}

TEST(HeadsetClockMapperTest, RecoversASyntheticLine) {
    // Such large times test the precision of the fit: 7.2e9 squared is about 5e19, far beyond
    // 2^53, up to which a double holds every whole number.
    double clockUs = 7'200'000'000.0;  // two hours of uptime
    HLX::HeadsetClockMapper mapper([&] { return clockUs; });
    double mapped = 0.0;
    FeedLine(mapper, clockUs, 100, 0.999, 3'000'000.0, mapped);
    EXPECT_EQ(mapper.Slope(), 1.0);  // 100 pairs: no fit yet
    EXPECT_DOUBLE_EQ(mapped, clockUs);
    FeedLine(mapper, clockUs, 50, 0.999, 3'000'000.0, mapped);
    EXPECT_NEAR(mapper.Slope(), 0.999, 1e-9);
    EXPECT_NEAR(mapper.Intercept(), 3'000'000.0, 1.0);
    // The smoothed clock advances by the mean packet step, here exactly the local clock.
    EXPECT_NEAR(mapper.SmoothedClock(), clockUs, 1e-3);
    // After 150 steps the clock is 7'200'375'000, so the mapped time is about 7'196'174'625.
    EXPECT_NEAR(mapped, 0.999 * clockUs + 3'000'000.0, 1.0);
}

TEST(HeadsetClockMapperTest, DegenerateWindowsKeepTheLastLine) {
    double clockUs = 1'000'000'000.0;
    HLX::HeadsetClockMapper mapper([&] { return clockUs; });
    double mapped = 0.0;
    // From the start, 150 identical pairs: no line can be fitted, the identity stays.
    for (int i = 0; i < 150; ++i) {
        clockUs += 2500.0;
        mapped = mapper.Map(clockUs, {5000.0, 9000.0});
        ASSERT_TRUE(std::isfinite(mapped));
    }
    EXPECT_EQ(mapper.Slope(), 1.0);
    EXPECT_EQ(mapper.Intercept(), 0.0);

    // A good line, then the headset's timestamp freezes for 100 datagrams (same pair again).
    FeedLine(mapper, clockUs, 150, 1.0, 250.0, mapped);
    const double slope = mapper.Slope();
    const double intercept = mapper.Intercept();
    // The pair (5000, 9000) lies off this line, and even one left among the fitted pairs would
    // tilt it by more than 1e-9. The 150 good pairs must have displaced them.
    EXPECT_NEAR(slope, 1.0, 1e-9);
    EXPECT_NEAR(intercept, 250.0, 1e-3);
    for (int i = 0; i < 100; ++i) {
        clockUs += 2500.0;
        // Subtracting 2500 x i cancels the clock's advance, so each pass hands over the same local
        // time.
        mapped = mapper.Map(clockUs, {clockUs - 2500.0 * i, 12345.0});
    }
    // Local times that are all equal have no slope: the earlier line stays and audio keeps flowing.
    for (int i = 0; i < 100; ++i) {
        clockUs += 2500.0;
        mapped = mapper.Map(clockUs, {42.0, 43.0});
        ASSERT_TRUE(std::isfinite(mapped));
        ASSERT_GT(mapped, 0.0);
    }
    EXPECT_TRUE(std::isfinite(mapper.Slope()));
}

TEST(HeadsetClockMapperTest, PairsOfZeroAreNotUsed) {
    double clockUs = 1000.0;
    HLX::HeadsetClockMapper mapper([&] { return clockUs; });
    double mapped = 0.0;
    // 300 calls are well past the 101 pairs needed, yet the line stays the identity, and the
    // mapped time stays positive instead of falling to the pair's zero.
    for (int i = 0; i < 300; ++i) mapped = mapper.Map(clockUs + i, {0.0, 0.0});
    EXPECT_EQ(mapper.Slope(), 1.0);
    EXPECT_GT(mapped, 0.0);
}

}  // namespace
