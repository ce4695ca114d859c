/*
 * Checks an INI reader and writer from three sides: its own lookup and editing rules, the escapes
 * in values, and exchange of files with QSettings in both directions. Most cases parse text held
 * in memory and query it by section and key; the exchange tests go through files in a temporary
 * folder, where one side must have written its file before the other opens it. Values are UTF-8
 * strings that may hold NUL bytes, so they are compared as whole std::string objects and not as C
 * strings.
 */
#include "plat/ini_file.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QString>

#include "temp_dir.h"

namespace {

// Three spellings of one key compete, two under [Session] and one under [session]. The first gives
// 2560, and 1 and 3 are ignored. Spaces around the equals sign and the CR before a line feed are
// not part of key or value.
TEST(IniFile, SectionsAndKeysIgnoreCaseAndFirstMatchWins) {
    plat::IniFile ini;
    ini.parse(
        "; comment\n"
        "top=1\n"
        "[Session]\r\n"
        "EyeWidth = 2560\r\n"
        "eyewidth=1\n"
        "[session]\n"
        "EYEWIDTH=3\n"
        "fps=72\n");
    EXPECT_EQ(ini.get_int("SESSION", "eyeWidth", 0), 2560);
    EXPECT_EQ(ini.get_int("session", "fps", 0), 72);  // found in the second spelling of the section
    EXPECT_EQ(ini.get_int("General", "TOP", 0), 1);   // keys before any header are [General]
    EXPECT_EQ(ini.get_int("rtp", "port", -5), -5);
}

// Reading skips leading spaces, takes a sign and then digits up to the first other character, so
// 30abc gives 30 and 0x10 gives 0, not the default. Text with no digit at its start gives the
// default 99, and a number too large is clamped to INT32_MAX.
TEST(IniFile, IntegersReadLikePrivateProfile) {
    struct Case {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"42", 42},  {"-17", -17}, {"+8", 8}, {"  12  ", 12}, {"30abc", 30},
        {"abc", 99}, {"", 99},     {"-", 99}, {"true", 99},   {"99999999999", INT32_MAX},
        {"0x10", 0},
    };
    for (const auto& c : cases) {
        plat::IniFile ini;
        ini.parse(std::string("[a]\nk=") + c.text + "\n");
        EXPECT_EQ(ini.get_int("a", "k", 99), c.expected) << "text: '" << c.text << "'";
    }
}

TEST(IniFile, ValuesUnescapeLikeQt) {
    // raw is the text as it stands in the file after the C++ escapes are resolved; the driver
    // path, for example, has doubled backslashes there and single ones in expected.
    struct Case {
        const char* raw;
        const char* expected;
    } cases[] = {
        {"\"a, b\"", "a, b"},
        {"C:\\\\driver\\\\bin", "C:\\driver\\bin"},
        {"say \\\"hi\\\"", "say \"hi\""},
        {"line1\\nline2", "line1\nline2"},
        {"\"  padded  \"", "  padded  "},
        {"\\x4e2d", "\xE4\xB8\xAD"},  // U+4E2D in UTF-8
        {"plain text", "plain text"},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::ini_unescape_value(c.raw), c.expected) << c.raw;
    // Escaping and then unescaping must give the value back. The escaped form itself is not
    // compared with raw, as one value can be written in several ways.
    for (const auto& c : cases) EXPECT_EQ(plat::ini_unescape_value(plat::ini_escape_value(c.expected)), c.expected);
}

TEST(IniFile, WritesInPlaceAndKeepsEverythingElse) {
    plat::IniFile ini;
    ini.parse("; keep me\n[Session]\nEyeWidth=1\nother=x\n\n[rtp]\nport=5000\n");
    ini.set_int("session", "eyewidth", 2560);  // existing key, other case: replaced, spelling kept
    ini.set_string("SESSION", "newkey", "v");  // new key goes to the end of the existing section
    ini.set_bool("LUMO", "tcp", true);         // new section at the end
    // The whole text is compared, so comments, blank lines and order count too. newkey lands after
    // other=x but before the blank line, which still separates [rtp], and the new [LUMO] section
    // gets a blank line of its own.
    EXPECT_EQ(ini.to_text(),
              "; keep me\n[Session]\nEyeWidth=2560\nother=x\nnewkey=v\n\n[rtp]\nport=5000\n\n[LUMO]\ntcp=true\n");
    EXPECT_TRUE(ini.get_bool("lumo", "TCP", false));
}

TEST(IniFile, MissingFileGivesDefaultsAndSaveCreatesIt) {
    testsupport::TempDir dir;
    plat::IniFile ini(dir.file("x.ini"));
    EXPECT_FALSE(ini.exists());
    // A missing file is no load error: load succeeds with nothing in it and reads fall back to
    // their defaults. Callers who need to know ask exists.
    EXPECT_TRUE(ini.load());
    EXPECT_EQ(ini.get_string("a", "b", "def"), "def");
    EXPECT_EQ(plat::ini_read_int(dir.file("x.ini"), "a", "b", 7), 7);
    EXPECT_TRUE(plat::ini_write_string(dir.file("x.ini"), "a", "b", "8"));
    EXPECT_EQ(plat::ini_read_int(dir.file("x.ini"), "A", "B", 7), 8);
    // Saving creates the file but not its parent folders, so the failure has to show in the
    // result.
    EXPECT_FALSE(plat::ini_write_string(dir.file("no/such/folder/x.ini"), "a", "b", "8"));
}

