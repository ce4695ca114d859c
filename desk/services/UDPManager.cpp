/*
 * Carries the headset link's datagrams in both directions. The ports are kept as int, so bindPort,
 * broadcast and sendTo can check the range 1 to 65535 before the cast to 16 bits. Receiving starts
 * once bindPort succeeds, since that also connects readyRead to processPendingDatagram, which
 * emits a signal for each IPv4 datagram. Sending works without it, because broadcast and sendTo
 * use the other socket.
 */
#include "services/UDPManager.h"

#include <QHostAddress>
#include <QNetworkAddressEntry>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>

#include "services/LogManager.h"
#include "services/SettingManager.h"

namespace {

// VMware's host-side virtual adapters: no headset can be behind them.
bool isVirtualHostAdapter(const QNetworkInterface& networkInterface) {
    // Upper case on both sides makes the comparison independent of how the platform spells the hex
    // digits.
    const QString hardware = networkInterface.hardwareAddress().toUpper();
    return hardware == QLatin1String("00:50:56:C0:00:01") || hardware == QLatin1String("00:50:56:C0:00:08");
}

bool canReachHeadsets(const QNetworkInterface& networkInterface) {
    const auto flags = networkInterface.flags();
    return flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning) &&
           flags.testFlag(QNetworkInterface::CanBroadcast) && flags.testFlag(QNetworkInterface::CanMulticast) &&
           !flags.testFlag(QNetworkInterface::IsLoopBack) && !isVirtualHostAdapter(networkInterface);
}

// Senders on an IPv4 network arrive as IPv4-mapped IPv6 addresses (::ffff:a.b.c.d) on the
// dual-stack socket. Empty for any other sender.
QString dottedIPv4(const QHostAddress& address) {
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4).toString() : QString();
}

}  // namespace

UDPManager::UDPManager(QObject* parent)
    : QObject(parent),
      mSendPort(SettingManager::instance()->getMulticastPort()),
      mListenPort(SettingManager::instance()->getListenPort()),
      mReceiveSocket(new QUdpSocket(this)),
      mSendSocket(new QUdpSocket(this)) {}

bool UDPManager::bindPort(bool quiet) {
    // A repeated call must stop here: a second connect would run the slot twice for each
    // readyRead.
    if (mBound) return true;
    // The range is tested first, so the cast never wraps: 65536 would become 0, which lets the
    // system pick a port.
    if (mListenPort <= 0 || mListenPort > 65535 ||
        !mReceiveSocket->bind(QHostAddress::Any, static_cast<quint16>(mListenPort))) {
        if (!quiet) LogManager::instance()->tool()->LogError("udpsocket bind error!");
        return false;
    }
    mBound = true;
    connect(mReceiveSocket, &QUdpSocket::readyRead, this, &UDPManager::processPendingDatagram);
    return true;
}

void UDPManager::broadcast(const char* data, int size) {
    if (mSendPort <= 0 || mSendPort > 65535) return;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& networkInterface : interfaces) {
        if (!canReachHeadsets(networkInterface)) continue;
        const auto entries = networkInterface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol || entry.broadcast().isNull()) continue;
            mSendSocket->writeDatagram(data, size, entry.broadcast(), static_cast<quint16>(mSendPort));
        }
    }
}

void UDPManager::sendTo(const QString& address, const char* data, int size) {
    const QHostAddress destination(address);
    // Text that does not parse gives a null address of unknown protocol, so it is turned away here
    // together with IPv6.
    if (destination.protocol() != QAbstractSocket::IPv4Protocol) return;
    if (mSendPort <= 0 || mSendPort > 65535) return;
    mSendSocket->writeDatagram(data, size, destination, static_cast<quint16>(mSendPort));
}

void UDPManager::processPendingDatagram() {
    // Drains the queue, because readyRead is not emitted again for datagrams left unread.
    while (mReceiveSocket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = mReceiveSocket->receiveDatagram();
        // Leaving the loop keeps a failing read from spinning on the same pending datagram.
        if (!datagram.isValid()) break;
        const QString sender = dottedIPv4(datagram.senderAddress());
        if (sender.isEmpty()) {
            // The link is IPv4: every IPv6 sender would read as one address, so one of them
            // becoming the headset would let all of them through the request check.
            if (mNotIPv4Lines.due()) {
                LogManager::warning(QStringLiteral("datagram from %1 ignored: not an IPv4 sender (%2 so far)")
                                        .arg(datagram.senderAddress().toString())
                                        .arg(mNotIPv4Lines.count()));
            }
            continue;
        }
        emit reciverMsg(datagram.data(), sender);
    }
}
