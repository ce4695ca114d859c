/*
 * Turns PulseAudio's asynchronous calls into blocking ones. A call first makes sure of the
 * connection, then locks the loop, starts an operation and sleeps in waitLocked; a callback on the
 * loop's thread stores the answer and signals the sleeper. A Deadline on the same loop ends the
 * sleep when the server stays silent, and that time-out marks the connection as failed for good.
 * PulseServer sits above this and decides when a failed connection is replaced.
 */
#include "pulse_connection.h"

#include <pulse/rtclock.h>

#include "plat/audio/virtual_audio_names.h"
#include "plat/log_capture.h"

namespace plat::audio {

namespace {

// Holds the loop's lock for a scope. It must not be taken in a callback: callbacks run on the
// loop's thread, where the lock is already held.
struct Lock {
    explicit Lock(pa_threaded_mainloop* loop) : loop(loop) { pa_threaded_mainloop_lock(loop); }
    ~Lock() { pa_threaded_mainloop_unlock(loop); }
    pa_threaded_mainloop* loop;
};

struct DeviceList {
    pa_threaded_mainloop* loop;
    std::vector<PulseDevice>* out;
    bool sinks;
};

// The strings and the property list belong to the library and last only for the callback, so
// everything is copied. A missing string or property leaves its field empty.
PulseDevice deviceOf(uint32_t index, const char* name, const char* description, pa_proplist* properties,
                     const pa_sample_spec& sample_spec) {
    PulseDevice d;
    d.index = index;
    d.name = name ? name : "";
    d.description = description ? description : "";
    if (const char* id = pa_proplist_gets(properties, kHardwareIdProperty)) d.hardwareId = id;
    if (const char* id = pa_proplist_gets(properties, kCompatibleIdProperty)) d.compatibleId = id;
    d.sample_spec = sample_spec;
    return d;
}

// Runs once for each source and once more with eol set. Only that last call signals, so the waiter
// is not woken for every entry.
void onSource(pa_context*, const pa_source_info* info, int eol, void* user) {
    auto* list = static_cast<DeviceList*>(user);
    if (eol || !info) {
        pa_threaded_mainloop_signal(list->loop, 0);
        return;
    }
    PulseDevice d = deviceOf(info->index, info->name, info->description, info->proplist, info->sample_spec);
    // An ordinary source has PA_INVALID_INDEX here; a monitor source names its sink.
    d.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    d.ownerModule = info->owner_module;
    list->out->push_back(std::move(d));
}

void onSink(pa_context*, const pa_sink_info* info, int eol, void* user) {
    auto* list = static_cast<DeviceList*>(user);
    if (eol || !info) {
        pa_threaded_mainloop_signal(list->loop, 0);
        return;
    }
    PulseDevice d = deviceOf(info->index, info->name, info->description, info->proplist, info->sample_spec);
    d.ownerModule = info->owner_module;
    list->out->push_back(std::move(d));
}

struct ModuleLoad {
    pa_threaded_mainloop* loop;
    uint32_t index = PA_INVALID_INDEX;
};

void onModuleLoaded(pa_context*, uint32_t index, void* user) {
    auto* load = static_cast<ModuleLoad*>(user);
    load->index = index;
    pa_threaded_mainloop_signal(load->loop, 0);
}

void onSuccess(pa_context*, int, void* user) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(user), 0);
}

// Wakes connect() when the context becomes ready, and also a call that is waiting when the
// connection dies, so it fails at once instead of at its time limit.
void onContextState(pa_context*, void* user) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(user), 0);
}