TEST(IniFile, ReadsWhatQSettingsWrites) {
    testsupport::TempDir dir;
    const QString path = QString::fromStdString(dir.file("qt.ini"));
    {
        // The inner scope ends the QSettings object, and sync has already put the values on disk,
        // before the file is loaded below.
        QSettings qs(path, QSettings::IniFormat);
        qs.setValue("Session/EyeWidth", 1920);
        qs.setValue("Session/UseTcp", true);
        qs.setValue("Session/Ratio", 0.1);
        // Qt takes a bare comma as a list separator, so it writes this value in quotes, which the
        // reader has to remove.
        qs.setValue("rtp/Address", "one, two");
        qs.setValue("rtp/Path", "C:\\driver\\bin \"q\"");
        // Qt stores a key without a group under [General], which is why it is looked up there
        // below.
        qs.setValue("TopLevel", "x");
        qs.setValue("LUMO/Name", QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87"));
        qs.sync();
        ASSERT_EQ(qs.status(), QSettings::NoError);
    }
    plat::IniFile ini(dir.file("qt.ini"));
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.get_int("session", "eyewidth", 0), 1920);
    EXPECT_TRUE(ini.get_bool("SESSION", "usetcp", false));
    EXPECT_DOUBLE_EQ(ini.get_double("session", "ratio", 0), 0.1);
    EXPECT_EQ(ini.get_string("RTP", "address"), "one, two");
    EXPECT_EQ(ini.get_string("rtp", "PATH"), "C:\\driver\\bin \"q\"");
    EXPECT_EQ(ini.get_string("general", "toplevel"), "x");
    EXPECT_EQ(ini.get_string("lumo", "name"), "\xE4\xB8\xAD\xE6\x96\x87");
}

