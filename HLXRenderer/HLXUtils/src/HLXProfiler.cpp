/*
 * Keeps a ring of recent values and a running sum for each name under one mutex, so an average
 * costs a lookup and a division, not a pass over the ring. HLXProfileRate feeds it the seconds
 * between ticks and inverts their average. HLXProfileScope feeds it milliseconds from its
 * destructor.
 */
#include "HLXUtils/HLXProfiler.h"

#include <algorithm>

#include "plat/clock.h"

namespace HLX {

void HLXProfiler::AddSample(std::string_view name, uint32_t samples, double value) {
    std::lock_guard lock(mutex_);
    auto it = statistics_.find(name);
    if (it == statistics_.end()) {
        it = statistics_.emplace(std::string(name), Statistic{}).first;
        // The first sample fixes the ring's size, and a different count passed later has no
        // effect. At least one slot is needed because the index below is taken modulo the size.
        it->second.ring.assign(std::max<uint32_t>(samples, 1), 0.0);
    }
    Statistic& s = it->second;
    // In a full ring the next slot holds the oldest value, which must leave the sum before it is
    // overwritten: with 1, 2, 3 kept, adding 4 takes the sum from 6 to 9.
    if (s.filled == s.ring.size()) {
        s.sum -= s.ring[s.next];
    } else {
        ++s.filled;
    }
    s.ring[s.next] = value;
    s.sum += value;
    s.next = (s.next + 1) % s.ring.size();
    ++s.count;
    // Recompute now and then so rounding errors of the running sum cannot pile up.
    if (s.next == 0) {
        s.sum = 0.0;
        for (size_t i = 0; i < s.filled; ++i) s.sum += s.ring[i];
    }
}

std::optional<double> HLXProfiler::Average(std::string_view name) const {
    std::lock_guard lock(mutex_);
    auto it = statistics_.find(name);
    if (it == statistics_.end() || it->second.filled == 0) return std::nullopt;
    return it->second.sum / static_cast<double>(it->second.filled);
}

uint64_t HLXProfiler::Count(std::string_view name) const {
    std::lock_guard lock(mutex_);
    auto it = statistics_.find(name);
    return it == statistics_.end() ? 0 : it->second.count;
}

std::vector<std::string> HLXProfiler::Names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [name, s] : statistics_) names.push_back(name);
    return names;
}

HLXProfileRate::HLXProfileRate(HLXProfiler* profiler, std::string name, uint32_t samples)
    : profiler_(profiler), name_(std::move(name)), samples_(samples) {}

void HLXProfileRate::tick() {
    if (!profiler_) return;
    const int64_t now = plat::now_ns();
    // Zero means no tick yet, so there is no interval to add.
    if (lastTickNs_ != 0) profiler_->AddSample(name_, samples_, static_cast<double>(now - lastTickNs_) / 1e9);
    lastTickNs_ = now;
}

double HLXProfileRate::Rate() const {
    if (!profiler_) return 0.0;
    const auto interval = profiler_->Average(name_);
    // Intervals of 10 ms and 30 ms average 0.02 s, giving 50 per second.
    return interval && *interval > 0.0 ? 1.0 / *interval : 0.0;
}

HLXProfileScope::HLXProfileScope(HLXProfiler* profiler, const char* name, uint32_t samples)
    : profiler_(profiler), name_(name), samples_(samples), startNs_(profiler ? plat::now_ns() : 0) {}

HLXProfileScope::~HLXProfileScope() {
    if (profiler_ && name_) profiler_->AddSample(name_, samples_, static_cast<double>(plat::now_ns() - startNs_) / 1e6);
}

}  // namespace HLX
