#include "services/ClientManager.h"

#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QHostInfo>
#include <QTimer>
#include <QUrl>

#include "services/LogManager.h"
#include "services/SettingManager.h"
#include "services/UDPManager.h"

namespace {

constexpr int kPruneIntervalMs = 3000;
constexpr int kHeartIntervalMs = 1000;
constexpr qint64 kSilentSeconds = 4;

constexpr char kFromPc = 0x12;
constexpr char kFromHeadset = 0x13;
constexpr char kFrameEnd = static_cast<char>(0xEE);

constexpr quint8 kTypeHeart = 0x01;
constexpr quint8 kTypeStatus = 0x02;
constexpr quint8 kTypeBandwidthTest = 0x03;
constexpr quint8 kTypeStartStreamer = 0x11;
constexpr quint8 kTypeBitrate = 0x13;
constexpr quint8 kTypeStartStreamerWide = 0x1F;

// The headset's short status form ends after the right controller's battery.
constexpr int kShortStatusSize = 38;
constexpr int kBandwidthRequestOffset = 12;

constexpr int kHeartSize = 51;
constexpr int kHostNameOffset = 12, kHostNameSize = 17, kHostNameCut = 15;
constexpr int kVersionOffset = 29, kVersionSize = 20;
constexpr int kEyeDigitOffset = 49;
constexpr int kBitrateSize = 23;
constexpr int kBitrateTextOffset = 12, kBitrateTextSize = 10;
constexpr int kTimeOffset = 2, kTimeSize = 10;

constexpr int kFovNormal = 95;
constexpr int kFovWide = 101;

qint64 nowSeconds() {
    return QDateTime::currentSecsSinceEpoch();
}

// A frame of `size` bytes with direction, type, the time and the closing byte; NUL elsewhere.
QByteArray pcFrame(int size, quint8 type, qint64 seconds) {
    QByteArray frame(size, '\0');
    frame[0] = kFromPc;
    frame[1] = static_cast<char>(type);
    frame.replace(kTimeOffset, kTimeSize, QByteArray::number(seconds).rightJustified(kTimeSize, '0', true));
    frame[size - 1] = kFrameEnd;
    return frame;
}

void putText(QByteArray& frame, int offset, int width, const QByteArray& text) {
    const QByteArray cut = text.left(width);
    frame.replace(offset, cut.size(), cut);
}

QString typeText(quint8 type) {
    return QStringLiteral("0x%1").arg(type, 2, 16, QLatin1Char('0'));
}

}  // namespace

ClientManager::ClientManager(QObject* parent)
    : QObject(parent), udpManager(new UDPManager(this)), pruneTimer(new QTimer(this)), heartTimer(new QTimer(this)) {
    connect(udpManager, &UDPManager::reciverMsg, this, &ClientManager::ProcessMsg);
    listen();

    connect(pruneTimer, &QTimer::timeout, this, &ClientManager::TimerUpdate);
    connect(heartTimer, &QTimer::timeout, this, &ClientManager::HeartTimerUpdate);
    pruneTimer->start(kPruneIntervalMs);
    heartTimer->start(kHeartIntervalMs);
}

QByteArray ClientManager::makeHeartMsg(qint64 seconds, const QByteArray& hostName, const QByteArray& versionText,
                                       int eyeWidth) {
    QByteArray frame = pcFrame(kHeartSize, kTypeHeart, seconds);
    // A long host name keeps its first 15 bytes, so two NULs still end the field.
    putText(frame, kHostNameOffset, kHostNameSize,
            hostName.size() <= kHostNameSize ? hostName : hostName.left(kHostNameCut));
    putText(frame, kVersionOffset, kVersionSize, versionText);
    frame[kEyeDigitOffset] = eyeWidth == 1664 ? '1' : eyeWidth >= 2560 ? '3' : '2';
    return frame;
}

