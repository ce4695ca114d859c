#include "CommonClasses/lumCrashHanler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxFrames = 64;
// Large enough for the handler even when the crash was a stack overflow.
constexpr std::size_t kAltStackSize = 64 * 1024;
alignas(16) char gAltStack[kAltStackSize];

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void writeText(int fd, const char* text) {
    writeAll(fd, text, std::strlen(text));
}

// Decimal without the formatted-output functions, which are not async-signal-safe.
void writeNumber(int fd, long value) {
    char digits[24];
    int pos = sizeof digits;
    const bool negative = value < 0;
    unsigned long rest = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[--pos] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0 && pos > 1);
    if (negative) digits[--pos] = '-';
    writeAll(fd, digits + pos, sizeof digits - static_cast<std::size_t>(pos));
}

void writeHex(int fd, unsigned long value) {
    char digits[2 + 2 * sizeof value];
    int pos = sizeof digits;
    do {
        digits[--pos] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0 && pos > 2);
    digits[--pos] = 'x';
    digits[--pos] = '0';
    writeAll(fd, digits + pos, sizeof digits - static_cast<std::size_t>(pos));
}

void copyMemoryMap(int fd) {
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0) return;
    char buffer[4096];
    for (ssize_t n; (n = ::read(maps, buffer, sizeof buffer)) > 0;) writeAll(fd, buffer, static_cast<std::size_t>(n));
    ::close(maps);
}

void onCrash(int sig, siginfo_t* info, void* /*context*/) {
    const int saved_errno = errno;
    const int fd = ::open(kCrashDumpFileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        writeText(fd, "signal ");
        writeNumber(fd, sig);
        writeText(fd, " code ");
        writeNumber(fd, info ? info->si_code : 0);
        writeText(fd, " address ");
        writeHex(fd, info ? reinterpret_cast<unsigned long>(info->si_addr) : 0UL);
        writeText(fd, " pid ");
        writeNumber(fd, static_cast<long>(::getpid()));
        writeText(fd, "\n\nbacktrace:\n");
        void* frames[kMaxFrames];
        const int count = ::backtrace(frames, kMaxFrames);
        ::backtrace_symbols_fd(frames, count, fd);
        writeText(fd, "\nmemory map:\n");
        copyMemoryMap(fd);
        ::close(fd);
    }
    errno = saved_errno;
    // The handler was installed with SA_RESETHAND, so the default action applies now.
    // A fault re-executes its instruction on return; an explicit signal is raised again
    // and delivered when the handler returns. Either way the process ends with it.
    ::raise(sig);
}

}  // namespace

lumCrashHanler::lumCrashHanler(QObject* parent) : QObject(parent) {
    // backtrace() loads its unwinder on first use, which is not safe inside a
    // signal handler: load it now.
    void* warm_up[1];
    ::backtrace(warm_up, 1);

    stack_t stack{};
    stack.ss_sp = gAltStack;
    stack.ss_size = sizeof gAltStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = onCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : kCrashSignals) ::sigaction(sig, &action, nullptr);
}
