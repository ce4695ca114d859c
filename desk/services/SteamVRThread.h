#pragma once
// SteamVR's tools take a while on a busy machine and can hang. Every SteamVR operation
// that runs them goes to one thread of its own and runs there, one after another in the
// order they were asked for, so each sees the registrations the one before left. A caller
// on the window thread waits with the window's events still handled: the window stays live
// while a tool runs. An operation asked for from inside another runs at once, within it.
#include <chrono>
#include <functional>
#include <type_traits>
#include <utility>

namespace steamvrthread {

// Runs job on the SteamVR thread and gives back when it has run.
void runAndWait(const std::function<void()>& job);

template <typename Job>
std::invoke_result_t<Job> run(Job&& job) {
    using Result = std::invoke_result_t<Job>;
    if constexpr (std::is_void_v<Result>) {
        runAndWait(std::forward<Job>(job));
    } else {
        Result result{};
        runAndWait([&] { result = job(); });
        return result;
    }
}

// The program is ending: from now on each tool run may take at most `milliseconds` (counted
// from now for a run under way), so a hung tool cannot hold the end, while a tool that answers
// still does its work.
void limitToolRunsForEnd(int milliseconds);
// Whether limitToolRunsForEnd was called (the program is ending).
bool ending();
// Whether a run that started at `runStart` has used up what the ending program gives it: the
// limit given to limitToolRunsForEnd, or `atLeastMs` when that is longer.
bool overEndLimit(std::chrono::steady_clock::time_point runStart, int atLeastMs = 0);
// Tests: back to a fresh run.
void forgetEnding();

}  // namespace steamvrthread
