#pragma once
// Grabs widgets into PNG files of one folder and lists what it wrote.
#include <QString>
#include <QStringList>

class QWidget;

class GalleryWriter {
public:
    explicit GalleryWriter(const QString& folder) : mFolder(folder) {}

    // The widget as it would be on screen, at its own size; false when it cannot be
    // written.
    bool shoot(QWidget* widget, const QString& name);
    const QStringList& written() const { return mWritten; }

private:
    QString mFolder;
    QStringList mWritten;
};
