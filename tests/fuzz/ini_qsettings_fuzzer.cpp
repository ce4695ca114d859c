// What QSettings writes, our reader reads exactly as QSettings reads it back.
//
// The input chooses a few entries (section, key, a text or byte-array value); QSettings writes
// them to a file and reads the file again, and every key it then holds must read the same
// through our reader. Keys that our case-insensitive reader cannot tell apart are left out, as
// is a section named "General" (Qt's name for keys outside any section).
#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QFile>
#include <QDir>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "quiet_qt.h"
#include "plat/ini_file.h"

namespace {

std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

QString text(FuzzedDataProvider& in, size_t max) {
    const std::string bytes = in.ConsumeRandomLengthString(max);
    return QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
}

void dump(const char* what, const std::string& s) {
    std::fprintf(stderr, "%s:", what);
    for (unsigned char c : s) std::fprintf(stderr, " %02X", c);
    std::fprintf(stderr, "\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // In memory where the machine has it: QSettings writes through QSaveFile, which syncs.
    static QTemporaryDir dir((QDir("/dev/shm").exists() ? QString("/dev/shm") : QDir::tempPath()) +
                             "/hlx_ini_fuzz_XXXXXX");
    static unsigned serial = 0;
    // A new file name per input: QSettings keeps read files in a cache of its own.
    const QString path = dir.filePath(QString("f%1.ini").arg(++serial));

    FuzzedDataProvider in(data, size);
    {
        QSettings writer(path, QSettings::IniFormat);
        const int count = in.ConsumeIntegralInRange(1, 4);
        for (int i = 0; i < count && in.remaining_bytes() > 0; ++i) {
            QString section = text(in, 12).replace('/', '_').replace('\\', '_');
            QString key = text(in, 12).replace('/', '_').replace('\\', '_');
            if (key.isEmpty()) key = "k";
            const QString name = section.isEmpty() ? key : section + '/' + key;
            if (in.ConsumeBool()) {
                const std::string bytes = in.ConsumeRandomLengthString(40);
                writer.setValue(name, QByteArray(bytes.data(), static_cast<int>(bytes.size())));
            } else {
                writer.setValue(name, text(in, 40));
            }
        }
        writer.sync();
        if (writer.status() != QSettings::NoError) return 0;
    }

    QSettings qt(path, QSettings::IniFormat);
    plat::IniFile ours(path.toStdString());
    if (!ours.load()) std::abort();

    std::map<std::string, int> spellings;  // section/key as our reader matches them
    const QStringList keys = qt.allKeys();
    for (const QString& k : keys) spellings[lower_ascii(k.toStdString())]++;
    for (const QString& k : keys) {
        const int slash = k.indexOf('/');
        const std::string section = slash < 0 ? std::string() : k.left(slash).toStdString();
        const std::string key = slash < 0 ? k.toStdString() : k.mid(slash + 1).toStdString();
        if (lower_ascii(section) == "general" || spellings[lower_ascii(k.toStdString())] > 1) continue;
        if (slash < 0 && spellings.count("general/" + lower_ascii(key))) continue;

        const QVariant value = qt.value(k);
        std::string expected;
        if (value.type() == QVariant::ByteArray) {
            const QByteArray b = value.toByteArray();
            expected.assign(b.constData(), static_cast<size_t>(b.size()));
        } else if (value.type() == QVariant::String) {
            const QByteArray b = value.toString().toUtf8();
            expected.assign(b.constData(), static_cast<size_t>(b.size()));
        } else {
            continue;  // lists and other types: our reader gives text only
        }
        const auto got = ours.value(section, key);
        if (!got || *got != expected) {
            dump("section", section);
            dump("key", key);
            dump("QSettings", expected);
            if (got) dump("ours", *got);
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            dump("file", file.readAll().toStdString());
            std::abort();
        }
    }
    QFile::remove(path);
    return 0;
}
