#pragma once
// Keyboard state for debug keys. Nothing is pressed unless a provider says so.
#include <cstdint>

namespace plat {

// Virtual key codes as the debug keys use them: letters and digits are their
// upper-case ASCII codes.
inline constexpr int kKeyShift = 0x10;
inline constexpr int kKeyControl = 0x11;

class KeyStateProvider {
public:
    virtual ~KeyStateProvider() = default;
    virtual bool is_down(int virtual_key) = 0;
};

// Installs a provider (nullptr restores "nothing pressed"); the caller keeps it alive.
void set_key_state_provider(KeyStateProvider* provider);

// 0x8000 when the key is down, else 0.
int16_t get_async_key_state(int virtual_key);

}  // namespace plat
