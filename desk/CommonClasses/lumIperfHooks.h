#ifndef LUMIPERFHOOKS_H
#define LUMIPERFHOOKS_H

#include <QString>

struct iperf_test;

// libiperf has no public way to install a test's connect and reporter callbacks, nor
// to read its list of interval results. It installs its own public functions
// iperf_on_connect and iperf_reporter_callback by address when a test takes its
// defaults, and builds the "intervals" list of its JSON output in iperf_json_start.
// The desk program gives those functions (and iperf_json_finish and
// iperf_client_end) definitions of its own, which the library binds to; each calls
// the library's original and tells the listener attached to the test. Tests without
// a listener behave exactly as the library alone would.
namespace iperfhooks {

class Listener {
public:
    virtual ~Listener() = default;
    // The control connection is made (on the thread that runs the client).
    virtual void iperfConnected(iperf_test* test) = 0;
    // The library has reported; text is its interval list printed as cJSON prints
    // (tab-indented), empty when the test holds no interval list now.
    virtual void iperfReported(const QString& text) = 0;
    // The library is about to end the client (it closes the control socket).
    virtual void iperfClientEnding() = 0;
};

// The listener must outlive the attachment; detach before freeing the test.
void attach(iperf_test* test, Listener* listener);
void detach(iperf_test* test);

}  // namespace iperfhooks

#endif  // LUMIPERFHOOKS_H
