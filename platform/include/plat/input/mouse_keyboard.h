#pragma once
// The cursor, the mouse buttons and the Escape key, for programs steered from the PC's own
// mouse and keyboard. An installed provider supplies them; without one they come from the X
// server named by $DISPLAY, and with no display the cursor rests at (0, 0) and nothing is
// pressed. Tests install their own provider.
#include <cstdint>

namespace plat::input {

struct CursorPosition {
    int32_t x = 0;  // screen pixels
    int32_t y = 0;
};

enum class Control {
    LeftButton,
    RightButton,
    MiddleButton,
    EscapeKey,
};

class MouseKeyboardProvider {
public:
    virtual ~MouseKeyboardProvider() = default;
    virtual CursorPosition cursor_position() = 0;
    virtual bool is_down(Control control) = 0;
};

// Installs a provider (nullptr goes back to the default); the caller keeps it alive
// until it is replaced.
void set_mouse_keyboard_provider(MouseKeyboardProvider* provider);

CursorPosition cursor_position();
bool is_down(Control control);

}  // namespace plat::input
