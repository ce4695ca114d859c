/*
 * Checks per-thread message queues: posting by thread id, filtered and timed reads, and the quit
 * message. A thread can be posted to only once it has a queue, so each worker creates its queue,
 * stores its id and then sets ready, and the test posts only after waiting for that.
 */
#include "plat/thread_messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "plat/event.h"

namespace {

// A worker thread that owns a queue and reports its id.
struct Worker {
    plat::Event ready{plat::Event::Reset::Manual};
    std::atomic<plat::ThreadId> id{0};
};

TEST(ThreadMessages, PostingToThreadWithoutQueueFails) {
    std::atomic<plat::ThreadId> id{0};
    plat::Event done{plat::Event::Reset::Manual};
    // Keeps the thread alive during the post, so the failure comes from the missing queue and not
    // from a thread that has ended.
    plat::Event may_end{plat::Event::Reset::Manual};
    std::thread t([&] {
        id = plat::current_thread_id();
        done.set();
        may_end.wait();
    });
    done.wait();
    EXPECT_FALSE(plat::post_thread_message(id, plat::kUserMessage + 1));
    may_end.set();
    t.join();
}

TEST(ThreadMessages, ArriveInOrderAndOnlyWithinRange) {
    Worker w;
    std::vector<uint32_t> got_in_range;
    std::vector<uint32_t> got_rest;
    std::thread t([&] {
        plat::ThreadMessage m;
        plat::peek_message(m, 0, 0, false);  // creates the queue
        w.id = plat::current_thread_id();
        w.ready.set();
        // Only 1130..1135 first: 2000 and 1 must wait in the queue.
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(plat::get_message(m, 1130, 1135));
            got_in_range.push_back(m.message);
        }
        while (plat::peek_message(m)) got_rest.push_back(m.message);
    });
    w.ready.wait();
    // 1135 is posted last and is the third message in range. Once the worker has it, 2000 and 1
    // are already queued, so its peek loop cannot run too early and miss them.
    const uint32_t sequence[] = {2000, 1130, 1, 1133, 1135};
    for (uint32_t msg : sequence) ASSERT_TRUE(plat::post_thread_message(w.id, msg, msg * 2, -1));
    t.join();
    EXPECT_EQ(got_in_range, (std::vector<uint32_t>{1130, 1133, 1135}));
    EXPECT_EQ(got_rest, (std::vector<uint32_t>{2000, 1}));
}

TEST(ThreadMessages, CarriesParametersAndQuitEndsLoop) {
    Worker w;
    std::vector<std::pair<uint64_t, int64_t>> params;
    std::thread t([&] {
        plat::ensure_message_queue();
        w.id = plat::current_thread_id();
        w.ready.set();
        plat::ThreadMessage m;
        while (plat::get_message(m)) params.emplace_back(m.wparam, m.lparam);
    });
    w.ready.wait();
    plat::post_thread_message(w.id, 1130, 7, -3);
    plat::post_thread_message(w.id, 1130, UINT64_MAX, INT64_MIN);
    // Quit makes get_message return false, so it ends the loop without adding a third pair.
    plat::post_thread_message(w.id, plat::kQuitMessage);
    t.join();
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[0], (std::pair<uint64_t, int64_t>{7, -3}));
    EXPECT_EQ(params[1], (std::pair<uint64_t, int64_t>{UINT64_MAX, INT64_MIN}));
    // The queue went away with its thread.
    EXPECT_FALSE(plat::post_thread_message(w.id, 1130));
}

TEST(ThreadMessages, TimedGetReturnsOnTimeout) {
    plat::ThreadMessage m;
    // A leftover value, to show that a timed-out read clears the message.
    m.message = 99;
    EXPECT_FALSE(plat::get_message_for(m, 20));
    EXPECT_EQ(m.message, 0u);
    ASSERT_TRUE(plat::post_thread_message(plat::current_thread_id(), 1133));
    EXPECT_TRUE(plat::get_message_for(m, 20));
    EXPECT_EQ(m.message, 1133u);
    // The test's own thread lives on, so its queue has to be removed by hand.
    plat::destroy_message_queue();
}

}  // namespace
