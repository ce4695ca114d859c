#include "plat/input/mouse_keyboard.h"

#include <atomic>

namespace plat::input {
namespace {
std::atomic<MouseKeyboardProvider*> g_provider{nullptr};
}

void set_mouse_keyboard_provider(MouseKeyboardProvider* provider) {
    g_provider.store(provider, std::memory_order_release);
}

CursorPosition cursor_position() {
    MouseKeyboardProvider* p = g_provider.load(std::memory_order_acquire);
    return p ? p->cursor_position() : CursorPosition{};
}

bool is_down(Control control) {
    MouseKeyboardProvider* p = g_provider.load(std::memory_order_acquire);
    return p && p->is_down(control);
}

}  // namespace plat::input