TEST(IniFile, QSettingsReadsWhatItWrites) {
    testsupport::TempDir dir;
    {
        plat::IniFile ini(dir.file("ours.ini"));
        ini.set_int("Session", "EyeWidth", 2560);
        ini.set_bool("Session", "UseTcp", false);
        ini.set_double("Session", "Ratio", 0.1);
        ini.set_string("rtp", "Address", "one, two");
        ini.set_string("rtp", "Path", "C:\\driver\\bin \"q\"");
        // QSettings drops spaces at the ends of an unquoted value, so these survive only if the
        // writer quotes them.
        ini.set_string("General", "TopLevel", " spaced ");
        ini.set_string("LUMO", "Name", "\xE4\xB8\xAD\xE6\x96\x87");
        ASSERT_TRUE(ini.save());
    }
    QSettings qs(QString::fromStdString(dir.file("ours.ini")), QSettings::IniFormat);
    EXPECT_EQ(qs.value("Session/EyeWidth").toInt(), 2560);
    // The default is true, so a key that was lost or not understood would fail here as well.
    EXPECT_FALSE(qs.value("Session/UseTcp", true).toBool());
    EXPECT_DOUBLE_EQ(qs.value("Session/Ratio").toDouble(), 0.1);
    EXPECT_EQ(qs.value("rtp/Address").toString(), "one, two");
    EXPECT_EQ(qs.value("rtp/Path").toString(), "C:\\driver\\bin \"q\"");
    EXPECT_EQ(qs.value("TopLevel").toString(), " spaced ");
    EXPECT_EQ(qs.value("LUMO/Name").toString(), QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87"));
}

// Text that Qt marks or escapes specially; each case is written by one side and read by the other.
struct QtMarkedValue {
    // Serves both as the key and as the failure message, so it must be unique and free of slashes,
    // which QSettings takes as group separators.
    const char* what;
    std::string value;  // UTF-8, or the bytes themselves
};
// Strings with a NUL need an explicit length, as construction from a plain literal stops at the
// NUL. They are split because "\01" would be one octal escape: a, NUL, 1 and b make 4. A hex digit
// after a NUL is a hard case for a writer too, since \x0 followed by f reads as the single
// character \x0f.
const QtMarkedValue kQtMarkedValues[] = {
    {"beyond U+FFFF", "smile \xF0\x9F\x98\x80 and \xF0\x9F\x8E\xA7"},
    {"leading @", "@x"},
    {"leading @@", "@@x"},
    {"looks like a byte array", "@ByteArray(x)"},
    {"holds a NUL", std::string("a\0"
                                "1b",
                                4)},
    {"NUL then hex digit then comma", std::string("\0"
                                                  "f,@",
                                                  4)},
};

TEST(IniFile, QtMarkedTextSurvivesBothWays) {
    testsupport::TempDir dir;
    const QString qt_path = QString::fromStdString(dir.file("qt.ini"));
    {
        QSettings qs(qt_path, QSettings::IniFormat);
        for (const auto& c : kQtMarkedValues)
            qs.setValue(QString("s/") + c.what, QString::fromUtf8(c.value.data(), static_cast<int>(c.value.size())));
        qs.setValue(QString::fromUtf8("s/key \xF0\x9F\x98\x80"), "emoji key");
        // These three bytes are not valid UTF-8, so they must come back unchanged and not as
        // converted text.
        qs.setValue("s/bytes", QByteArray("\xFF\x00@", 3));
        qs.sync();
        ASSERT_EQ(qs.status(), QSettings::NoError);
    }
    plat::IniFile read(dir.file("qt.ini"));
    ASSERT_TRUE(read.load());
    for (const auto& c : kQtMarkedValues) EXPECT_EQ(read.get_string("s", c.what), c.value) << c.what;
    EXPECT_EQ(read.get_string("s", "key \xF0\x9F\x98\x80"), "emoji key");
    EXPECT_EQ(read.get_string("s", "bytes"), std::string("\xFF\x00@", 3));

    // The other direction: this object is filled without loading, saved, and then read by Qt.
    plat::IniFile ours(dir.file("ours.ini"));
    for (const auto& c : kQtMarkedValues) ours.set_string("s", c.what, c.value);
    ours.set_string("s", "key \xF0\x9F\x98\x80", "emoji key");
    ASSERT_TRUE(ours.save());
    QSettings qs(QString::fromStdString(dir.file("ours.ini")), QSettings::IniFormat);
    for (const auto& c : kQtMarkedValues)
        EXPECT_EQ(qs.value(QString("s/") + c.what).toString().toStdString(), c.value) << c.what;
    EXPECT_EQ(qs.value(QString::fromUtf8("s/key \xF0\x9F\x98\x80")).toString(), "emoji key");
    // The saved file must also be readable by its own writer, not just by Qt.
    plat::IniFile again(dir.file("ours.ini"));
    ASSERT_TRUE(again.load());
    for (const auto& c : kQtMarkedValues) EXPECT_EQ(again.get_string("s", c.what), c.value) << c.what;
}

// However lines end, the exact comparison with v and w shows that no CR stays in a value. CR CR LF
// has to count as a line end too, and byte-order marks are skipped even when doubled.
TEST(IniFile, LineEndsAndByteOrderMarksOfOtherEditors) {
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"LF", "[s]\nk=v\nj=w\n"},
        {"CR LF", "[s]\r\nk=v\r\nj=w\r\n"},
        {"CR CR LF", "[s]\r\r\nk=v\r\r\nj=w\r\r\n"},
        {"CR alone", "[s]\rk=v\rj=w"},
        {"byte-order mark", "\xEF\xBB\xBF[s]\nk=v\nj=w"},
        {"doubled byte-order mark", "\xEF\xBB\xBF\xEF\xBB\xBF[s]\r\r\nk=v\r\r\nj=w\r\r\n"},
    };
    for (const auto& c : cases) {
        plat::IniFile ini;
        ini.parse(c.text);
        EXPECT_EQ(ini.get_string("s", "k"), "v") << c.what;
        EXPECT_EQ(ini.get_string("s", "j"), "w") << c.what;
        // A write keeps the other program's keys.
        ini.set_string("s", "k", "changed");
        // Parsed afresh from the written text, so the check covers what would reach the disk and
        // not just the state in memory.
        plat::IniFile reread;
        reread.parse(ini.to_text());
        EXPECT_EQ(reread.get_string("s", "k"), "changed") << c.what;
        EXPECT_EQ(reread.get_string("s", "j"), "w") << c.what;
        // If a mark or CR stayed on the header, the write would not find [s] and would add a
        // second section.
        EXPECT_EQ(reread.sections(), std::vector<std::string>{"s"}) << c.what;
    }
}

// The surrogate pair works out as 0x10000 + (0x3D << 10) + 0x200 = U+1F600, four bytes in UTF-8.
// In a byte array \xff is one byte, but \x100 exceeds 0xFF and becomes a question mark. A mark
// such as @String( counts only if its closing bracket ends the value.
TEST(IniFile, EscapesTheWayQtReadsThem) {
    struct Case {
        const char* raw;
        std::string expected;
    } cases[] = {
        {"\\xd83d\\xde00", "\xF0\x9F\x98\x80"},  // a surrogate pair is one character
        {"\\xd83dx", "?x"},                      // a lone surrogate is no character
        {"\\x00041", "A"},                       // any number of hex digits
        {"a\\x", "a"},                           // \x without digits stands for nothing
        {"@String(a\\0b)", std::string("a\0b", 3)},
        {"@ByteArray(\\xff\\x100)", "\xFF?"},  // a byte array holds bytes only
        {"@x", "@x"},
        {"@@x", "@x"},
        {"@String(a),b", "@String(a),b"},  // a list to Qt, not marked text
        {"caf\xC3\xA9", "caf\xC3\xA9"},    // UTF-8 as it stands in the file
    };
    for (const auto& c : cases) EXPECT_EQ(plat::ini_unescape_value(c.raw), c.expected) << c.raw;
}

}  // namespace
