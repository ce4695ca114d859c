/*
 * Answers key-state queries through a replaceable provider held in an atomic pointer; with none
 * set each key reads 0, while a pressed key sets the top bit, making the result negative.
 */
#include "plat/key_state.h"

#include <atomic>

namespace plat {
namespace {
std::atomic<KeyStateProvider*> g_provider{nullptr};
}

void set_key_state_provider(KeyStateProvider* provider) { g_provider.store(provider, std::memory_order_release); }

int16_t get_async_key_state(int virtual_key) {
    KeyStateProvider* p = g_provider.load(std::memory_order_acquire);
    return (p && p->is_down(virtual_key)) ? static_cast<int16_t>(0x8000) : 0;
}

}  // namespace plat
