/*
 * Posts the program version to the update service and turns the answer into an error code and a
 * version, either waiting in a local event loop or answering by signal. Both ways send the same
 * body to the same address and meet in answerOf, which gives the server's JSON or an error
 * document built here, so lumJsonTool reads success and failure alike. A per-thread flag keeps
 * waiting checks from nesting.
 */
#include "CommonClasses/lumNetworkTool.h"

#include <QDebug>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include "CommonClasses/Tools/lumJsonTool.h"
#include "CommonClasses/lumTimeTool.h"
#include "services/SettingManager.h"

namespace {

// Set while a check waits on this thread: its local event loop would otherwise run
// a second check (another click) inside the first.
thread_local bool tChecking = false;

QJsonDocument errorDocument(int code) {
    return QJsonDocument::fromJson(QStringLiteral("{\"status\":\"error\",\"errorcode\":%1}").arg(code).toUtf8());
}

}  // namespace

lumNetworkTool::lumNetworkTool(QObject* parent) : QObject(parent) {}

bool lumNetworkTool::checkIsLatestVersion(bool isNotify) {
    if (tChecking) {
        qDebug() << "update check already running";
        return false;
    }
    tChecking = true;
    const lumVersionInfo info = requestLatestVersion();
    // Cleared before the signal goes out, so a slot connected to it may start a new check.
    tChecking = false;
    const bool isLast = info.getErrorCode() == kLatestVersionCode;
    emit checkIsLatestVersionFinished(isLast, info.getVersion(), info.getErrorCode(), isNotify);
    return isLast;
}

QString lumNetworkTool::requestBody(const QString& version) {
    return QStringLiteral("fittingsName=") + QStringLiteral("BeamdeskPC") + QStringLiteral("&versionCode=") + version +
           QStringLiteral("&sn_code=&platformName=K4D30&client_version=");
}

lumVersionInfo lumNetworkTool::requestLatestVersion() {
    const QString version = SettingManager::getVersion();
    // Without a known version nothing is sent; the caller gets a default lumVersionInfo.
    if (version.isEmpty()) return lumVersionInfo();
    const QString url = SettingManager::instance()->getServerIp() + QStringLiteral("/api/new/fittings");
    return lumJsonTool::readVersionInfo(httpPost(url, requestBody(version), 5));
}

void lumNetworkTool::requestLatestVersionAsync(int timeoutSeconds) {
    const QString version = SettingManager::getVersion();
    if (version.isEmpty()) {
        // This answer is emitted before the call returns, so connect to the signal before asking.
        emit latestVersionAnswered(lumVersionInfo().getErrorCode(), QString());
        return;
    }
    if (!asyncManager) asyncManager = new QNetworkAccessManager(this);
    const QString url = SettingManager::instance()->getServerIp() + QStringLiteral("/api/new/fittings");
    QNetworkReply* reply = asyncManager->post(QNetworkRequest(QUrl(url, QUrl::TolerantMode)), requestBody(version).toUtf8());
    // As a child of the reply the timer is deleted with it and cannot fire for a reply that is
    // gone.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    // Past the time-out the reply is ended; its finished signal then reports no answer.
    connect(deadline, &QTimer::timeout, reply, [reply] {
        // Set before abort, because abort itself emits finished and the handler below reads the
        // property. Without it, a status line that had already come would be reported in place of
        // 999.
        reply->setProperty("timedOut", true);
        reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // The deletion waits for the event loop, so the reply can still be read below.
        reply->deleteLater();
        const lumVersionInfo info =
            lumJsonTool::readVersionInfo(answerOf(reply, !reply->property("timedOut").toBool()));
        emit latestVersionAnswered(info.getErrorCode(), info.getVersion());
    });
    deadline->start(timeoutSeconds * 1000);
}

QJsonDocument lumNetworkTool::httpPost(const QString& url, const QString& body, int timeoutSeconds) {
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    QNetworkReply* reply = manager.post(request, body.toUtf8());
    if (!reply) return QJsonDocument();

    // A reply that has already finished will not emit finished again, and waiting for it would use
    // up the whole time-out.
    if (!reply->isFinished()) lumTimeTool::wait(timeoutSeconds, reply, SIGNAL(finished()));
    // A reply still running when the wait ends counts as no answer, even when its
    // status line has come; end it before the manager goes.
    const bool answered = reply->isFinished();
    if (!answered) reply->abort();
    const QJsonDocument document = answerOf(reply, answered);
    reply->deleteLater();
    return document;
}

QJsonDocument lumNetworkTool::answerOf(QNetworkReply* reply, bool answered) {
    // An unanswered reply gets an invalid status, which leads to the 999 branch below.
    const QVariant status = answered ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
    QJsonDocument document;
    // Only status 200 has its body read; a 204, though no network error, becomes an error document
    // with errorcode 204. A 200 whose body is not JSON is logged and gives a null document.
    if (reply->error() == QNetworkReply::NoError && status.isValid() && status.toInt() == 200) {
        QJsonParseError error;
        document = QJsonDocument::fromJson(reply->readAll(), &error);
        if (error.error != QJsonParseError::NoError) qDebug() << "  Unable to read json data  " << error.errorString();
    } else if (!status.isValid()) {
        qDebug() << "error: network invalid.";
        document = errorDocument(kNoAnswerCode);
    } else {
        qDebug().noquote() << "error: " + reply->errorString();
        document = errorDocument(status.toInt());
    }
    return document;
}
