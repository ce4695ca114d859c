#include "plat/thread_messages.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <unistd.h>
#include <sys/syscall.h>
#include <unordered_map>

namespace plat {
namespace {

struct MessageQueue {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<ThreadMessage> messages;
};

// Queues by thread id. Shared pointers let a poster finish its push even if the
// owner thread ends at the same moment.
struct Registry {
    std::mutex mutex;
    std::unordered_map<ThreadId, std::shared_ptr<MessageQueue>> queues;
};

Registry& registry() {
    // Built in static storage and never destroyed: threads may post during exit, and, unlike a
    // heap object, nothing is lost when a module holding it is unloaded.
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    static Registry* r = new (storage) Registry;
    return *r;
}

std::shared_ptr<MessageQueue> find_queue(ThreadId id) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.queues.find(id);
    return it == r.queues.end() ? nullptr : it->second;
}

// Removes the thread's queue when the thread ends.
struct QueueOwner {
    std::shared_ptr<MessageQueue> queue;
    ~QueueOwner() {
        if (queue) destroy_message_queue();
    }
};
thread_local QueueOwner t_owner;

MessageQueue& own_queue() {
    if (!t_owner.queue) {
        t_owner.queue = std::make_shared<MessageQueue>();
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        r.queues[current_thread_id()] = t_owner.queue;
    }
    return *t_owner.queue;
}

bool in_range(const ThreadMessage& m, uint32_t min, uint32_t max) {
    if (min == 0 && max == 0) return true;
    return m.message >= min && m.message <= max;
}

// Takes the first message within the range; the caller holds the queue's lock.
bool take(MessageQueue& q, ThreadMessage& out, uint32_t min, uint32_t max, bool remove) {
    for (auto it = q.messages.begin(); it != q.messages.end(); ++it) {
        if (in_range(*it, min, max)) {
            out = *it;
            if (remove) q.messages.erase(it);
            return true;
        }
    }
    return false;
}

}  // namespace

ThreadId current_thread_id() {
    thread_local const ThreadId id = static_cast<ThreadId>(syscall(SYS_gettid));
    return id;
}

bool post_thread_message(ThreadId thread, uint32_t message, uint64_t wparam, int64_t lparam) {
    auto q = find_queue(thread);
    if (!q) return false;
    {
        std::lock_guard lock(q->mutex);
        q->messages.push_back(ThreadMessage{message, wparam, lparam});
    }
    q->cv.notify_all();
    return true;
}

void ensure_message_queue() { own_queue(); }

bool get_message(ThreadMessage& out, uint32_t min, uint32_t max) {
    MessageQueue& q = own_queue();
    std::unique_lock lock(q.mutex);
    q.cv.wait(lock, [&] { return take(q, out, min, max, true); });
    return out.message != kQuitMessage;
}

bool get_message_for(ThreadMessage& out, uint32_t timeout_ms, uint32_t min, uint32_t max) {
    MessageQueue& q = own_queue();
    std::unique_lock lock(q.mutex);
    if (!q.cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return take(q, out, min, max, true); })) {
        out = ThreadMessage{};
        return false;
    }
    return out.message != kQuitMessage;
}

bool peek_message(ThreadMessage& out, uint32_t min, uint32_t max, bool remove) {
    MessageQueue& q = own_queue();
    std::lock_guard lock(q.mutex);
    return take(q, out, min, max, remove);
}

void destroy_message_queue() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.queues.erase(current_thread_id());
    // The last queue gone: give the table's buckets back too, so a module whose threads have all
    // ended holds nothing on the heap when it is unloaded.
    if (r.queues.empty()) std::unordered_map<ThreadId, std::shared_ptr<MessageQueue>>().swap(r.queues);
    t_owner.queue.reset();
}

}  // namespace plat
