#pragma once
// Reading the comparison lists the statistics service publishes (and compare.json
// keeps): {"data": {"cpu": {"low": [...], "mid": [...]},
//                   "graphics": {"low": [...], "mid": [...], "high": [...]}}}.
#include <QByteArray>
#include <QMap>
#include <QStringList>

// Codes of the comparison lists.
enum CompareList { CpuLow = 1, CpuMid = 2, GraphicsLow = 3, GraphicsMid = 4, GraphicsHigh = 5 };

// The lists the bytes hold, keyed by CompareList code. A group that is missing or
// incomplete gives none of its lists, and reading stops there: the lists of a group
// before it are still given.
QMap<int, QStringList> readCompareLists(const QByteArray& bytes);
