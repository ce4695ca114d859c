/*
 * Checks that key queries answer from an installed provider, with bit 0x8000 set for a held key,
 * and give 0 when there is none.
 */
#include "plat/key_state.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct FakeKeys : plat::KeyStateProvider {
    std::set<int> down;
    bool is_down(int vk) override { return down.count(vk) > 0; }
};

TEST(KeyState, NothingPressedUnlessProviderSays) {
    EXPECT_EQ(plat::get_async_key_state(plat::kKeyShift), 0);
    FakeKeys keys;
    keys.down = {plat::kKeyShift, 'O'};
    plat::set_key_state_provider(&keys);
    EXPECT_TRUE(plat::get_async_key_state(plat::kKeyShift) & 0x8000);
    EXPECT_TRUE(plat::get_async_key_state('O') & 0x8000);
    EXPECT_EQ(plat::get_async_key_state('I'), 0);
    // The provider was passed by address, so it is removed before keys goes out of scope.
    plat::set_key_state_provider(nullptr);
    EXPECT_EQ(plat::get_async_key_state('O'), 0);
}

}  // namespace
