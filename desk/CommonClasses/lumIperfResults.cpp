/*
 * Parses the iperf3 library's JSON text with Qt's JSON classes; text that does not parse gives a
 * null document, so the functions answer with an empty list or false.
 */
#include "CommonClasses/lumIperfResults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QStringList iperfIntervalsFrom(const QString& report, int from) {
    const QJsonDocument document = QJsonDocument::fromJson(report.toUtf8());
    if (!document.isArray()) return {};
    const QJsonArray intervals = document.array();
    QStringList lines;
    for (int i = std::max(from, 0); i < intervals.size(); ++i) {
        const QJsonValue interval = intervals.at(i);
        // A QJsonDocument holds only an object or an array, so another value is wrapped in a list:
        // 5 comes out as [5].
        lines << (interval.isObject()
                      ? QString::fromUtf8(QJsonDocument(interval.toObject()).toJson(QJsonDocument::Compact))
                      : QString::fromUtf8(QJsonDocument(QJsonArray{interval}).toJson(QJsonDocument::Compact)));
    }
    return lines;
}

bool iperfOutputReportsError(const QByteArray& output) {
    const QJsonDocument document = QJsonDocument::fromJson(output);
    return document.isObject() && document.object().contains(QStringLiteral("error"));
}
