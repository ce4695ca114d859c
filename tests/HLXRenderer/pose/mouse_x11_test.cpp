// The mouse feeder on a real X server (Xvfb), with input injected through the XTest extension.
// A program of its own: the X connection is opened once per process, from $DISPLAY.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>

#include "plat/input/mouse_keyboard.h"
#include "pose/MouseFeeder.h"
#include "process.h"
#include "temp_dir.h"

namespace {

// The XTest and libX11 calls the test injects input with.
struct XInjector {
    using OpenFn = void* (*)(const char*);
    using CloseFn = int (*)(void*);
    using SyncFn = int (*)(void*, int);
    using KeycodeFn = unsigned char (*)(void*, unsigned long);
    using MotionFn = int (*)(void*, int, int, int, unsigned long);
    using ButtonFn = int (*)(void*, unsigned int, int, unsigned long);
    using KeyFn = int (*)(void*, unsigned int, int, unsigned long);

    // Loads both libraries at run time, so on a machine without them the program still starts and
    // the test can skip. Returns false if a library, a symbol or the connection is missing. The
    // other methods call through these pointers unchecked and need a true result first.
    bool Open(const std::string& display) {
        x11 = dlopen("libX11.so.6", RTLD_NOW);
        xtst = dlopen("libXtst.so.6", RTLD_NOW);
        if (!x11 || !xtst) return false;
        open = reinterpret_cast<OpenFn>(dlsym(x11, "XOpenDisplay"));
        close = reinterpret_cast<CloseFn>(dlsym(x11, "XCloseDisplay"));
        sync = reinterpret_cast<SyncFn>(dlsym(x11, "XSync"));
        keycode = reinterpret_cast<KeycodeFn>(dlsym(x11, "XKeysymToKeycode"));
        motion = reinterpret_cast<MotionFn>(dlsym(xtst, "XTestFakeMotionEvent"));
        button = reinterpret_cast<ButtonFn>(dlsym(xtst, "XTestFakeButtonEvent"));
        key = reinterpret_cast<KeyFn>(dlsym(xtst, "XTestFakeKeyEvent"));
        if (!open || !close || !sync || !keycode || !motion || !button || !key) return false;
        dpy = open(display.c_str());
        return dpy != nullptr;
    }
    // A non-null dpy implies that close was resolved, because Open looks up every function before
    // it connects.
    ~XInjector() {
        if (dpy) close(dpy);
    }
    void MoveTo(int x, int y) {
        // Screen -1 means the screen the pointer is on, and the last argument asks for no delay.
        // XSync then waits until the server has processed the request, so a query made afterwards
        // on another connection sees the new position. Without it the checks would race with the
        // injected input.
        motion(dpy, -1, x, y, 0);
        sync(dpy, 0);
    }
    void Button(unsigned int number, bool down) {
        button(dpy, number, down ? 1 : 0, 0);
        sync(dpy, 0);
    }
    void Escape(bool down) {
        // XTest takes keycodes, which depend on the server's keyboard map, so the Escape keysym
        // 0xff1b is translated on each call.
        key(dpy, keycode(dpy, 0xff1b), down ? 1 : 0, 0);
        sync(dpy, 0);
    }

    void* x11 = nullptr;
    void* xtst = nullptr;
    void* dpy = nullptr;
    OpenFn open = nullptr;
    CloseFn close = nullptr;
    SyncFn sync = nullptr;
    KeycodeFn keycode = nullptr;
    MotionFn motion = nullptr;
    ButtonFn button = nullptr;
    KeyFn key = nullptr;
};

TEST(MouseX11Test, FeederFollowsTheXServerPointer) {
    if (!testsupport::have_program("Xvfb")) GTEST_SKIP() << "Xvfb not installed";
    testsupport::TempDir dir;
    const std::string numberFile = dir.file("display.txt");
    // With -displayfd 1 the server picks a free display itself and writes its number to standard
    // output, which ends up in numberFile. Parallel runs therefore do not fight over a fixed
    // display number.
    testsupport::BackgroundProcess xvfb({"Xvfb", "-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"},
                                        numberFile);
    std::string number;
    // Polls for up to 500 rounds of 10 ms, about five seconds. A file that is still missing or
    // empty, or whose first line holds anything but digits, is tried again in the next round.
    for (int i = 0; i < 500 && number.empty(); ++i) {
        std::ifstream f(numberFile);
        std::string line;
        if (std::getline(f, line) && !line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
            number = line;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(number.empty()) << "Xvfb gave no display number";
    const std::string display = ":" + number;
    XInjector inject;
    if (!inject.Open(display)) GTEST_SKIP() << "libX11 or libXtst not loadable";
    ::setenv("DISPLAY", display.c_str(), 1);  // NOLINT(concurrency-mt-unsafe): before any X connection
    // With no provider installed, the queries below are answered from the X server named by
    // DISPLAY.
    plat::input::set_mouse_keyboard_provider(nullptr);

    inject.MoveTo(100, 50);
    const plat::input::CursorPosition at = plat::input::cursor_position();
    EXPECT_EQ(at.x, 100);
    EXPECT_EQ(at.y, 50);
    EXPECT_FALSE(plat::input::is_down(plat::input::Control::RightButton));

    HLX::MouseFeeder feeder;
    // Takes (100, 50) as the starting point while no button is held. The feeder measures movement
    // from the cursor of its previous call, so without this step the drag would not be measured as
    // 90 pixels.
    feeder.Next(1);
    // X numbers the buttons 1 left, 2 middle, 3 right.
    inject.Button(3, true);
    EXPECT_TRUE(plat::input::is_down(plat::input::Control::RightButton));
    EXPECT_FALSE(plat::input::is_down(plat::input::Control::LeftButton));
    inject.MoveTo(190, 50);  // 90 pixels right with the right button held: a quarter turn
    // The button has to be still down here, as the feeder looks at the buttons when Next is
    // called. The turn is one degree per pixel, so 90 pixels give pi / 2.
    feeder.Next(2);
    inject.Button(3, false);
    EXPECT_FLOAT_EQ(feeder.Yaw(), std::numbers::pi_v<float> / 2);

    inject.Escape(true);
    EXPECT_TRUE(plat::input::is_down(plat::input::Control::EscapeKey));
    // Escape is held during this call, so the pose goes out with the identity orientation, w = 1
    // at index 3, in spite of the quarter turn just made.
    const PoseRecord pose = feeder.Next(3);
    inject.Escape(false);
    EXPECT_EQ(pose.orientation[3], 1.0f);
    EXPECT_FALSE(plat::input::is_down(plat::input::Control::EscapeKey));
}

}  // namespace
