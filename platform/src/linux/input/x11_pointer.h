#pragma once
// The X server's pointer and keyboard, when a display is reachable. libxcb is loaded at run
// time, so nothing needs it to build or to run without a display.
#include "plat/input/mouse_keyboard.h"

namespace plat::input {

// The provider for the display named by $DISPLAY, opened on first use; null when there is none.
MouseKeyboardProvider* x11_provider();

}  // namespace plat::input
