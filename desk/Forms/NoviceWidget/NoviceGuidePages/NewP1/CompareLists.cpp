/*
 * Turns the comparison JSON into lists of texts, the cpu group first and graphics after it. A
 * group is stored only once its keys have all been found, so an early return never leaves half a
 * group in the map. Bytes that are not valid JSON give an empty object and end at the missing
 * "data" key with an empty map.
 */
#include "Forms/NoviceWidget/NoviceGuidePages/NewP1/CompareLists.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A value that is no array gives an empty list; an element that is no string becomes an empty text
// and keeps its place.
QStringList textsOf(const QJsonValue& value) {
    QStringList texts;
    for (const QJsonValue& element : value.toArray()) texts.append(element.toString());
    return texts;
}

}  // namespace

QMap<int, QStringList> readCompareLists(const QByteArray& bytes) {
    QMap<int, QStringList> lists;
    const QJsonObject top = QJsonDocument::fromJson(bytes).object();
    if (!top.contains("data")) {
        qDebug() << "not contain 'data' key";
        return lists;
    }
    const QJsonObject data = top.value("data").toObject();

    if (!data.contains("cpu")) {
        qDebug() << "not contain 'cpu' key";
        return lists;
    }
    const QJsonObject cpu = data.value("cpu").toObject();
    if (!cpu.contains("low")) return lists;
    if (!cpu.contains("mid")) {
        qDebug() << "cpu not contain 'mid' key";
        return lists;
    }
    lists[CpuLow] = textsOf(cpu.value("low"));
    lists[CpuMid] = textsOf(cpu.value("mid"));

    if (!data.contains("graphics")) {
        qDebug() << "not contain 'graphics' key";
        return lists;
    }
    const QJsonObject graphics = data.value("graphics").toObject();
    if (!graphics.contains("low")) return lists;
    if (!graphics.contains("mid")) {
        qDebug() << "graphics not contain 'mid' key";
        return lists;
    }
    if (!graphics.contains("high")) return lists;
    lists[GraphicsLow] = textsOf(graphics.value("low"));
    lists[GraphicsMid] = textsOf(graphics.value("mid"));
    lists[GraphicsHigh] = textsOf(graphics.value("high"));
    return lists;
}
