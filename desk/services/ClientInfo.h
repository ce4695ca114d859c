#pragma once
// What the headset link knows about one headset, filled from its status messages.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

struct ClientInfo {
    // The headset's own name from its status message; also the client table's key. It is text
    // from the network: show it as plain text, never as markup.
    QString name;
    QString address;      // sender's IPv4 address (dotted) when the headset was first accepted
    qint64 lastSeen = 0;  // local clock, whole seconds since 1970-01-01 UTC, at the last status
    QString stamp;        // the headset's 10-character time text from its first accepted status
    bool leftConnected = false;
    bool rightConnected = false;
    int leftBattery = 0;
    int rightBattery = 0;
    int hmdBattery = 0;
    int hmdType = 0;  // 2 = Arda 2; any other value is an Arda 3

    // Reads the fields of a status message (type 0x02). Fields beyond the end of a short
    // datagram, and digit fields that are not a number, read as 0 or empty. `address` and
    // `lastSeen` are left for the caller.
    static ClientInfo fromStatusMessage(const QByteArray& message);
};
