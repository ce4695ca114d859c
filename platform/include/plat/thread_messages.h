#pragma once
// Per-thread message queues addressed by thread id, in the style of a window
// system's thread messages: a thread owns a queue once it peeks or gets; posting
// to a thread without a queue fails.
#include <cstdint>

namespace plat {

using ThreadId = uint32_t;

// Message number that ends a get_message loop (get_message returns false for it).
inline constexpr uint32_t kQuitMessage = 0x0012;
// Thread messages of applications start here.
inline constexpr uint32_t kUserMessage = 0x0400;

struct ThreadMessage {
    uint32_t message = 0;
    uint64_t wparam = 0;
    int64_t lparam = 0;
};

// The calling thread's id (the kernel's thread id).
ThreadId current_thread_id();

// Queues a message for a thread; false when that thread has no queue.
bool post_thread_message(ThreadId thread, uint32_t message, uint64_t wparam = 0, int64_t lparam = 0);

// Creates the calling thread's queue if it has none yet.
void ensure_message_queue();

// Waits for the first message numbered within [min, max] (0, 0 means any) and
// removes it. Messages outside the range stay queued in order. Returns false for
// the quit message, true otherwise.
bool get_message(ThreadMessage& out, uint32_t min = 0, uint32_t max = 0);

// As get_message, with a time limit; returns false on time-out (out.message is then 0)
// and for the quit message.
bool get_message_for(ThreadMessage& out, uint32_t timeout_ms, uint32_t min = 0, uint32_t max = 0);

// Looks for a message within the range without waiting; creates the queue.
bool peek_message(ThreadMessage& out, uint32_t min = 0, uint32_t max = 0, bool remove = true);

// Drops the calling thread's queue (also done when the thread ends).
void destroy_message_queue();

}  // namespace plat