QByteArray ClientManager::makeBitrateMsg(qint64 seconds, int bitrate) {
    QByteArray frame = pcFrame(kBitrateSize, kTypeBitrate, seconds);
    putText(frame, kBitrateTextOffset, kBitrateTextSize, QByteArray::number(bitrate / 1000000));
    return frame;
}

QString ClientManager::boundaryHelpUrl(const QString& language) {
    const char* path = "/cn/help/arda2_chaperonage.html";
    if (language == QLatin1String("EN"))
        path = "/us/help/arda2_chaperonage.html";
    else if (language == QLatin1String("JP"))
        path = "/jp/help/arda2_chaperonage.html";
    else if (language == QLatin1String("KO"))
        path = "/kr/help/arda2_chaperonage.html";
    return SettingManager::instance()->getWebSite() + QLatin1String(path);
}

void ClientManager::pruneSilent(std::map<QString, ClientInfo>& table, qint64 now) {
    for (auto it = table.begin(); it != table.end();) {
        if (now - it->second.lastSeen >= kSilentSeconds)
            it = table.erase(it);
        else
            ++it;
    }
}

void ClientManager::GetClientMap(std::map<QString, ClientInfo>& out) {
    // The copy runs on the owning thread, so nothing can change the table meanwhile; the prune
    // keeps its own rhythm (pausing it here would keep a gone headset forever).
    if (&out != &clients) out = clients;
}

void ClientManager::SendBitrate(int) {
    if (clients.empty()) return;
    const QByteArray frame = makeBitrateMsg(nowSeconds(), SettingManager::instance()->getBitrate());
    udpManager->sendTo(clients.begin()->second.address, frame.constData(), frame.size());
}

bool ClientManager::isListening() const {
    return udpManager->isBound();
}

int ClientManager::listenPort() const {
    return udpManager->listenPort();
}

// The first try says why at every log level; the retries say only when the port is theirs.
void ClientManager::listen() {
    const bool firstTry = !listenTried;
    listenTried = true;
    if (udpManager->isBound()) return;
    if (udpManager->bindPort(!firstTry)) {
        if (!firstTry) {
            LogManager::notice(QStringLiteral("listen port %1 is free again: headsets can connect").arg(listenPort()));
            emit listenStateChanged(true, listenPort());
        }
        return;
    }
    if (!firstTry) return;
    LogManager::notice(QStringLiteral("listen port %1 (UDP) is held by another program: no headset can connect "
                                      "until it is free (beamdesk.ini listenport)")
                           .arg(listenPort()));
}

void ClientManager::HeartTimerUpdate() {
    listen();
    const QByteArray frame =
        makeHeartMsg(nowSeconds(), QHostInfo::localHostName().toUtf8(), SettingManager::getVersion().toLocal8Bit(),
                     SettingManager::instance()->getEyeWidth());
    if (clients.empty())
        udpManager->broadcast(frame.constData(), frame.size());
    else
        udpManager->sendTo(clients.begin()->second.address, frame.constData(), frame.size());
}

void ClientManager::TimerUpdate() {
    pruneSilent(clients, nowSeconds());
}

void ClientManager::ProcessMsg(const QByteArray& msg, const QString& clientAddress) {
    if (msg.isEmpty() || msg.front() != kFromHeadset || msg.back() != kFrameEnd) return;
    if (msg.size() < 2) return;
    const auto type = static_cast<quint8>(msg.at(1));
    switch (type) {
        case kTypeStatus:
            acceptStatus(msg, clientAddress);
            break;
        case kTypeStartStreamer:
            if (fromKnownHeadset(clientAddress, type) && streamRequestIsDue(clientAddress, type))
                startStreaming(kFovNormal, true);
            break;
        case kTypeStartStreamerWide:
            if (fromKnownHeadset(clientAddress, type) && streamRequestIsDue(clientAddress, type))
                startStreaming(kFovWide, false);
            break;
        case kTypeBandwidthTest: {
            if (!fromKnownHeadset(clientAddress, type)) break;
            // A byte beyond the end of a short frame reads as 0, which asks to stop.
            const char request = msg.size() > kBandwidthRequestOffset ? msg.at(kBandwidthRequestOffset) : '\0';
            if (request == '\x01')
                emit StartBindWidthTest(1);
            else if (request == '\x00')
                emit StartBindWidthTest(0);
            break;
        }
        default:
            break;
    }
}

