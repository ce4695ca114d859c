#pragma once
// SteamVR's tools take a while on a busy machine and can hang. Every SteamVR operation
// that runs them goes to one thread of its own and runs there, one after another in the
// order they were asked for, so each sees the registrations the one before left. A caller
// on the window thread waits with the window's events still handled: the window stays live
// while a tool runs. An operation asked for from inside another runs at once, within it.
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

// From now on, tools still running after `milliseconds` are killed and no tool is started
// after that: the program is ending and may not wait for SteamVR.
void giveUpToolsWithin(int milliseconds);
// True once the time given by giveUpToolsWithin has passed.
bool toolsGivenUp();
// Whether giveUpToolsWithin was called (the program is ending).
bool ending();
// Tests: back to a fresh run.
void forgetEnding();

}  // namespace steamvrthread
