// An openvrpaths file of any content gives its folders without fault, and never an
// empty one (it would put the home-driver folder at the root).
#include <cstdlib>

#include "quiet_qt.h"
#include "services/DriverManagerFileContent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray content = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    for (const char* key : {"runtime", "config", "log", "external_drivers"}) {
        const QStringList entries = openVRPathsEntries(content, QString::fromLatin1(key), QStringLiteral("fuzz"));
        if (entries.contains(QString())) std::abort();
    }
    return 0;
}
