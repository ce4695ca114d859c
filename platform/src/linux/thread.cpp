/*
 * Names the calling thread and raises it to the highest real-time FIFO priority.
 */
#include "plat/thread.h"

#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <string>

#include "plat/log_capture.h"

namespace plat {

void set_current_thread_name(std::string_view name) {
    // The kernel keeps 15 characters and the terminating zero.
    std::string cut(name.substr(0, 15));
    pthread_setname_np(pthread_self(), cut.c_str());
}

bool set_current_thread_time_critical() {
    const char* off = std::getenv("PLAT_NO_REALTIME");
    // Any value except empty or "0" skips the change yet reports success, so callers do not treat
    // the opt-out as a failure.
    if (off && *off && std::strcmp(off, "0") != 0) return true;
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    // pthread functions return the error code instead of setting errno, hence strerror(rc).
    const int rc = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    if (rc != 0) {
        plat_log(2, std::string("time-critical priority refused: ") + std::strerror(rc));
        return false;
    }
    return true;
}

}  // namespace plat
