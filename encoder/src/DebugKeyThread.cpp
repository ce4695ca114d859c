/*
 * Polls key combinations on a thread of its own and turns them into the shared debug flags. Each
 * pass first handles opening and closing debug mode, and the other keys count only while that mode
 * is on. The pass result sets how long the thread then waits on an event, which Stop sets to cut
 * the wait short.
 */
#include "DebugKeyThread.h"

#include "DebugFlags.h"
#include "FramecastLog.h"
#include "plat/key_state.h"
#include "plat/thread.h"

namespace framecast {
namespace {

bool Down(int key) {
    // The top bit of the state means the key is down now.
    return (plat::get_async_key_state(key) & 0x8000) != 0;
}

}  // namespace

bool DebugKeyThread::PollOnce() {
    DebugFlags& d = Debug();
    if (Down(plat::kKeyShift) && Down('1') && Down('O')) {
        d.debugMode = true;
        LogText(6, "venc debug open");
    }
    // Checked after the opening keys, so closing wins if both are held.
    if (Down(plat::kKeyShift) && Down('0')) {
        d.ClearAll();
        LogText(6, "venc debug close");
    }
    if (!d.debugMode.load()) return false;
    if (Down('I')) {
        d.gInsertIdr = 4;
        LogText(6, "gInsertIdr");
    }
    if (Down('G')) {
        d.gChangeGop = true;
        LogText(6, "gChangeGop");
    }
    if (Down('B')) {
        d.gChagneBitRate = true;
        LogText(6, "gChagneBitRate");
    }
    if (Down('V') && Down('O')) {
        d.gSaveVideo = true;
        LogText(6, "gSaveVideo open");
    }
    if (Down('L') && Down('O')) {
        d.gLog = true;
        LogText(6, "gLog open");
    }
    if (Down('L') && Down('C')) {
        d.gLog = false;
        LogText(6, "gLog close");
    }
    if (Down('V') && Down('C')) {
        d.gSaveVideo = false;
        LogText(6, "gSaveVideo close");
    }
    if (Down('P') && Down('O')) {
        d.gSavePicture = true;
        LogText(6, "gSavePicture open");
    }
    if (Down('P') && Down('C')) {
        d.gSavePicture = false;
        LogText(6, "gSavePicture close");
    }
    // Stays true while a request is still unconsumed, even with no key down.
    return d.gInsertIdr.load() > 0 || d.gChagneBitRate.load() || d.gChangeGop.load();
}

void DebugKeyThread::Start() {
    // A thread whose loop has ended is still joinable, so a restart needs Stop first.
    if (thread_.joinable()) return;
    // The event is manual-reset and stays set after Stop; without this a new thread would quit
    // after one pass.
    wake_.reset();
    thread_ = std::thread([this] {
        plat::set_current_thread_name("DebugKeys");
        while (backend_.running()) {
            const bool pause = PollOnce();
            // 505 ms after a request, otherwise 5 ms.
            if (wake_.wait(pause ? kPollMs + kPauseMs : kPollMs)) break;
        }
    });
}

void DebugKeyThread::Stop() {
    wake_.set();
    if (thread_.joinable()) thread_.join();
}

}  // namespace framecast
