/*
 * Stands between libiperf and some of its own functions: the extern "C" definitions here take the
 * calls, pass them on to the next definition found with dlsym, and tell the listener attached to
 * the test. A map keyed by test, under one mutex, holds the listener and the current interval
 * list. While iperf_json_start runs, a thread-local names its test, so cJSON_AddItemToObject can
 * record the "intervals" item; iperf_reporter_callback prints that list, and iperf_json_finish
 * forgets it.
 */
#include "CommonClasses/lumIperfHooks.h"

#include <cstdint>
// libiperf's header needs the fixed-width types first.
#include <iperf_api.h>
#include <cjson/cJSON.h>
#include <dlfcn.h>

#include <QDebug>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

struct Attachment {
    iperfhooks::Listener* listener = nullptr;
    cJSON* intervals = nullptr;  // owned by the library's JSON output
};

// Guards the map below. No listener is called while it is held, so a listener may attach or detach
// from inside a callback without a deadlock.
std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unordered_map<iperf_test*, Attachment>& registry() {
    static std::unordered_map<iperf_test*, Attachment> map;
    return map;
}

iperfhooks::Listener* listenerOf(iperf_test* test) {
    std::lock_guard lock(registryMutex());
    const auto it = registry().find(test);
    return it == registry().end() ? nullptr : it->second.listener;
}

void setIntervals(iperf_test* test, cJSON* intervals) {
    std::lock_guard lock(registryMutex());
    const auto it = registry().find(test);
    // A test that is not attached gets no entry, so an entry exists only through attach.
    if (it != registry().end()) it->second.intervals = intervals;
}

// The test whose JSON output the library is setting up on this thread.
thread_local iperf_test* tStartingJson = nullptr;

// The library's own definition of one of the functions this file redefines.
template <typename Function>
Function original(const char* name) {
    // RTLD_NEXT searches the objects loaded after this one; an ordinary lookup could find the
    // redefinition in this file, which would then call itself without end.
    void* address = dlsym(RTLD_NEXT, name);
    if (!address) qCritical().noquote() << "BandwidthTool  missing library function" << name;
    return reinterpret_cast<Function>(address);
}

using TestVoid = void (*)(iperf_test*);
using TestInt = int (*)(iperf_test*);
using AddItem = cJSON_bool (*)(cJSON*, const char*, cJSON*);

}  // namespace

namespace iperfhooks {

void attach(iperf_test* test, Listener* listener) {
    std::lock_guard lock(registryMutex());
    // Attaching again replaces the listener and drops the recorded list, so attach before
    // iperf_json_start or the reports carry empty text.
    registry()[test] = Attachment{listener, nullptr};
}

void detach(iperf_test* test) {
    std::lock_guard lock(registryMutex());
    registry().erase(test);
}

}  // namespace iperfhooks

extern "C" {

void iperf_on_connect(iperf_test* test) {
    static const auto next = original<TestVoid>("iperf_on_connect");
    if (next) next(test);
    if (iperfhooks::Listener* listener = listenerOf(test)) listener->iperfConnected(test);
}

void iperf_reporter_callback(iperf_test* test) {
    static const auto next = original<TestVoid>("iperf_reporter_callback");
    // The library's reporter adds the current results to the test's JSON record.
    if (next) next(test);
    iperfhooks::Listener* listener = nullptr;
    cJSON* intervals = nullptr;
    {
        std::lock_guard lock(registryMutex());
        const auto it = registry().find(test);
        if (it == registry().end()) return;
        listener = it->second.listener;
        intervals = it->second.intervals;
    }
    QString text;
    if (intervals) {
        char* printed = cJSON_Print(intervals);
        if (printed) text = QString::fromUtf8(printed);
        cJSON_free(printed);
    }
    listener->iperfReported(text);
}

int iperf_json_start(iperf_test* test) {
    static const auto next = original<TestInt>("iperf_json_start");
    if (!next) return -1;
    // Only calls made inside next(test) on this thread see the mark; clearing it afterwards keeps
    // "intervals" items of unrelated JSON objects from being recorded.
    tStartingJson = test;
    const int result = next(test);
    tStartingJson = nullptr;
    return result;
}

// The map entry stays until detach, so a report after this still reaches the listener, with empty
// text.
int iperf_json_finish(iperf_test* test) {
    static const auto next = original<TestInt>("iperf_json_finish");
    // The library frees its JSON record here.
    setIntervals(test, nullptr);
    return next ? next(test) : -1;
}

int iperf_client_end(iperf_test* test) {
    static const auto next = original<TestInt>("iperf_client_end");
    // The listener is told first, while the client has not yet been ended.
    if (iperfhooks::Listener* listener = listenerOf(test)) listener->iperfClientEnding();
    return next ? next(test) : -1;
}

cJSON_bool cJSON_AddItemToObject(cJSON* object, const char* name, cJSON* item) {
    static const auto next = original<AddItem>("cJSON_AddItemToObject");
    if (tStartingJson && name && std::strcmp(name, "intervals") == 0) setIntervals(tStartingJson, item);
    return next ? next(object, name, item) : 0;
}

}  // extern "C"
