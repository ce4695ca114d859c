#pragma once
// Thread naming and priority.
#include <string_view>

namespace plat {

// Names the calling thread; names longer than 15 characters are cut.
void set_current_thread_name(std::string_view name);

// Raises the calling thread to "time-critical" (SCHED_FIFO). Returns false and
// logs when the system refuses; when PLAT_NO_REALTIME is set to a non-empty value
// other than 0 the request is not made and the call reports success.
bool set_current_thread_time_critical();

}  // namespace plat
