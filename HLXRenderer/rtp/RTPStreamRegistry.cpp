#include "rtp/RTPStreamRegistry.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "HLXUtils/Log.h"
#include "rtp/HLXRTPStream.h"
#include "rtp/HLXWatchdogTimer.h"

namespace HLX {
namespace {

struct Registry {
    std::vector<HLXRTPStream*> streams;  // in creation order
    std::unique_ptr<HLXWatchdogTimer> watchdog;
};

// The mutex outlives every registry, so it is never released together with the list it guards.
std::mutex g_mutex;
Registry* g_registry = nullptr;
// Mirrors g_registry->watchdog for Kick, which takes no lock.
std::atomic<HLXWatchdogTimer*> g_watchdog{nullptr};

}  // namespace

namespace RTPStreamRegistry {

void Register(HLXRTPStream* stream, uint32_t keepAliveInterval) {
    std::lock_guard lock(g_mutex);
    if (!g_registry) g_registry = new Registry;
    g_registry->streams.push_back(stream);
    if (keepAliveInterval == 0) return;
    if (g_registry->watchdog) {
        Log(1, nullptr, "%s : watchdog timer already created", stream->Name());
        return;
    }
    Log(1, nullptr, "%s : creating watchdog timer", stream->Name());
    g_registry->watchdog = std::make_unique<HLXWatchdogTimer>(static_cast<int32_t>(keepAliveInterval),
                                                              [] { RTPStreamRegistry::SendDummyPacket(); });
    g_watchdog.store(g_registry->watchdog.get(), std::memory_order_release);
}

void Unregister(HLXRTPStream* stream) {
    std::unique_ptr<Registry> released;
    {
        std::lock_guard lock(g_mutex);
        if (!g_registry) {
            Log(4, nullptr, "%s : pointer to watchdog timer manager is NULL", stream->Name());
            return;
        }
        auto& list = g_registry->streams;
        const auto it = std::find(list.begin(), list.end(), stream);
        if (it == list.end()) {
            Log(4, nullptr, "%s : couldn't find entry in object list", stream->Name());
        } else {
            list.erase(it);
        }
        if (!list.empty()) {
            Log(1, nullptr, "%s : object list not yet empty", stream->Name());
            return;
        }
        // The last stream releases the registry also without a timer, so nothing is left behind.
        if (g_registry->watchdog) Log(1, nullptr, "%s : destroying watchdog timer", stream->Name());
        g_watchdog.store(nullptr, std::memory_order_release);
        released.reset(g_registry);
        g_registry = nullptr;
    }
    // The timer's callback takes g_mutex: stop the timer only after letting go of it.
    released.reset();
}

void Kick() {
    if (HLXWatchdogTimer* watchdog = g_watchdog.load(std::memory_order_acquire)) watchdog->Kick();
}

void SendDummyPacket() {
    std::lock_guard lock(g_mutex);
    if (!g_registry || g_registry->streams.empty()) return;
    // The first stream that has a keep-alive carries it: TCP streams have none.
    const auto& list = g_registry->streams;
    const auto it = std::find_if(list.begin(), list.end(), [](HLXRTPStream* s) { return !s->IsTcp(); });
    if (it != list.end()) (*it)->SendDummyPacket();
}

}  // namespace RTPStreamRegistry
}  // namespace HLX
