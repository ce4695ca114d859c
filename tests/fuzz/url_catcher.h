#pragma once
// Takes the addresses the desk program asks the desktop to open, so a fuzzer never starts a
// browser.
#include <QObject>
#include <QUrl>

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    int opened = 0;
public slots:
    void open(const QUrl&) { ++opened; }
};
