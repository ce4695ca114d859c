#pragma once
// Every logger of the system publishes its lines here too, so tests can assert them.
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

struct LogRecord {
    std::string source;  // which logger: "HLXUtils", "beamdesk", "Micbridge", "plat", ...
    int level = 0;
    std::string text;    // the line without its end
};

using LogHook = std::function<void(const LogRecord&)>;

// Hooks are called on the logging thread; keep them short. Returns an id for removal.
int add_log_hook(LogHook hook);
void remove_log_hook(int id);
// True when a hook is installed (loggers may skip work otherwise).
bool log_hooks_active();
void publish_log(std::string_view source, int level, std::string_view text);

// The platform layer's own diagnostics (stderr plus the hooks).
void plat_log(int level, std::string_view text);

// Collects every published line while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() const;
    bool contains(std::string_view fragment) const;
    std::size_t count(std::string_view fragment) const;
    void clear();

private:
    int id_ = 0;
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

}  // namespace plat
