#pragma once
// Writes an animated GIF (looping, one global palette). Qt reads GIFs but cannot
// write them, and the spinner is the only animation we need.
#include <QColor>
#include <QImage>
#include <QString>
#include <QVector>

namespace art {

// frames: same size, drawn only with colours of palette (up to 256 entries); each
// pixel takes its nearest palette colour. delayCs: per frame, in 1/100 s.
bool writeGif(const QString& path, const QVector<QImage>& frames, const QVector<QRgb>& palette, int delayCs);

}  // namespace art
