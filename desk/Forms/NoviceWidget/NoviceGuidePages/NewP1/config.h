#ifndef CONFIG_H
#define CONFIG_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QString>
#include <QStringList>

#include "Forms/NoviceWidget/NoviceGuidePages/NewP1/CompareLists.h"

// The PC check's data: what the PC has (graphics adapters, processor, memory,
// operating system) and how it rates against the comparison lists of graphics
// cards and processors that the statistics service publishes.

// Keys of Config's maps.
enum ConfigKey { ConfigGraphics = 1, ConfigCpu = 2, ConfigMemory = 3, ConfigOs = 4 };

// Fetches the comparison lists ("/info/flow") and keeps the last good reply in
// compare.json beside the program, which stands in when the service cannot be
// reached.
class HttpCommunication : public QObject {
    Q_OBJECT
public:
    explicit HttpCommunication(QObject* parent = nullptr);

    // Starts the request; createPoolFinished follows once the lists are read.
    void createPool();
    // The list code that name matches: kind 1 graphics (5, 4, 3 or 0), kind 2 cpu
    // (1, 2 or 0); any other kind 0.
    int getLevel(int kind, const QString& name) const;
    QStringList list(int code) const { return mLists.value(code); }

    // The service's base address: beamdesk.ini compareServer, else the built-in one.
    static QString serverAddress();
    static QString compareFilePath();

    // A reply is a few kilobytes; anything beyond this is not a list.
    static constexpr qint64 kMaxReplyBytes = 1024 * 1024;

signals:
    void createPoolFinished();

public slots:
    void onHttpFinished(QNetworkReply* reply);
    void httpReadyRead();
    void onHttpDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void onHttpError(QNetworkReply::NetworkError code);
    void onSslErrors(const QList<QSslError>& errors);

private:
    void readLists();

    QNetworkAccessManager mManager;
    QPointer<QNetworkReply> mReply;
    QByteArray mData;
    bool mTooLarge = false;
    QMap<int, QStringList> mLists;
};

class Config : public QObject {
    Q_OBJECT
public:
    explicit Config(QObject* parent = nullptr);

    int getResult(int key) const { return mResults.value(key, 0); }
    QString getContent(int key) const { return mContents.value(key); }
    // Fetches the comparison lists; configUpdate follows with the ratings.
    void createPool();

signals:
    void configUpdate();

public slots:
    void onCreatePoolFinished();

private:
    void getPros();

    QMap<int, QString> mContents;
    QMap<int, int> mResults;
    HttpCommunication* mHttp = nullptr;
};

#endif  // CONFIG_H
