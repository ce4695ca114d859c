#pragma once
// A virtual X server of one test's own, on a display number the server picks itself, so tests
// running side by side never meet on one display.
#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>
#include <memory>
#include <string>
#include <xcb/xcb.h>

#include "process.h"
#include "temp_dir.h"

namespace desktest {

class XServer {
public:
    XServer() {
        if (!testsupport::have_program("Xvfb")) {
            why_ = "Xvfb not installed (tools/install-deps.sh installs it)";
            return;
        }
        installed_ = true;
        // A server can still fail its own start after naming its display (its keyboard set-up runs
        // an outside compiler, which fails now and then when many servers start at once): a new one
        // is started then, as a user would start it again.
        for (int attempt = 0; attempt < 3 && display_.empty(); ++attempt) start();
        if (display_.empty()) why_ = "Xvfb did not start";
    }

    // For a client of this server started under the address sanitizer. The X keyboard library
    // copies atom names with strndup from buffers without a terminating zero, as strndup allows;
    // the sanitizer's strict string checks take that for an overflow. Every other option stays.
    static std::string clientSanitizerOptions() {
        const char* options = std::getenv("ASAN_OPTIONS");
        return std::string("ASAN_OPTIONS=") + (options ? options : "") + ":strict_string_checks=0";
    }

    bool installed() const { return installed_; }
    bool ready() const { return !display_.empty(); }
    const std::string& why() const { return why_; }
    // For DISPLAY.
    const std::string& display() const { return display_; }

private:
    void start() {
        process_.reset();
        dir_.write("displayfd", "");
        // -displayfd: the server takes the first free display and writes its number, once it
        // accepts clients, to standard output (our file).
        process_ = std::make_unique<testsupport::BackgroundProcess>(
            std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                                     "-noreset"},
            dir_.file("displayfd"));
        QElapsedTimer clock;
        clock.start();
        // Xvfb is ready within a second; 60 s guard a server that never comes up on a loaded machine.
        while (!clock.hasExpired(60000) && process_->running()) {
            const std::string number = dir_.read("displayfd");
            if (!number.empty() && number.back() == '\n') {
                const std::string display = ":" + number.substr(0, number.size() - 1);
                if (answers(display)) display_ = display;
                return;
            }
            QThread::msleep(20);
        }
    }

    // The server takes a client and answers it.
    static bool answers(const std::string& display) {
        xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
        bool ok = !xcb_connection_has_error(connection);
        if (ok) {
            xcb_get_input_focus_reply_t* reply =
                xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
            ok = reply != nullptr;
            std::free(reply);
        }
        xcb_disconnect(connection);
        return ok;
    }

    testsupport::TempDir dir_;
    std::unique_ptr<testsupport::BackgroundProcess> process_;
    std::string display_;
    std::string why_;
    bool installed_ = false;
};

}  // namespace desktest
