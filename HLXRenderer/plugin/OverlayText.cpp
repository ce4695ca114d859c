/*
 * Turns held keys into a mask of overlay bits, and turns such a mask plus the current values into
 * the text to draw. The two halves share only the OverlayBits values, and no state is kept here:
 * the mode and the armed flag belong to the caller. The upper-rectangle bit is switched by keys
 * but adds no text. Text grows piece by piece through Append, which needs a terminated string to
 * start from.
 */
#include "plugin/OverlayText.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "plat/key_state.h"

namespace HLX {

namespace {

// Virtual key codes of the keys the overlay listens to.
constexpr int kKeyCapsLock = 0x14;
constexpr int kKeyO = 'O';
constexpr int kKeyMinus = 0xBD;
constexpr int kKeyPadMinus = 0x6D;
constexpr int kKeyEqualsPlus = 0xBB;
constexpr int kKeyPadPlus = 0x6B;

// Looks at bit 15 alone, the "down now" bit; the other bits of the key state are ignored.
bool Held(int key) {
    return (plat::get_async_key_state(key) & 0x8000) != 0;
}

// Appends a formatted piece while it fits whole; a piece that does not fit is dropped.
void Append(char (&text)[kOverlayTextBytes], const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(char (&text)[kOverlayTextBytes], const char* format, ...) {
    const size_t used = std::strlen(text);
    if (used + 1 >= kOverlayTextBytes) return;
    // Formatted aside first, so a piece that is too long never leaves a fragment in text.
    char piece[kOverlayTextBytes];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    // vsnprintf returns the full length even when it truncates, so n shows whether the piece fits.
    // With 250 bytes used, 5 more fit with the terminator, while 6 are dropped.
    if (n < 0 || used + static_cast<size_t>(n) >= kOverlayTextBytes) return;
    std::memcpy(text + used, piece, static_cast<size_t>(n) + 1);
}

}  // namespace

// Without Caps Lock neither mode nor armed changes. Nothing here clears armed, so O is needed once
// for as long as the caller keeps the flag.
uint32_t ApplyDebugHotKeys(uint32_t mode, bool& armed) {
    if (!Held(kKeyCapsLock)) return mode;
    if (Held(kKeyO)) armed = true;
    if (!armed) return mode;
    struct KeyBit {
        int key;
        uint32_t bits;
    } static constexpr kSetters[] = {
        {'1', OverlayBits::kFrameCounter},
        {'2', OverlayBits::kLatency},
        {'3', OverlayBits::kPosition | OverlayBits::kOrientation},
        {'4', OverlayBits::kTimestamp},
        {'5', OverlayBits::kDelivery},
        {'6', OverlayBits::kFrameRates},
        {'7', OverlayBits::kFourSecondDelivery},
        {'9', OverlayBits::kDepth},
        {kKeyMinus, OverlayBits::kUpperRectangle},
        {kKeyPadMinus, OverlayBits::kUpperRectangle},
    };
    // Zero comes before the setters, so holding 0 and 1 together turns 0x44 into 0x4. Keys set
    // bits rather than toggle them, so a key held over many calls gives a steady result.
    if (Held('0')) mode = 0;
    for (const auto& k : kSetters)
        if (Held(k.key)) mode |= k.bits;
    // Runs after the setters, so plus wins when minus is held too.
    if (Held(kKeyEqualsPlus) || Held(kKeyPadPlus)) mode &= ~OverlayBits::kUpperRectangle;
    return mode;
}

void BuildOverlayText(const OverlayValues& v, char (&text)[kOverlayTextBytes]) {
    text[0] = '\0';
    // Covers both a missing and an invalid pose; the three pose lines below rely on it before they
    // dereference the pointer.
    const bool validPose = v.pose && v.pose->valid;
    // Only the last two digits are shown: 1234 prints as 34.
    if (v.mode & OverlayBits::kFrameCounter) Append(text, "%d\n", static_cast<int>(v.counter % 100));
    if (v.mode & OverlayBits::kDelivery)
        Append(text, "%.0f%% (%.3f%%)\n", static_cast<double>(v.percentLastSecond),
               static_cast<double>(v.reportedMean));
    if (v.debugFeature && (v.mode & OverlayBits::kDepth)) Append(text, "%.2f\n", static_cast<double>(v.rightDepth));
    // The line end is a separate piece because the second value is optional: 12 and 15 give "12,
    // 15" with the debug feature and "12" without.
    if (v.mode & OverlayBits::kLatency) {
        Append(text, "%lld", v.latencyA);
        if (v.debugFeature) Append(text, ", %lld", v.latencyB);
        Append(text, "\n");
    }
    // Element 3 is printed first, then 0, 1 and 2.
    if ((v.mode & OverlayBits::kOrientation) && validPose)
        Append(text, "%0.02f, %0.02f, %0.02f, %0.02f\n", static_cast<double>(v.pose->orientation[3]),
               static_cast<double>(v.pose->orientation[0]), static_cast<double>(v.pose->orientation[1]),
               static_cast<double>(v.pose->orientation[2]));
    if ((v.mode & OverlayBits::kPosition) && validPose)
        Append(text, "%0.02f, %0.02f, %0.02f\n", static_cast<double>(v.pose->position[0]),
               static_cast<double>(v.pose->position[1]), static_cast<double>(v.pose->position[2]));
    if ((v.mode & OverlayBits::kTimestamp) && validPose)
        Append(text, "%lld\n", static_cast<long long>(v.pose->timestamp));
    if (v.mode & OverlayBits::kFrameRates) {
        Append(text, "%0.2f", static_cast<double>(v.inputFrameRate));
        Append(text, ", %0.2f\n", static_cast<double>(v.reportedFrameRate));
    }
    // Needs the debug feature as well as its bit, so key 7 alone shows nothing.
    if (v.debugFeature && (v.mode & OverlayBits::kFourSecondDelivery)) {
        Append(text, "%0.02f%%", static_cast<double>(v.eventPercent));
        Append(text, ", %0.02f%%\n", static_cast<double>(v.secondPercent));
    }
}

}  // namespace HLX
