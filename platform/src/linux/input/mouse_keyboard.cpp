#include "plat/input/mouse_keyboard.h"

#include <atomic>

#include "x11_pointer.h"

namespace plat::input {
namespace {
std::atomic<MouseKeyboardProvider*> g_provider{nullptr};

// An installed provider, else the X server's pointer when a display is reachable.
MouseKeyboardProvider* current() {
    MouseKeyboardProvider* p = g_provider.load(std::memory_order_acquire);
    return p ? p : x11_provider();
}
}  // namespace

void set_mouse_keyboard_provider(MouseKeyboardProvider* provider) {
    g_provider.store(provider, std::memory_order_release);
}

CursorPosition cursor_position() {
    MouseKeyboardProvider* p = current();
    return p ? p->cursor_position() : CursorPosition{};
}

bool is_down(Control control) {
    MouseKeyboardProvider* p = current();
    return p && p->is_down(control);
}

}  // namespace plat::input
