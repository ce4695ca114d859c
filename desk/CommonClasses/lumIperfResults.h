#ifndef LUMIPERFRESULTS_H
#define LUMIPERFRESULTS_H
// Reading the bandwidth test's JSON results, as the iperf3 library gives them (their numbers
// come from the headset's server).
#include <QByteArray>
#include <QString>
#include <QStringList>

// The intervals of a report (the JSON list of every interval so far) from index `from` on,
// each as one line of compact JSON, in order. Nothing for text that is not a JSON list, or
// when the list holds no more than `from` intervals.
QStringList iperfIntervalsFrom(const QString& report, int from);

// Whether the library's whole JSON output reports a failed run (an "error" key).
bool iperfOutputReportsError(const QByteArray& output);

#endif  // LUMIPERFRESULTS_H
