#ifndef IPERFCB_H
#define IPERFCB_H

#include <QString>
#include <functional>

// What the bandwidth test reports, in the order things happen. Every member may be
// empty; an empty one is not called. The tool calls them on its worker thread, so an
// owner that touches windows passes them on to its own thread.
struct IperfCB {
    std::function<void()> OnStart;                     // the client is about to run
    std::function<void()> OnConnect;                   // the control connection is made
    std::function<void(const QString&)> OnReport;      // the interval results so far, as JSON text
    std::function<void()> OnFinish;                    // the client run has ended
    std::function<void(const QString&, int)> OnError;  // a step failed: message and code
};

#endif  // IPERFCB_H
