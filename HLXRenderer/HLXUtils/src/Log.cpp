#include "HLXUtils/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "plat/log_capture.h"

namespace {
std::atomic<int> g_threshold{3};
std::mutex g_write_mutex;  // keeps lines from different threads whole
}  // namespace

void SetLogLevel(int level) {
    g_threshold.store(level, std::memory_order_relaxed);
}
int GetLogLevel() {
    return g_threshold.load(std::memory_order_relaxed);
}

void Log(int level, const char* tag, const char* format, ...) {
    const bool write = level >= g_threshold.load(std::memory_order_relaxed);
    if (!write && !plat::log_hooks_active()) return;
    if (!format) format = "";
    // Most lines fit the stack buffer; only longer ones take memory from the heap.
    char stack_buf[1024];
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(stack_buf, sizeof stack_buf, format, args);
    va_end(args);
    std::string long_text;
    std::string_view text;
    if (n >= static_cast<int>(sizeof stack_buf)) {
        long_text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(long_text.data(), long_text.size(), format, copy);
        long_text.resize(static_cast<size_t>(n));
        text = long_text;
    } else if (n > 0) {
        text = std::string_view(stack_buf, static_cast<size_t>(n));
    }
    va_end(copy);
    if (write) {
        std::lock_guard lock(g_write_mutex);
        std::fprintf(stderr, "[%d][%s] %.*s\n", level, tag ? tag : "", static_cast<int>(text.size()),
                     text.empty() ? "" : text.data());
    }
    plat::publish_log(tag ? tag : "HLXUtils", level, text);
}
