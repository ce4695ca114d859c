// Draws Beamdesk's pictures and writes the resource list that compiles them into the
// program: art <output folder> <style sheet>.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QTextStream>
#include <cstdio>

#include "Catalogue.h"
#include "GifWriter.h"
#include "Palette.h"

namespace {

bool writeImage(const QImage& image, const QString& path, const char* format) {
    QImageWriter writer(path, format);
    if (writer.write(image)) return true;
    std::fprintf(stderr, "art: cannot write %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
    return false;
}

// QImage leaves its pixels uninitialised, so the transparent fill has to come before the painter
// starts. The picture is handed a rectangle of its full pixel size with the origin at the top
// left.
QImage render(const art::Picture& picture) {
    QImage image(picture.size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    picture.draw(painter, QRectF(QPointF(0, 0), QSizeF(picture.size)));
    return image;
}

// Entry i lies i/255 of the way from the page ground to the accent, so index 0 is exactly kPage
// and 255 exactly kPurple. Adding 0.5 before the cast rounds to nearest: red at i = 128 is 31 +
// 115 * 0.502 + 0.5 = 89.2, stored as 89.
QVector<QRgb> spinnerPalette() {
    QVector<QRgb> palette;
    for (int i = 0; i < 256; ++i) {
        const double t = i / 255.0;
        const auto mix = [t](int a, int b) { return int(a + (b - a) * t + 0.5); };
        palette.push_back(qRgb(mix(art::kPage.red(), art::kPurple.red()), mix(art::kPage.green(), art::kPurple.green()),
                               mix(art::kPage.blue(), art::kPurple.blue())));
    }
    return palette;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QGuiApplication is constructed, so this must be set
    // first; it lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: art <output folder> <style sheet>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // Made absolute because rcc resolves relative entries against the .qrc file's folder, not the
    // working directory.
    const QString styleSheet = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    const QString pictures = out + QStringLiteral("/resources");
    if (!QDir().mkpath(pictures)) return 1;

    QStringList files;
    bool ok = true;
    for (const art::Picture& picture : art::catalogue()) {
        // `&=` does not short-circuit, so one failed picture leaves `ok` false but the remaining
        // ones are still drawn and written.
        ok &= writeImage(render(picture), pictures + '/' + picture.name, "png");
        files << picture.name;
    }
    for (int size : {16, 32, 48, 256}) {
        const QImage icon = art::programIcon(size);
        ok &= writeImage(icon, pictures + QStringLiteral("/icon_%1.png").arg(size), "png");
        ok &= writeImage(icon, pictures + QStringLiteral("/icon_%1.ico").arg(size), "ico");
        files << QStringLiteral("icon_%1.png").arg(size) << QStringLiteral("icon_%1.ico").arg(size);
    }
    ok &=
        art::writeGif(pictures + QStringLiteral("/ic_detecting.gif"), art::spinnerFrames(20, 8), spinnerPalette(), 10);
    files << QStringLiteral("ic_detecting.gif");
    // Any failed picture ends the run before the resource list is opened, so an existing list is
    // not truncated.
    if (!ok) return 1;

    QFile qrc(out + QStringLiteral("/veltserver.qrc"));
    if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
    QTextStream text(&qrc);
    text << "<RCC>\n  <qresource prefix=\"/VeltServer\">\n";
    // The alias fixes the resource name at :/VeltServer/style.qss wherever the style sheet lies on
    // disk. The pictures have no alias and keep their folder, as in
    // :/VeltServer/resources/icon_16.png.
    text << "    <file alias=\"style.qss\">" << styleSheet << "</file>\n";
    for (const QString& file : files) text << "    <file>resources/" << file << "</file>\n";
    text << "  </qresource>\n</RCC>\n";
    return 0;
}
