// Any body the update service might answer with is read without fault.
#include <QJsonDocument>

#include "quiet_qt.h"
#include "CommonClasses/Tools/lumJsonTool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size)), &error);
    const lumVersionInfo info = lumJsonTool::readVersionInfo(document);
    (void)info.getUrl().size();
    (void)info.getErrorCode();
    return 0;
}
