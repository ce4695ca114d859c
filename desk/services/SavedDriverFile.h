#pragma once
// What Beamdesk took from SteamVR at start (the external driver folders it
// unregistered, and whether it moved the home program's driver folder), kept on
// disk until a clean quit gives it back. A start that finds the file knows the
// previous run ended without that restore and takes the list over.
#include <QString>
#include <QStringList>
#include <optional>

struct SavedDrivers {
    QStringList externalDrivers;
    bool homeDriverMoved = false;
};

class SavedDriverFile {
public:
    static QString path();  // in the application folder

    // Empty when there is no file; a file that cannot be read is reported and ignored.
    static std::optional<SavedDrivers> load();
    // The record's content: folders that are not texts or are empty are left out; nothing
    // (and the reason in *error) when it is not a JSON object.
    static std::optional<SavedDrivers> parse(const QByteArray& content, QString* error = nullptr);
    // Replaced atomically; true only when the file reads back as written, else false
    // (and logged whatever the level), the old file unchanged.
    static bool save(const SavedDrivers& saved);
    static void remove();
};
