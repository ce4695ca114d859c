#ifndef LUMNETWORKTOOL_H
#define LUMNETWORKTOOL_H

#include <QJsonDocument>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

#include "CommonClasses/Tools/lumVersionInfo.h"

// Asks the update service whether a newer Beamdesk exists. Works on the thread that
// calls it, waiting for the answer in a local event loop for at most 5 seconds.
class lumNetworkTool : public QObject {
    Q_OBJECT
public:
    explicit lumNetworkTool(QObject* parent = nullptr);

    // Runs the check, emits checkIsLatestVersionFinished and gives isLast
    // (errorcode 533). A check asked for while another one waits on the same thread
    // (a second click during the wait) is refused: it gives false and emits nothing.
    bool checkIsLatestVersion(bool isNotify);
    lumVersionInfo requestLatestVersion();
    // The same question without waiting: the answer (errorcode 999 when none came within
    // timeoutSeconds) arrives as latestVersionAnswered on this object's thread. A question
    // still open when the tool goes is dropped unanswered.
    void requestLatestVersionAsync(int timeoutSeconds = 5);
    // The answer as JSON; a failure is {"status":"error","errorcode":N} with N the
    // HTTP status, or 999 when no answer came.
    QJsonDocument httpPost(const QString& url, const QString& body, int timeoutSeconds);

    // The request body for a program version.
    static QString requestBody(const QString& version);

    static constexpr int kLatestVersionCode = 533;
    static constexpr int kNoAnswerCode = 999;

signals:
    void checkIsLatestVersionFinished(bool isLast, QString versionStr, int errorCode, bool isNotify);
    void latestVersionAnswered(int errorCode, QString version);

private:
    static QJsonDocument answerOf(QNetworkReply* reply, bool answered);

    QNetworkAccessManager* asyncManager = nullptr;
};

#endif  // LUMNETWORKTOOL_H
