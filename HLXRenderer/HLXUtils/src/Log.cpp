#include "HLXUtils/Log.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "PlainFormat.h"
#include "plat/log_capture.h"

namespace {

// What every written line touches, in one cache line: a line written once per frame, long after
// the last one, finds the threshold and the lock with a single miss.
struct alignas(64) LineWriter {
    std::atomic<int> threshold{3};
    std::mutex mutex;  // keeps lines from different threads whole and each thread's in order
};
LineWriter g_writer;

}  // namespace

void SetLogLevel(int level) {
    g_writer.threshold.store(level, std::memory_order_relaxed);
}
int GetLogLevel() {
    return g_writer.threshold.load(std::memory_order_relaxed);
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

// Standard error is unbuffered: its C stream hands every line to the descriptor at once, behind
// a lock and layers of its own. The line goes to the descriptor directly, in one system call,
// which is all a written line has to cost; the kernel has it when Log returns, so nothing is
// lost however the process ends. A short write (a full pipe, a signal) goes on with the rest.
// The caller's errno is kept: lines often print it, and code after them may read it again.
void WriteToStandardError(const char* line, size_t size) {
    const int callerErrno = errno;
    while (size > 0) {
        const ssize_t n = ::write(STDERR_FILENO, line, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;  // nowhere to report it: standard error is where reports go
        }
        line += n;
        size -= static_cast<size_t>(n);
    }
    errno = callerErrno;
}

void WriteLine(const char* line, size_t size) {
    std::lock_guard lock(g_writer.mutex);
    WriteToStandardError(line, size);
}

}  // namespace

void Log(int level, const char* tag, const char* format, ...) {
    const bool write = level >= g_writer.threshold.load(std::memory_order_relaxed);
    if (!write && !plat::log_hooks_active()) return;
    if (!format) format = "";
    const std::string_view tag_text = tag ? tag : "";
    // A line is formatted once, behind its prefix and with room left for its end, so a written
    // one leaves in a single call. Most lines (and tags) fit the stack buffer; only longer ones
    // take memory from the heap. Plain conversions are formatted here, the rest by the C library.
    char stack_buf[1024];
    const size_t head =
        kPrefixRoom + tag_text.size() < sizeof stack_buf / 2 ? PutPrefix(stack_buf, level, tag_text) : 0;
    const size_t room = sizeof stack_buf - head - 1;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = FormatPlain(stack_buf + head, room, format, args);
    if (n < 0) n = std::vsnprintf(stack_buf + head, room, format, args);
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
        if (whole && head > 0) {
            stack_buf[head + text.size()] = '\n';
            WriteLine(stack_buf, head + text.size() + 1);
        } else {
            std::string line = "[" + std::to_string(level) + "][";
            line.append(tag_text).append("] ").append(text).push_back('\n');
            WriteLine(line.data(), line.size());
        }
    }
    plat::publish_log(tag ? tag : "HLXUtils", level, text);
}
