#pragma once
// Light profiling: moving averages of named statistics.
//
// HLXProfileRate counts events per second (tick once per event); HLXProfileScope
// measures how long a scope takes. Both keep their last `samples` values in the
// shared HLXProfiler under their name. Only the first sample of a name allocates;
// later samples take a short lock and copy a number, so both may be used on
// per-frame paths. A null profiler turns them into no-ops.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace HLX {

class HLXProfiler {
public:
    // Adds one value to the named statistic, which keeps the last `samples` values.
    void AddSample(std::string_view name, uint32_t samples, double value);
    // Average of the kept values; nullopt when the name has none.
    std::optional<double> Average(std::string_view name) const;
    // Number of values added to the name so far.
    uint64_t Count(std::string_view name) const;
    std::vector<std::string> Names() const;

private:
    struct Statistic {
        std::vector<double> ring;
        size_t next = 0;
        size_t filled = 0;
        double sum = 0.0;
        uint64_t count = 0;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Statistic, std::less<>> statistics_;
};

// Events per second over the last `samples` intervals between ticks.
class HLXProfileRate {
public:
    HLXProfileRate(HLXProfiler* profiler, std::string name, uint32_t samples);
    // Marks one event; the first tick only starts the clock.
    void tick();
    // Events per second, 0 until two ticks were seen.
    double Rate() const;
    const std::string& Name() const { return name_; }

private:
    HLXProfiler* profiler_;
    std::string name_;  // the statistic holds the interval in seconds
    uint32_t samples_;
    int64_t lastTickNs_ = 0;
};

// Adds the time from construction to destruction, in milliseconds, to the named statistic.
class HLXProfileScope {
public:
    HLXProfileScope(HLXProfiler* profiler, const char* name, uint32_t samples);
    ~HLXProfileScope();
    HLXProfileScope(const HLXProfileScope&) = delete;
    HLXProfileScope& operator=(const HLXProfileScope&) = delete;

private:
    HLXProfiler* profiler_;
    const char* name_;
    uint32_t samples_;
    int64_t startNs_;
};

}  // namespace HLX
