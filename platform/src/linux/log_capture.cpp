#include "plat/log_capture.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <new>

namespace plat {
namespace {

struct Hooks {
    std::mutex mutex;
    std::map<int, LogHook> hooks;
    int next_id = 1;
    std::atomic<int> count{0};
};

Hooks& hooks() {
    // Built in static storage and never destroyed: it outlives every thread that may still log
    // at exit, and, unlike a heap object, nothing is lost when a module holding it is unloaded.
    alignas(Hooks) static unsigned char storage[sizeof(Hooks)];
    static Hooks* h = new (storage) Hooks;
    return *h;
}

}  // namespace

int add_log_hook(LogHook hook) {
    auto& h = hooks();
    std::lock_guard lock(h.mutex);
    const int id = h.next_id++;
    h.hooks.emplace(id, std::move(hook));
    h.count.store(static_cast<int>(h.hooks.size()));
    return id;
}

void remove_log_hook(int id) {
    auto& h = hooks();
    std::lock_guard lock(h.mutex);
    h.hooks.erase(id);
    h.count.store(static_cast<int>(h.hooks.size()));
}

bool log_hooks_active() { return hooks().count.load(std::memory_order_relaxed) > 0; }

void publish_log(std::string_view source, int level, std::string_view text) {
    auto& h = hooks();
    if (h.count.load(std::memory_order_relaxed) == 0) return;
    LogRecord record{std::string(source), level, std::string(text)};
    while (!record.text.empty() && (record.text.back() == '\n' || record.text.back() == '\r')) record.text.pop_back();
    std::lock_guard lock(h.mutex);
    for (auto& [id, hook] : h.hooks) hook(record);
}

void plat_log(int level, std::string_view text) {
    std::fprintf(stderr, "[plat] %.*s\n", static_cast<int>(text.size()), text.data());
    publish_log("plat", level, text);
}

// Registered in the body, once the lock and the list exist: another thread may log, and so call
// the hook, the moment it is registered.
LogCapture::LogCapture() {
    id_ = add_log_hook([this](const LogRecord& r) {
        std::lock_guard lock(mutex_);
        records_.push_back(r);
    });
}

LogCapture::~LogCapture() { remove_log_hook(id_); }

std::vector<LogRecord> LogCapture::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

bool LogCapture::contains(std::string_view fragment) const { return count(fragment) > 0; }

std::size_t LogCapture::count(std::string_view fragment) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(records_.begin(), records_.end(), [&](const LogRecord& r) {
        return r.text.find(fragment) != std::string::npos;
    }));
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

}  // namespace plat
