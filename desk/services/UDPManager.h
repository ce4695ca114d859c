#pragma once
// The headset link's two UDP sockets: one bound to the listen port for what the headset sends,
// one unbound (the system picks its port) for what goes to the headset's control port.
#include <QByteArray>
#include <QObject>
#include <QString>

#include "services/RepeatedLine.h"

class QUdpSocket;

class UDPManager : public QObject {
    Q_OBJECT
public:
    // Reads the ports from beamdesk.ini (listenport, multicastport) once.
    explicit UDPManager(QObject* parent = nullptr);

    // Binds the receive socket to the listen port on all local addresses. On failure writes
    // "udpsocket bind error!" to the log (unless quiet: a retry) and gives false: the link then
    // sends but does not receive until a later call binds it.
    bool bindPort(bool quiet = false);
    bool isBound() const { return mBound; }

    // Sends the datagram to the broadcast address of every IPv4 subnet of every suitable
    // interface (up, running, broadcast and multicast capable, not loopback, not a VMware
    // host-side adapter).
    void broadcast(const char* data, int size);

    // Sends the datagram to the given dotted IPv4 address.
    void sendTo(const QString& address, const char* data, int size);

    int listenPort() const { return mListenPort; }
    int sendPort() const { return mSendPort; }

signals:
    // One datagram from the network with its sender as dotted IPv4 text. Datagrams from senders
    // that are not IPv4 (or IPv4-mapped) are dropped with a log line.
    void reciverMsg(QByteArray data, QString ipAddress);

public slots:
    void processPendingDatagram();

private:
    int mSendPort;
    int mListenPort;
    QUdpSocket* mReceiveSocket;
    QUdpSocket* mSendSocket;
    RepeatedLine mNotIPv4Lines;
    bool mBound = false;
};
