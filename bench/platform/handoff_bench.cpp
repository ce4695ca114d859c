// What one hand-off between two threads costs: the frame path crosses three
// (host thread -> encoder worker, worker -> output thread, output thread ->
// send thread), two of them on a condition variable and the last on a thread
// message, because the send thread is fixed as a message-driven thread.
//
// Each iteration bounces a token between two threads once by thread message and
// once by condition variable, in turn, so both see the same machine. One-way
// times are half a round trip.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "plat/thread_messages.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kPing = plat::kUserMessage + 1;
constexpr uint32_t kStop = plat::kUserMessage + 2;

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

// A token passed back and forth under one lock, as the encode ring wakes its threads.
struct ConditionPingPong {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t sent = 0;
    uint64_t answered = 0;
    bool stop = false;

    void Answer() {
        std::unique_lock lock(mutex);
        while (true) {
            changed.wait(lock, [&] { return stop || sent > answered; });
            if (stop) return;
            answered = sent;
            changed.notify_all();
        }
    }
    void RoundTrip() {
        std::unique_lock lock(mutex);
        ++sent;
        changed.notify_all();
        changed.wait(lock, [&] { return answered == sent; });
    }
    void Stop() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
    }
};

void BM_HandOff(benchmark::State& state) {
    // Message bouncer: answers every ping with a ping to the thread that sent it.
    std::atomic<plat::ThreadId> bouncerId{0};
    const plat::ThreadId self = plat::current_thread_id();
    plat::ensure_message_queue();
    std::thread bouncer([&] {
        plat::ensure_message_queue();
        bouncerId = plat::current_thread_id();
        plat::ThreadMessage message;
        while (plat::get_message(message, kPing, kStop) && message.message == kPing)
            plat::post_thread_message(static_cast<plat::ThreadId>(message.wparam), kPing);
    });
    while (bouncerId.load() == 0) std::this_thread::yield();
    ConditionPingPong condition;
    std::thread answerer([&] { condition.Answer(); });

    std::vector<double> messageUs, conditionUs;
    for (auto _ : state) {
        auto start = Clock::now();
        plat::post_thread_message(bouncerId, kPing, self);
        plat::ThreadMessage reply;
        plat::get_message(reply, kPing, kPing);
        messageUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / 2);

        start = Clock::now();
        condition.RoundTrip();
        conditionUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / 2);
    }
    plat::post_thread_message(bouncerId, kStop);
    bouncer.join();
    condition.Stop();
    answerer.join();
    plat::destroy_message_queue();
    state.counters["message_p50_us"] = Percentile(messageUs, 0.50);
    state.counters["message_p99_us"] = Percentile(messageUs, 0.99);
    state.counters["condition_p50_us"] = Percentile(conditionUs, 0.50);
    state.counters["condition_p99_us"] = Percentile(conditionUs, 0.99);
}

}  // namespace

BENCHMARK(BM_HandOff)->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
