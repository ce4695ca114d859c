// Any datagram read as a headset's status message: fields beyond its end read as empty or 0.
#include <QByteArray>
#include <cstdlib>

#include "quiet_qt.h"
#include "services/ClientInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray message(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const ClientInfo info = ClientInfo::fromStatusMessage(message);
    // Battery and type fields are at most three characters: they cannot leave their range.
    for (int value : {info.leftBattery, info.rightBattery, info.hmdBattery, info.hmdType})
        if (value < -99 || value > 999) std::abort();
    (void)info.name.toHtmlEscaped();
    return 0;
}
