// Any body the statistics service (or a damaged compare.json) holds is read without
// fault, and what is read is only whole groups of lists under their own codes.
#include <cstdlib>

#include "quiet_qt.h"
#include "Forms/NoviceWidget/NoviceGuidePages/NewP1/CompareLists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QMap<int, QStringList> lists =
        readCompareLists(QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    const QList<int> codes = lists.keys();
    const bool none = codes.isEmpty();
    const bool cpuOnly = codes == QList<int>{CpuLow, CpuMid};
    const bool all = codes == QList<int>{CpuLow, CpuMid, GraphicsLow, GraphicsMid, GraphicsHigh};
    if (!none && !cpuOnly && !all) std::abort();
    return 0;
}
