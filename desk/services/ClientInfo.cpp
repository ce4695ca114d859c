#include "services/ClientInfo.h"

namespace {

// Status message layout: 0x13 0x02, time, name, left flag and battery, right flag and battery,
// headset battery, headset type, 0xEE.
constexpr int kStampOffset = 2, kStampSize = 10;
constexpr int kNameOffset = 12, kNameSize = 17;
constexpr int kLeftConnectedOffset = 29, kLeftBatteryOffset = 30;
constexpr int kRightConnectedOffset = 33, kRightBatteryOffset = 34;
constexpr int kBatterySize = 3;
constexpr int kHmdBatteryOffset = 37;
constexpr int kHmdTypeOffset = 40, kHmdTypeSize = 1;

// Bytes beyond the end of the datagram read as NUL.
QByteArray field(const QByteArray& message, int offset, int size) {
    QByteArray bytes = offset < message.size() ? message.mid(offset, size) : QByteArray();
    bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

// Text up to its first NUL.
QByteArray textField(const QByteArray& message, int offset, int size) {
    QByteArray text = field(message, offset, size);
    const int nul = text.indexOf('\0');
    return nul < 0 ? text : text.left(nul);
}

// Decimal digits with optional blanks around them; anything else reads as 0.
int digitField(const QByteArray& message, int offset, int size) {
    bool ok = false;
    const int value = field(message, offset, size).trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

bool flagField(const QByteArray& message, int offset) {
    return offset < message.size() && message.at(offset) == '\x01';
}

}  // namespace

ClientInfo ClientInfo::fromStatusMessage(const QByteArray& message) {
    ClientInfo info;
    info.stamp = QString::fromLatin1(textField(message, kStampOffset, kStampSize));
    info.name = QString::fromUtf8(textField(message, kNameOffset, kNameSize));
    info.leftConnected = flagField(message, kLeftConnectedOffset);
    info.leftBattery = digitField(message, kLeftBatteryOffset, kBatterySize);
    info.rightConnected = flagField(message, kRightConnectedOffset);
    info.rightBattery = digitField(message, kRightBatteryOffset, kBatterySize);
    info.hmdBattery = digitField(message, kHmdBatteryOffset, kBatterySize);
    info.hmdType = digitField(message, kHmdTypeOffset, kHmdTypeSize);
    return info;
}