void ClientManager::acceptStatus(const QByteArray& msg, const QString& clientAddress) {
    if (msg.size() < kShortStatusSize) return;
    ClientInfo info = ClientInfo::fromStatusMessage(msg);
    info.address = clientAddress;
    info.lastSeen = nowSeconds();
    const auto known = clients.find(info.name);
    const bool newlyKnown = known == clients.end() && clients.empty();
    if (newlyKnown) newHeadsetKnown();
    if (statusLines.due()) qDebug() << "Client is Connectting: " << info.name;

    if (known != clients.end()) {
        // The headset is where it last spoke from: after a Wi-Fi reconnect or a switch to USB
        // announcements and the request check follow it. The stamp stays as first recorded.
        ClientInfo& entry = known->second;
        entry.address = info.address;
        entry.lastSeen = info.lastSeen;
        entry.leftConnected = info.leftConnected;
        entry.rightConnected = info.rightConnected;
        entry.leftBattery = info.leftBattery;
        entry.rightBattery = info.rightBattery;
        entry.hmdBattery = info.hmdBattery;
        entry.hmdType = info.hmdType;
    } else if (newlyKnown) {
        clients.emplace(info.name, info);
    }
    // Otherwise another headset is known: one headset at a time.
}

// What the previous headset caused is no longer news: the first lines about the new one are
// written again.
void ClientManager::newHeadsetKnown() {
    statusLines.reset();
    ignoredRequestLines.clear();
    throttledStreamLines.reset();
}

bool ClientManager::fromKnownHeadset(const QString& clientAddress, quint8 type) {
    if (!clients.empty() && clients.begin()->second.address == clientAddress) return true;
    RepeatedLine& line = ignoredRequestLines[type];
    if (line.due()) {
        LogManager::warning(QStringLiteral("request %1 from %2 ignored: not the known headset (%3 so far)")
                                .arg(typeText(type), clientAddress)
                                .arg(line.count()));
    }
    return false;
}

// Each accepted stream request rewrites HLXPlugin.ini, may start SteamVR and opens a browser
// page: a headset repeating it (or a flooding peer at its address) must not do that hundreds of
// times a second.
bool ClientManager::streamRequestIsDue(const QString& clientAddress, quint8 type) {
    const bool quiet = !sinceStreamRequest.isValid() || sinceStreamRequest.hasExpired(kHeartIntervalMs);
    if (!streamRequestBusy && quiet) return true;
    if (throttledStreamLines.due()) {
        LogManager::warning(QStringLiteral("stream request %1 from %2 ignored: the previous one is %3 (%4 so far)")
                                .arg(typeText(type), clientAddress,
                                     streamRequestBusy ? QStringLiteral("still being handled")
                                                       : QStringLiteral("less than a second old"))
                                .arg(throttledStreamLines.count()));
    }
    return false;
}

void ClientManager::startStreaming(int fov, bool openBoundaryHelp) {
    // Whoever handles the signal may run the event loop (starting SteamVR, opening the page),
    // which delivers further datagrams before this returns.
    streamRequestBusy = true;
    SettingManager::instance()->setFov(fov);
    emit StartSteamVRStreamer();
    if (openBoundaryHelp) {
        QDesktopServices::openUrl(QUrl(boundaryHelpUrl(SettingManager::instance()->getLanguage())));
    }
    streamRequestBusy = false;
    sinceStreamRequest.start();
}
