// The debug overlay's text and hot keys.
#include <gtest/gtest.h>

#include <set>

#include "plat/key_state.h"
#include "plugin/OverlayText.h"
#include "plugin_test_support.h"

namespace plugintest {
namespace {

// Plays a fixed set of held keys to the process-wide key state for as long as the object lives.
// The provider is registered as a raw pointer, so the destructor must clear it before the object
// goes away.
class HeldKeys : public plat::KeyStateProvider {
public:
    explicit HeldKeys(std::set<int> keys) : keys_(std::move(keys)) { plat::set_key_state_provider(this); }
    ~HeldKeys() override { plat::set_key_state_provider(nullptr); }
    bool is_down(int key) override { return keys_.count(key) != 0; }

private:
    std::set<int> keys_;
};

// Key numbers are Windows virtual-key codes. Digits and capital letters share their ASCII values
// there, so the tests can write '1' or 'O' for those keys.
constexpr int kCapsLock = 0x14;

// Each row turns on a few mode bits over the same values. An invalid pose suppresses the pose and
// timestamp lines, and 0x20 adds no text of its own.
TEST(OverlayText, PiecesFollowTheModeBits) {
    PoseRecord pose{};
    pose.valid = 1;
    pose.orientation[0] = 0.1f;
    pose.orientation[3] = 0.9f;
    pose.position[0] = 1.5f;
    pose.timestamp = 4242;
    PoseRecord invalid = pose;
    invalid.valid = 0;
    struct Case {
        uint32_t mode;
        bool debugFeature;
        const PoseRecord* pose;
        const char* text;
    } const cases[] = {
        {0, false, &pose, ""},
        {0x4, false, &pose, "23\n"},
        {0x80, false, &pose, "97% (0.500%)\n"},
        {0x10000, false, &pose, ""},
        {0x10000, true, &pose, "2.25\n"},
        {0x40, false, &pose, "12\n"},
        {0x40, true, &pose, "12, 34\n"},
        {0x3, false, &pose, "0.90, 0.10, 0.00, 0.00\n1.50, 0.00, 0.00\n"},
        {0x3 | 0x8, false, &invalid, ""},
        {0x8, false, &pose, "4242\n"},
        {0x100, false, &pose, "71.50, 72.00\n"},
        {0x200, true, &pose, "99.00%, 98.00%\n"},
        {0x20, false, &pose, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        HLX::OverlayValues v;
        v.mode = c.mode;
        // Only the last two digits are shown, so 123 is expected as 23.
        v.counter = 123;
        v.percentLastSecond = 97.0f;
        v.reportedMean = 0.5f;
        v.debugFeature = c.debugFeature;
        v.rightDepth = 2.25f;
        v.latencyA = 12;
        v.latencyB = 34;
        v.pose = c.pose;
        v.inputFrameRate = 71.5f;
        v.reportedFrameRate = 72.0f;
        v.eventPercent = 99.0f;
        v.secondPercent = 98.0f;
        char text[HLX::kOverlayTextBytes];
        HLX::BuildOverlayText(v, text);
        EXPECT_STREQ(text, c.text);
    }
}

// The mode is passed by value and returned, while the armed flag is updated in place. For example,
// keys 3 and 4 add 0xB to a mode of 0x4, giving 0xF.
TEST(OverlayText, HotKeysWorkOnlyWithCapsLockAndOnceArmed) {
    struct Case {
        std::set<int> keys;
        uint32_t before;
        bool armedBefore;
        uint32_t after;
        bool armedAfter;
    } const cases[] = {
        {{'1'}, 0, true, 0, true},                     // no Caps Lock: nothing
        {{kCapsLock, '1'}, 0, false, 0, false},        // not armed yet
        {{kCapsLock, 'O', '1'}, 0, false, 0x4, true},  // O arms, and the key acts at once
        {{kCapsLock, '3', '4'}, 0x4, true, 0xF, true},
        {{kCapsLock, '0'}, 0xFFFF, true, 0, true},
        {{kCapsLock, '0', '5'}, 0xFF, true, 0x80, true},  // clear, then set
        {{kCapsLock, 0xBD}, 0, true, 0x20, true},         // minus
        {{kCapsLock, 0x6D}, 0, true, 0x20, true},         // keypad minus
        {{kCapsLock, 0xBB}, 0x21, true, 0x1, true},       // equals/plus
        {{kCapsLock, 0x6B}, 0x21, true, 0x1, true},       // keypad plus
        {{kCapsLock, '2', '6', '7', '9'}, 0, true, 0x10340, true},
    };
    for (const auto& c : cases) {
        // Made inside the loop so that one row's keys are unregistered before the next row
        // registers its own.
        HeldKeys keys(c.keys);
        bool armed = c.armedBefore;
        EXPECT_EQ(HLX::ApplyDebugHotKeys(c.before, armed), c.after);
        EXPECT_EQ(armed, c.armedAfter);
    }
}

TEST(OverlayText, DrawnIntoTheRectangleOfTheModeOnlyWhenTheModeIsSet) {
    TestEncoder encoder;
    PluginFixture f("[session]\nsink=file\ndebugOverlay=1\noverlayTextMode=4\n");
    ASSERT_EQ(f.LoadDriverHost(), plat::S_OK);
    f.Frame(90, 60);
    // Both eyes' counter (0) in the lower rectangle in white.
    EXPECT_EQ(f.Factory().CountPrefix("DebugText.Draw(0\n,0,20,90,40,16777215)"), 2u);

    {
        // Held only while the frame runs. O arms the keys and minus adds 0x20 to the configured
        // 0x4, and the same frame already draws with the result.
        HeldKeys keys({kCapsLock, 'O', 0xBD});
        f.Frame(90, 60);
    }
    EXPECT_EQ(f.Plugin().OverlayMode(), 0x24u);
    // The frame counter has moved on to 1. Bit 0x20 selects the rectangle that starts at 6 instead
    // of 20 and a gray text, 11119017 being 0xA9A9A9.
    EXPECT_EQ(f.Factory().CountPrefix("DebugText.Draw(1\n,0,6,90,40,11119017)"), 2u);

    {
        // No O this time: the arming from the frame before still holds.
        HeldKeys keys({kCapsLock, '0'});
        f.Frame(90, 60);
    }
    EXPECT_EQ(f.Plugin().OverlayMode(), 0u);
    // The count covers the whole test: two eyes in each of the first two frames, and nothing added
    // by the third.
    EXPECT_EQ(f.Factory().CountPrefix("DebugText.Draw"), 4u) << "text drawn with mode 0";
    encoder.Reset();
}

}  // namespace
}  // namespace plugintest
