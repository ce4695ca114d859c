// Any bandwidth-test argument line: split and checked without fault, and a line called safe
// becomes an argument vector of exactly its words.
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <cstring>

#include "quiet_qt.h"
#include "CommonClasses/lumIperfArguments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QStringList words = splitIperfArguments(line);
    words.prepend("iperf3");
    QString reason;
    if (!iperfArgumentsAreSafe(words, &reason)) {
        if (reason.isEmpty()) std::abort();  // a refusal always says why
        return 0;
    }
    IperfArgumentVector argv(words);
    if (argv.count() != words.size() || argv.data()[argv.count()] != nullptr) std::abort();
    for (int i = 0; i < argv.count(); ++i) (void)std::strlen(argv.data()[i]);
    return 0;
}