// With the loop locked: a timer on the loop that wakes the waiting caller when the server has said
// nothing for the whole limit. Every answer starts the limit again, so a server that is slow
// under load (and answers) is waited for, and one that is stopped or hung is not.
class Deadline {
public:
    // The members are initialized in the order they are declared, so event_ must stay last:
    // later() reads limit_.
    Deadline(pa_threaded_mainloop* loop, pa_context* context, std::chrono::milliseconds limit)
        : loop_(loop),
          context_(context),
          limit_(limit),
          end_(std::chrono::steady_clock::now() + limit),
          event_(pa_context_rttime_new(context, later(), onTimer, this)) {}
    // The timer holds a pointer to this object, so it is freed here while the caller still has the
    // loop locked.
    ~Deadline() {
        if (event_) pa_threaded_mainloop_get_api(loop_)->time_free(event_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    bool passed() const { return fired_ || std::chrono::steady_clock::now() >= end_; }
    // The caller was woken by something other than the timer: an answer of the server.
    void answered() {
        // waitLocked calls this after every wake, the timer's own included; without this check the
        // timer would extend its own limit. With a limit of 2000 ms, an answer after 1500 ms moves
        // the end to 3500 ms.
        if (fired_) return;
        end_ = std::chrono::steady_clock::now() + limit_;
        if (event_) pa_context_rttime_restart(context_, event_, later());
    }

private:
    static void onTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
        auto* self = static_cast<Deadline*>(user);
        self->fired_ = true;
        pa_threaded_mainloop_signal(self->loop_, 0);
    }
    // The library's timers count in microseconds: 2000 ms becomes 2,000,000.
    pa_usec_t later() const { return pa_rtclock_now() + static_cast<pa_usec_t>(limit_.count()) * 1000; }

    pa_threaded_mainloop* loop_;
    pa_context* context_;
    std::chrono::milliseconds limit_;
    std::chrono::steady_clock::time_point end_;
    bool fired_ = false;  // written on the loop's thread, read with the loop locked
    pa_time_event* event_;
};

}  // namespace

PulseConnection::PulseConnection(std::string clientName, std::chrono::milliseconds callLimit)
    : clientName_(std::move(clientName)), callLimit_(callLimit) {}

PulseConnection::~PulseConnection() {
    if (!loop_) return;
    // The loop's thread is joined here, before anything it uses goes.
    pa_threaded_mainloop_stop(loop_);
    // The context uses the loop's API, so it is released before the loop is freed. It is null when
    // connect() stopped early.
    if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    pa_threaded_mainloop_free(loop_);
}

bool PulseConnection::connected() {
    {
        // Held through the whole attempt, so a second thread waits for its result. It is released
        // before failed(), which takes the same non-recursive mutex.
        std::lock_guard lock(connectMutex_);
        if (!tried_) {
            tried_ = true;
            ready_ = connect();
        }
    }
    return ready_ && !failed();
}

bool PulseConnection::failed() {
    {
        std::lock_guard lock(connectMutex_);
        if (!tried_) return false;
        // Returns before the loop is touched, since a failed connect() can leave loop_ or context_
        // null.
        if (!ready_ || timedOut_) return true;
    }
    Lock lock(loop_);
    return pa_context_get_state(context_) != PA_CONTEXT_READY;
}

// On failure, whatever was created stays in the members for the destructor to release.
bool PulseConnection::connect() {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return false;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), clientName_.c_str());
    if (!context_) return false;
    // Set before connecting, so that no state change is missed.
    pa_context_set_state_callback(context_, onContextState, loop_);
    // No autospawn: a program that finds no server must not start one of its own.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        plat_log(2, "sound server: no connection");
        return false;
    }
    if (pa_threaded_mainloop_start(loop_) < 0) return false;
    Lock lock(loop_);
    if (!waitLocked([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; })) {
        plat_log(2, std::string("sound server: ") +
                        (timedOut_ ? "no answer in time" : pa_strerror(pa_context_errno(context_))));
        return false;
    }
    return true;
}

