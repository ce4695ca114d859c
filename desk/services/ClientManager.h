#pragma once
// The desk program's side of the headset control link.
//
// Every second the PC announces itself: by broadcast on every suitable subnet while no headset
// is known, then to the known headset alone. The headset's status messages fill the client
// table, which holds one headset at a time; a headset silent for 4 whole seconds is dropped by
// the 3-second prune, and another may then take its place. The known headset is where its latest
// status came from (a Wi-Fi reconnect or a switch to USB changes it). It may ask to start
// streaming (the field of view is written for the streaming driver first) or to start or stop
// the bandwidth test; such requests from any other address are ignored, and so is a stream
// request that comes while the previous one is handled or within one announcement period of it.
// Lines a peer can cause once per datagram are logged the first time and then every 1000th.
//
// When the listen port is held by another program the link cannot hear any headset: that is
// logged whatever the log level, told through listenStateChanged, and the port is tried again
// with every announcement until it is free.
//
// Everything runs on the thread that owns the object (the window thread).
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <map>

#include "services/ClientInfo.h"
#include "services/RepeatedLine.h"

class QTimer;
class UDPManager;

class ClientManager : public QObject {
    Q_OBJECT
public:
    explicit ClientManager(QObject* parent = nullptr);

    // Replaces `out` with a copy of the client table.
    void GetClientMap(std::map<QString, ClientInfo>& out);
    // Sends the configured bit rate (HLXPlugin.ini codec/bitrate, in Mbit/s) to the known
    // headset; nothing without one. The argument is not read.
    void SendBitrate(int unused);

    // Message builders, also used by the tests of the wire format.
    // hostName: UTF-8 bytes; versionText: in the local 8-bit code page.
    static QByteArray makeHeartMsg(qint64 nowSeconds, const QByteArray& hostName, const QByteArray& versionText,
                                   int eyeWidth);
    static QByteArray makeBitrateMsg(qint64 nowSeconds, int bitrate);
    // The help page on the play-area boundary for a beamdesk.ini language.
    static QString boundaryHelpUrl(const QString& language);
    // Removes every entry last seen 4 or more whole seconds before `nowSeconds`; entries
    // seen "in the future" (the clock was set back) stay.
    static void pruneSilent(std::map<QString, ClientInfo>& clients, qint64 nowSeconds);

    // Whether headsets can be heard: the listen port is bound. Known once constructed; later
    // changes come through listenStateChanged.
    bool isListening() const;
    int listenPort() const;

signals:
    void StartSteamVRStreamer();
    // The listen port, held by another program at first, has been bound after all.
    void listenStateChanged(bool listening, int port);
    void StartBindWidthTest(int flag);

public slots:
    void ProcessMsg(const QByteArray& msg, const QString& clientAddress);
    void TimerUpdate();
    void HeartTimerUpdate();

private:
    void acceptStatus(const QByteArray& msg, const QString& clientAddress);
    bool fromKnownHeadset(const QString& clientAddress, quint8 type);
    bool streamRequestIsDue(const QString& clientAddress, quint8 type);
    void startStreaming(int fov, bool openBoundaryHelp);
    void newHeadsetKnown();
    void listen();

    UDPManager* udpManager;
    std::map<QString, ClientInfo> clients;
    QTimer* pruneTimer;
    QTimer* heartTimer;

    // Stream requests: one at a time, then a quiet announcement period.
    bool streamRequestBusy = false;
    QElapsedTimer sinceStreamRequest;

    bool listenTried = false;

    RepeatedLine statusLines;
    std::map<quint8, RepeatedLine> ignoredRequestLines;  // by request type
    RepeatedLine throttledStreamLines;
};
