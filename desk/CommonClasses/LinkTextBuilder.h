#ifndef LINKTEXTBUILDER_H
#define LINKTEXTBUILDER_H

#include <QList>
#include <QObject>
#include <QString>

// One piece of a line of link text: a link when it has an address, plain coloured
// text when not. colour is six hex digits without "#".
struct LinkItem {
    QString address;
    QString colour;
    QString text;
};

// Builds the rich text of a line made of coloured pieces and links (the agreement
// texts). Only static operations.
class Tools : public QObject {
    Q_OBJECT
public:
    static QString buildLinkText(const QList<LinkItem>& items);

private:
    Tools() = delete;
};

#endif  // LINKTEXTBUILDER_H
