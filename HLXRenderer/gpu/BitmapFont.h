#pragma once
// The overlay's own font: 5x7 glyphs drawn at a whole-number scale, so a line
// of text is exactly kLineHeight pixels high and every glyph kAdvance wide.
#include <cstdint>

namespace HLX {

struct BitmapFont {
    static constexpr int kGlyphColumns = 5;
    static constexpr int kGlyphRows = 7;
    static constexpr int kScale = 6;
    // One empty column and row between glyphs and lines.
    static constexpr int kAdvance = (kGlyphColumns + 1) * kScale;
    static constexpr int kLineHeight = (kGlyphRows + 1) * kScale;

    // The rows of a character; anything outside printable ASCII shows as '?'.
    static const uint8_t* glyph(char c);
};

static_assert(BitmapFont::kLineHeight == 48, "the overlay's text is 48 pixels high");

}  // namespace HLX
