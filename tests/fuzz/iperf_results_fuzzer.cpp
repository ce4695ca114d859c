// The bandwidth test's JSON results of any content (their numbers come from the headset's
// server): each interval is one line, in order, and logging from any index gives the rest.
#include <cstdlib>

#include "CommonClasses/lumIperfResults.h"
#include "quiet_qt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int from = data[0] % 8;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    const QString report = QString::fromUtf8(bytes);
    const QStringList all = iperfIntervalsFrom(report, 0);
    const QStringList rest = iperfIntervalsFrom(report, from);
    if (rest.size() != std::max(0, static_cast<int>(all.size()) - from)) std::abort();
    for (int i = 0; i < rest.size(); ++i)
        if (rest[i] != all[from + i] || rest[i].contains(QLatin1Char('\n'))) std::abort();
    (void)iperfOutputReportsError(bytes);
    return 0;
}
