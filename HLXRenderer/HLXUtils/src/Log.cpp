#include "HLXUtils/Log.h"

#include <atomic>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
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

namespace {

// "[level][tag] ", the start of every written line; returns its length. out has room for
// kPrefixRoom + the tag's length.
constexpr size_t kPrefixRoom = 16;
size_t PutPrefix(char* out, int level, std::string_view tag) {
    char* p = out;
    *p++ = '[';
    p = std::to_chars(p, p + 11, level).ptr;
    *p++ = ']';
    *p++ = '[';
    std::memcpy(p, tag.data(), tag.size());
    p += tag.size();
    *p++ = ']';
    *p++ = ' ';
    return static_cast<size_t>(p - out);
}

}  // namespace

void Log(int level, const char* tag, const char* format, ...) {
    const bool write = level >= g_threshold.load(std::memory_order_relaxed);
    if (!write && !plat::log_hooks_active()) return;
    if (!format) format = "";
    const std::string_view tag_text = tag ? tag : "";
    // A line is formatted once, behind its prefix and with room left for its end, so a written
    // one leaves in a single call. Most lines (and tags) fit the stack buffer; only longer ones
    // take memory from the heap.
    char stack_buf[1024];
    const size_t head =
        kPrefixRoom + tag_text.size() < sizeof stack_buf / 2 ? PutPrefix(stack_buf, level, tag_text) : 0;
    const size_t room = sizeof stack_buf - head - 1;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(stack_buf + head, room, format, args);
    va_end(args);
    const bool whole = n >= 0 && static_cast<size_t>(n) < room;
    std::string long_text;
    std::string_view text;
    if (whole) {
        text = std::string_view(stack_buf + head, static_cast<size_t>(n));
    } else if (n > 0) {
        long_text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(long_text.data(), long_text.size(), format, copy);
        long_text.resize(static_cast<size_t>(n));
        text = long_text;
    }
    va_end(copy);
    if (write) {
        std::lock_guard lock(g_write_mutex);
        if (whole && head > 0) {
            stack_buf[head + text.size()] = '\n';
            std::fwrite(stack_buf, 1, head + text.size() + 1, stderr);
        } else {
            std::fprintf(stderr, "[%d][%.*s] %.*s\n", level, static_cast<int>(tag_text.size()), tag_text.data(),
                         static_cast<int>(text.size()), text.empty() ? "" : text.data());
        }
    }
    plat::publish_log(tag ? tag : "HLXUtils", level, text);
}