// Called with the loop locked; takes over the caller's reference to the operation. A null
// operation, one that could not be started, counts as failure.
bool PulseConnection::waitOperation(pa_operation* operation) {
    if (!operation) return false;
    waitLocked([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    // The wait gave up. Cancelling keeps a late answer from reaching the callback, whose data lies
    // on the stack of the caller.
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
}

bool PulseConnection::listDevices(bool sinks, std::vector<PulseDevice>& out) {
    out.clear();
    if (!connected()) return false;
    // Locked only after connected(), which creates the loop on first use and takes connectMutex_
    // before the loop's lock; the reverse order could deadlock. If the wait fails, out may hold
    // part of the list.
    Lock lock(loop_);
    DeviceList list{loop_, &out, sinks};
    return waitOperation(sinks ? pa_context_get_sink_info_list(context_, onSink, &list)
                               : pa_context_get_source_info_list(context_, onSource, &list));
}

bool PulseConnection::sources(std::vector<PulseDevice>& out) {
    return listDevices(false, out);
}

bool PulseConnection::sinks(std::vector<PulseDevice>& out) {
    return listDevices(true, out);
}

bool PulseConnection::setDefaultSource(const std::string& name) {
    if (!connected()) return false;
    Lock lock(loop_);
    return waitOperation(pa_context_set_default_source(context_, name.c_str(), onSuccess, loop_));
}

bool PulseConnection::setSinkInputMute(uint32_t index, bool mute) {
    if (!connected()) return false;
    Lock lock(loop_);
    return waitOperation(pa_context_set_sink_input_mute(context_, index, mute ? 1 : 0, onSuccess, loop_));
}

bool PulseConnection::setSinkInputVolume(uint32_t index, uint8_t channels, pa_volume_t volume) {
    if (!connected()) return false;
    pa_cvolume levels;
    // Gives all channels the same volume: two channels get {volume, volume}.
    pa_cvolume_set(&levels, channels, volume);
    Lock lock(loop_);
    return waitOperation(pa_context_set_sink_input_volume(context_, index, &levels, onSuccess, loop_));
}

uint32_t PulseConnection::loadModule(const std::string& name, const std::string& arguments) {
    if (!connected()) return PA_INVALID_INDEX;
    Lock lock(loop_);
    ModuleLoad load{loop_};
    if (!waitOperation(pa_context_load_module(context_, name.c_str(), arguments.c_str(), onModuleLoaded, &load)))
        return PA_INVALID_INDEX;
    // A refused load also completes its operation; the callback then delivers PA_INVALID_INDEX, so
    // the index carries the result.
    return load.index;
}

bool PulseConnection::unloadModule(uint32_t index) {
    if (!connected()) return false;
    Lock lock(loop_);
    return waitOperation(pa_context_unload_module(context_, index, onSuccess, loop_));
}

int PulseConnection::lastError() {
    // There is no context before the first attempt, or when creating it failed.
    if (!context_) return PA_ERR_CONNECTIONREFUSED;
    Lock lock(loop_);
    return pa_context_errno(context_);
}

// Needs a loop, so connected() must have been called before. fn runs on the calling thread and may
// use waitLocked.
void PulseConnection::locked(const std::function<void()>& fn) {
    Lock lock(loop_);
    fn();
}

bool PulseConnection::waitLocked(const std::function<bool()>& done) {
    Deadline deadline(loop_, context_, callLimit_);
    // The condition is tested first, so an answer that arrives together with the time-out or a
    // disconnect still counts.
    while (!done()) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) return false;
        if (deadline.passed()) {
            // The flag is never cleared, which keeps failed() true from now on; exchange lets only
            // the first time-out write this log line.
            if (!timedOut_.exchange(true)) plat_log(2, "sound server: no answer in time");
            return false;
        }
        // Gives up the lock while asleep, so callbacks can run. A signal meant for another waiter
        // wakes this one too, hence the loop.
        pa_threaded_mainloop_wait(loop_);
        deadline.answered();
    }
    return true;
}

std::shared_ptr<PulseConnection> PulseServer::connection() {
    // Held while connecting as well, so callers on several threads share one attempt.
    std::lock_guard lock(mutex_);
    if (current_ && !current_->failed()) return current_;
    // A server that did not answer in time is given a moment before it is tried again.
    if (current_ && current_->timedOut()) {
        // The pause starts at the first request after the time-out. Requests in the next 2000 ms
        // get the failed connection back at once; a later one tries again. A connection that
        // failed without a time-out is replaced immediately.
        if (!heldOff_) {
            heldOff_ = true;
            retryAfter_ = std::chrono::steady_clock::now() + kCallLimit;
        }
        if (std::chrono::steady_clock::now() < retryAfter_) return current_;
    }
    // Callers that still hold the old connection keep it alive through their shared_ptr.
    current_ = std::make_shared<PulseConnection>(clientName_);
    heldOff_ = false;
    current_->connected();
    return current_;
}

}  // namespace plat::audio
