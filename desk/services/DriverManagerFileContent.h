#pragma once
// What the SteamVR preparation reads from SteamVR's own files and writes back,
// over their content only: the callers read and write the files, so this can be
// checked against any content without touching the folders the files name.
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// The entries of one key of the openvrpaths file's content. Arrays keep their
// folders whole (a folder name may hold a comma); a text is split at commas. Empty
// entries are dropped: an empty runtime folder would put the home-driver folder at
// the root. source names the file in warnings.
QStringList openVRPathsEntries(const QByteArray& content, const QString& key, const QString& source);

// The play-area file's document with the streaming universe given the fixed play
// area (added when missing); empty content stands for a new file. Every other
// universe and every key this program does not know stay as they were read.
// Nothing when the content cannot be rewritten without losing what the user has
// (not a JSON object, universes that are not a list, a streaming universe that does
// not read): the file is then left as it is. source names the file in warnings.
std::optional<QJsonObject> chaperoneWithStreamingUniverse(const QByteArray& content, const QString& source);

// What follows the "External Drivers:" line (with its CRLF or LF) of `vrpathreg show`'s
// output; nothing when the output has no such line.
std::optional<QString> vrPathRegDriversSection(const QString& output);

// The driver folders of that section, one per line, in the tool's order. The tool's
// indentation (leading tabs) and line ends are not part of a folder. SteamVR on Linux
// names each driver first ("\tname : /folder"): that layout is read only where the text
// before the first " : " is a plain name and the text after it a full path, so a folder
// whose own name holds " : " stays whole. Everything else of a line (inner tabs, blanks at
// its end) belongs to the folder; lines of blanks and tabs alone are no folder.
QStringList vrPathRegDriverFolders(const QString& section);
