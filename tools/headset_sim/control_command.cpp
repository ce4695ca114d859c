// headset_sim control: plays the headset's control side against a running desk program.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "commands.h"
#include "headset_control.h"

namespace {

// Set by the signal handlers and polled by the main loop, so Ctrl+C or a termination request still
// ends through stop() and the exit-code checks.
std::atomic<bool> g_interrupted{false};

// Goes to stderr, which leaves stdout to the datagram lines alone for a script that reads them.
void usage() {
    std::fputs(
        "usage: headset_sim control [options]\n"
        "  --bind ADDR           local IPv4 address (default 0.0.0.0)\n"
        "  --port N              headset control port to listen on (default 29876)\n"
        "  --pc ADDR             the PC's address (default: sender of the last announcement)\n"
        "  --pc-port N           the PC's listen port (default 29875)\n"
        "  --name TEXT           headset name (default Arda)\n"
        "  --battery L,R,H       controller and headset batteries (default 100,100,100)\n"
        "  --controllers LR      connected controllers as two digits, e.g. 10 (default 11)\n"
        "  --type D              headset type digit (default 3)\n"
        "  --short               send the short status form (no headset battery or type)\n"
        "  --status-every MS     send a status message every MS milliseconds (default 1000, 0 off)\n"
        "  --answer              answer every announcement with a status message\n"
        "  --request 0x11|0x1f   send a stream request after the first status message\n"
        "  --bandwidth start|stop  send a bandwidth-test request after the first status message\n"
        "                        (a periodic one or an answer)\n"
        "  --seconds S           run time in seconds (default 10)\n"
        "Prints one line per datagram from the PC. Exits 1 when the PC sent nothing or the\n"
        "requests could not be sent.\n",
        stderr);
}

// Runs on the receive thread as the observer. The decoders are tried in turn, announcement first,
// and what neither accepts is still reported by its size, so every datagram gives exactly one
// line.
void print(const headset_control::Datagram& d) {
    using namespace headset_control;
    // The eye digit is a raw byte from the wire, so only printable ASCII reaches %c: 0x31 prints
    // as 1, while 0x00 or 0x7F prints as a question mark.
    if (auto a = decode_announcement(d.data)) {
        std::printf("announce from %s:%u to %s time=%s host=%s version=%s eye=%c\n", d.from_address.c_str(),
                    d.from_port, d.to_address.c_str(), printable(a->time_text).c_str(), printable(a->host_name).c_str(),
                    printable(a->version).c_str(), a->eye_digit >= 0x20 && a->eye_digit < 0x7F ? a->eye_digit : '?');
    } else if (auto b = decode_bitrate(d.data)) {
        std::printf("bitrate from %s:%u to %s time=%s mbps=%s\n", d.from_address.c_str(), d.from_port,
                    d.to_address.c_str(), printable(b->time_text).c_str(), printable(b->text).c_str());
    } else {
        std::printf("datagram from %s:%u to %s bytes=%zu\n", d.from_address.c_str(), d.from_port, d.to_address.c_str(),
                    d.data.size());
    }
    // When stdout is a pipe or a file it is buffered in blocks; the flush lets a reader see each
    // line as its datagram arrives.
    std::fflush(stdout);
}

// Accepts a text only when all of it is one number in range: "12" passes, while "", "12a" and a
// value too big for long fail. out is written even on failure, so callers use it only after true.
bool parse_int(const char* text, int base, long& out) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    out = std::strtol(text, &end, base);
    return errno == 0 && end != text && *end == '\0';
}

}  // namespace

