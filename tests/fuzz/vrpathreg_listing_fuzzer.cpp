// `vrpathreg show`'s output of any content: the drivers section and its folders are found
// without fault, and every folder is a whole line's text as the tool printed it, so nothing
// that was not listed can ever be registered.
#include <cstdlib>

#include "quiet_qt.h"
#include "services/DriverManagerFileContent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString output = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const std::optional<QString> section = vrPathRegDriversSection(output);
    if (!section) return 0;
    if (!output.contains(*section)) std::abort();
    for (const QString& folder : vrPathRegDriverFolders(*section)) {
        if (folder.trimmed().isEmpty()) std::abort();
        if (folder.contains(QLatin1Char('\n'))) std::abort();
        if (folder.startsWith(QLatin1Char('\t'))) std::abort();
        if (!section->contains(folder)) std::abort();
    }
    return 0;
}
