// Loaded by the dynamic-library test.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t plat_test_answer() noexcept { return 42; }