// Returns 0 for a good run or --help, 1 when the socket did not start or a check at the end
// failed, and 2 for bad options.
int headset_sim::RunControl(int argc, char** argv) {
    using namespace headset_control;
    Options options;
    options.answer_announcements = false;
    Status status;
    long status_every_ms = 1000;
    double seconds = 10;
    // For both request and bandwidth, -1 means not asked for; 0 cannot serve, as it is a value the
    // options can give.
    int request = -1;
    int bandwidth = -1;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long n = 0;
        // Ends the program with code 2 on a bad value, so the lines after a call can use the value
        // unchecked. On success it steps i past the value, which the loop would otherwise read as
        // the next option. Its argument is evaluated before the call, so n is already parsed by
        // then.
        auto need = [&](bool ok) {
            if (!ok) {
                std::fprintf(stderr, "headset_sim control: bad or missing value for %s\n", arg.c_str());
                usage();
                std::exit(2);
            }
            ++i;
        };
        if (arg == "--bind") {
            need(value);
            options.bind_address = value;
        } else if (arg == "--port") {
            // 0 is allowed here, where it asks for a free port, but not for --pc-port, which has
            // to name a real destination.
            need(value && parse_int(value, 10, n) && n >= 0 && n < 65536);
            options.port = static_cast<uint16_t>(n);
        } else if (arg == "--pc") {
            need(value);
            options.pc_address = value;
        } else if (arg == "--pc-port") {
            need(value && parse_int(value, 10, n) && n > 0 && n < 65536);
            options.pc_port = static_cast<uint16_t>(n);
        } else if (arg == "--name") {
            need(value);
            status.name = value;
        } else if (arg == "--battery") {
            // Parsed into locals first, in the order left, right, headset: "80,75,60" gives left
            // 80, right 75 and headset 60.
            int l = 0, r = 0, h = 0;
            need(value && std::sscanf(value, "%d,%d,%d", &l, &r, &h) == 3);
            status.left_battery = l;
            status.right_battery = r;
            status.hmd_battery = h;
        } else if (arg == "--controllers") {
            need(value && std::strlen(value) == 2);
            // Only the digit 1 means connected, so "10" is left on and right off, and any other
            // character counts as off.
            status.left_connected = value[0] == '1';
            status.right_connected = value[1] == '1';
        } else if (arg == "--type") {
            need(value && parse_int(value, 10, n) && n >= 0 && n <= 9);
            status.hmd_type = static_cast<int>(n);
        } else if (arg == "--short") {
            status.short_form = true;
        } else if (arg == "--status-every") {
            need(value && parse_int(value, 10, n) && n >= 0);
            status_every_ms = n;
        } else if (arg == "--answer") {
            options.answer_announcements = true;
        } else if (arg == "--request") {
            // Base 0 lets the prefix choose the base, so 0x11 and 17 are the same request. The
            // limit of 255 keeps the later cast to uint8_t from changing the value.
            need(value && parse_int(value, 0, n) && n >= 0 && n < 256);
            request = static_cast<int>(n);
        } else if (arg == "--bandwidth") {
            need(value && (std::strcmp(value, "start") == 0 || std::strcmp(value, "stop") == 0));
            bandwidth = std::strcmp(value, "start") == 0 ? 1 : 0;
        } else if (arg == "--seconds") {
            // atof gives 0 for text that is no number, so the test for more than 0 rejects that as
            // well as zero and negative times.
            need(value && (seconds = std::atof(value)) > 0);
        } else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else {
            std::fprintf(stderr, "headset_sim control: unknown option %s\n", arg.c_str());
            usage();
            return 2;
        }
    }

    std::signal(SIGINT, [](int) { g_interrupted = true; });
    std::signal(SIGTERM, [](int) { g_interrupted = true; });

    HeadsetControl headset;
    // The status and the observer are set before start(), because the receive thread may get an
    // announcement at once and needs both to answer and print it.
    headset.set_status(status);
    headset.set_observer(print);
    std::string error;
    if (!headset.start(options, &error)) {
        std::fprintf(stderr, "headset_sim control: %s\n", error.c_str());
        return 1;
    }

    using Clock = std::chrono::steady_clock;
    // A duration in double keeps fractions, so --seconds 0.5 runs for half a second.
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    // Due immediately, so the first pass of the loop sends a status without waiting out a period.
    auto next_status = Clock::now();
    bool requests_sent = false;
    while (!g_interrupted && Clock::now() < end) {
        if (status_every_ms > 0 && Clock::now() >= next_status) {
            headset.send_status();
            // Counted from the previous due time, not from now, so the 20 ms steps of the loop do
            // not add up to a drift. A pass sends at most one status, so periods under 20 ms are
            // not reached.
            next_status += std::chrono::milliseconds(status_every_ms);
        }
        // The requests follow the first status, whether it went out on the period or as the
        // answer to an announcement (with --status-every 0 only answers are sent).
        if (!requests_sent && headset.statuses_sent() > 0) {
            if (request >= 0) headset.send_stream_request(static_cast<uint8_t>(request));
            if (bandwidth >= 0) headset.send_bandwidth_test(bandwidth == 1);
            requests_sent = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Joins the receive thread before the records are judged, so nothing more can arrive or be
    // printed after the checks.
    headset.stop();

    // A run that heard nothing from the PC, or never got its requests out, did not do what it
    // was asked: a script or a test must see that.
    int result = 0;
    // Any datagram counts here, even one that neither decoder could read. Both checks run, so one
    // run can report both messages.
    if (headset.received().empty()) {
        std::fputs("headset_sim control: nothing arrived from the PC\n", stderr);
        result = 1;
    }
    if ((request >= 0 || bandwidth >= 0) && !requests_sent) {
        std::fputs("headset_sim control: the requests were not sent: no status message went out\n", stderr);
        result = 1;
    }
    return result;
}
