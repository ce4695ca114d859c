#include "plat/clock.h"

#include <cerrno>
#include <ctime>
#include <sched.h>

namespace plat {

int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void sleep_ms(uint32_t ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000L};
    // Resume after signals until the whole time has passed.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace plat
