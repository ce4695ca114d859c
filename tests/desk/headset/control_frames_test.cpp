// The wire format on both sides: the desk's builders and parser against the headset stand-in's.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "control_messages.h"
#include "services/ClientInfo.h"
#include "services/ApplicationFolder.h"
#include "services/ClientManager.h"

namespace {

namespace hc = headset_control;

// The size is passed along because frames contain NUL bytes, at which a plain C string would end.
QByteArray toQt(const hc::Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}
hc::Bytes fromQt(const QByteArray& bytes) {
    return hc::Bytes(bytes.begin(), bytes.end());
}

// The 51 bytes are two header bytes, 10 of time, 17 of host name, 20 of version, the eye digit at
// 49 and the end byte at 50.
TEST(HeartMsg, LayoutAndHostNameRule) {
    // A name of up to 17 bytes is kept whole, and at 17 there is no room for a NUL. A longer one
    // is cut to 15 and followed by two NULs, so 18 bytes arrive shorter than 17 do.
    const struct {
        const char* what;
        QByteArray host;
        QByteArray field;  // bytes 12-28 as they must be
    } cases[] = {
        {"short name, NUL padded", "desk", QByteArray("desk") + QByteArray(13, '\0')},
        {"exactly 17 bytes, no NUL", "abcdefghijklmnopq", "abcdefghijklmnopq"},
        {"18 bytes keep 15", "abcdefghijklmnopqr", QByteArray("abcdefghijklmno") + QByteArray(2, '\0')},
        {"20 bytes keep 15", "ABCDEFGHIJKLMNOPQRST", QByteArray("ABCDEFGHIJKLMNO") + QByteArray(2, '\0')},
        {"empty", "", QByteArray(17, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray frame = ClientManager::makeHeartMsg(1765432109, c.host, "7.2.0.0", 1920);
        // Stops the test on a wrong size, since the offsets below would otherwise reach past the
        // end.
        ASSERT_EQ(frame.size(), 51);
        EXPECT_EQ(static_cast<quint8>(frame[0]), 0x12);
        EXPECT_EQ(static_cast<quint8>(frame[1]), 0x01);
        EXPECT_EQ(frame.mid(2, 10), "1765432109");
        EXPECT_EQ(frame.mid(12, 17), c.field);
        EXPECT_EQ(frame.mid(29, 20), QByteArray("7.2.0.0") + QByteArray(13, '\0'));
        EXPECT_EQ(static_cast<quint8>(frame[50]), 0xEE);
    }
}

TEST(HeartMsg, EyeSizeDigit) {
    // Only exactly 1664 gives '1', and 2560 or more gives '3'. Everything else gives '2',
    // including 1440, which is below 1664, as well as zero and negative widths.
    const struct {
        int width;
        char digit;
    } cases[] = {{1664, '1'}, {1920, '2'}, {1440, '2'}, {1665, '2'}, {2559, '2'},
                 {2560, '3'}, {4096, '3'}, {0, '2'},    {-1, '2'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(ClientManager::makeHeartMsg(0, "h", "v", c.width).at(49), c.digit);
    }
}

TEST(HeartMsg, TheHeadsetReadsWhatThePcWrites) {
    const auto decoded =
        hc::decode_announcement(fromQt(ClientManager::makeHeartMsg(1765432109, "studio-pc", "7.2.0.0", 2560)));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->time_text, "1765432109");
    EXPECT_EQ(decoded->host_name, "studio-pc");
    EXPECT_EQ(decoded->version, "7.2.0.0");
    EXPECT_EQ(decoded->eye_digit, '3');
}

TEST(BitrateMsg, MegabitsAsTruncatedText) {
    // Whole megabits, with the rest cut off and not rounded: 1999999 becomes "1" and 999999
    // becomes "0". The largest int gives "2147", well within the 10-byte field.
    const struct {
        int bitrate;
        QByteArray text;
    } cases[] = {{40000000, "40"},   {999999, "0"},        {1000000, "1"},  {1999999, "1"},
                 {150000000, "150"}, {2147483647, "2147"}, {-5000000, "-5"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bitrate);
        const QByteArray frame = ClientManager::makeBitrateMsg(1765432109, c.bitrate);
        ASSERT_EQ(frame.size(), 23);
        EXPECT_EQ(static_cast<quint8>(frame[0]), 0x12);
        EXPECT_EQ(static_cast<quint8>(frame[1]), 0x13);
        EXPECT_EQ(frame.mid(2, 10), "1765432109");
        // The text is padded with NULs to 10 bytes, so "150" is followed by seven. With two header
        // bytes, 10 of time and the end byte, that makes 23.
        EXPECT_EQ(frame.mid(12, 10), c.text + QByteArray(10 - c.text.size(), '\0'));
        EXPECT_EQ(static_cast<quint8>(frame[22]), 0xEE);
        const auto decoded = hc::decode_bitrate(fromQt(frame));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->mbps, c.bitrate / 1000000);
    }
}

TEST(StatusMsg, FullAndShortForms) {
    // The two sides get different values, so a parser that swapped left and right would fail.
    hc::Status full;
    full.time_text = "1765000000";
    full.name = "Arda-Living";
    full.left_connected = true;
    full.left_battery = 87;
    full.right_connected = false;
    full.right_battery = 5;
    full.hmd_battery = 64;
    full.hmd_type = 2;
    hc::Status brief = full;
    brief.short_form = true;

    const ClientInfo a = ClientInfo::fromStatusMessage(toQt(hc::encode_status(full)));
    EXPECT_EQ(a.stamp, "1765000000");
    EXPECT_EQ(a.name, "Arda-Living");
    EXPECT_TRUE(a.leftConnected);
    EXPECT_EQ(a.leftBattery, 87);
    EXPECT_FALSE(a.rightConnected);
    EXPECT_EQ(a.rightBattery, 5);
    EXPECT_EQ(a.hmdBattery, 64);
    EXPECT_EQ(a.hmdType, 2);

    const QByteArray shortFrame = toQt(hc::encode_status(brief));
    ASSERT_EQ(shortFrame.size(), 38);
    // The short form ends at offset 37, where the full form has the headset battery. The parser
    // must not take the end byte for a number, so battery and type come out as 0.
    ASSERT_EQ(static_cast<quint8>(shortFrame[37]), 0xEE);
    const ClientInfo b = ClientInfo::fromStatusMessage(shortFrame);
    EXPECT_EQ(b.name, "Arda-Living");
    EXPECT_EQ(b.leftBattery, 87);
    EXPECT_EQ(b.rightBattery, 5);
    EXPECT_EQ(b.hmdBattery, 0);
    EXPECT_EQ(b.hmdType, 0);
}

TEST(StatusMsg, OddFields) {
    // Start from a valid frame and damage one field at a time.
    hc::Status base;
    base.name = "H";
    const QByteArray valid = toQt(hc::encode_status(base));
    // Each call damages a fresh copy, so the cases do not add up. Exactly as many bytes are
    // replaced as are put in, which keeps the later fields at their offsets.
    auto with = [&](int offset, const QByteArray& bytes) {
        QByteArray frame = valid;
        frame.replace(offset, bytes.size(), bytes);
        return ClientInfo::fromStatusMessage(frame);
    };
    EXPECT_EQ(with(30, " 7 ").leftBattery, 7) << "blanks around a number";
    EXPECT_EQ(with(30, "x12").leftBattery, 0) << "not a number";
    // The length is given explicitly because a bare literal would end at its first NUL and replace
    // nothing.
    EXPECT_EQ(with(37, QByteArray("\0\0\0", 3)).hmdBattery, 0);
    EXPECT_EQ(with(40, "x").hmdType, 0);
    // The character '1' is byte 0x31, not 0x01.
    EXPECT_FALSE(with(29, "1").leftConnected) << "only the byte 0x01 means connected";
    EXPECT_EQ(with(12, QByteArray("ab\0cd", 5)).name, "ab") << "the name ends at its first NUL";
    EXPECT_EQ(with(12, "\xE4\xBD\xA0\xE5\xA5\xBD").name, QString::fromUtf8("\xE4\xBD\xA0\xE5\xA5\xBD"));
    // The name fills offsets 12 to 28 without a NUL, so the parser has to stop at the field's
    // width and not run into the byte at 29.
    EXPECT_EQ(with(12, "ABCDEFGHIJKLMNOPQ").name, "ABCDEFGHIJKLMNOPQ") << "17 bytes fill the field";
}

TEST(StatusMsg, FieldsBeyondTheEndReadAsEmptyAndZero) {
    hc::Status base;
    base.name = "Arda";
    const QByteArray valid = toQt(hc::encode_status(base));
    // The cuts fall inside and at the edges of fields, and all of them end before offset 34, where
    // the right battery's digits start.
    for (int size : {0, 1, 2, 11, 12, 14, 29, 31, 33}) {
        SCOPED_TRACE(size);
        const ClientInfo info = ClientInfo::fromStatusMessage(valid.left(size));
        EXPECT_EQ(info.rightBattery, 0);
        EXPECT_FALSE(info.rightConnected);
        EXPECT_EQ(info.hmdBattery, 0);
        EXPECT_EQ(info.hmdType, 0);
        // The name starts at offset 12, so 12 bytes hold none of it; likewise the stamp starts at
        // 2.
        if (size <= 12) {
            EXPECT_TRUE(info.name.isEmpty());
        }
        if (size <= 2) {
            EXPECT_TRUE(info.stamp.isEmpty());
        }
    }
    // A number cut short keeps the digits that arrived.
    EXPECT_EQ(ClientInfo::fromStatusMessage(valid.left(36)).rightBattery, 10);
}

TEST(Prune, DropsEntriesSilentForFourWholeSeconds) {
    const qint64 now = 1765000000;
    std::map<QString, ClientInfo> table;
    // Ages of 0 and 3 seconds stay, while 4 and 100 go. An entry stamped 60 seconds ahead has a
    // negative age and stays too.
    for (const auto& [name, seen] :
         {std::pair{"now", now}, {"t-3", now - 3}, {"t-4", now - 4}, {"t-100", now - 100}, {"future", now + 60}}) {
        ClientInfo info;
        info.name = name;
        info.lastSeen = seen;
        table.emplace(info.name, info);
    }
    ClientManager::pruneSilent(table, now);
    std::vector<QString> left;
    for (const auto& entry : table) left.push_back(entry.first);
    // A std::map iterates in key order, so the expected names are sorted, not in the order of
    // insertion.
    EXPECT_EQ(left, (std::vector<QString>{"future", "now", "t-3"}));
}

TEST(HelpPage, ChosenByLanguage) {
    // Codes are matched exactly, including case: "JP" has its own page, but "jp" falls back to /cn
    // like an unknown or empty code. "KO" leads to /kr and "EN" to /us.
    const struct {
        const char* language;
        const char* path;
    } cases[] = {{"CN", "/cn/help/arda2_chaperonage.html"}, {"EN", "/us/help/arda2_chaperonage.html"},
                 {"JP", "/jp/help/arda2_chaperonage.html"}, {"KO", "/kr/help/arda2_chaperonage.html"},
                 {"jp", "/cn/help/arda2_chaperonage.html"}, {"DE", "/cn/help/arda2_chaperonage.html"},
                 {"", "/cn/help/arda2_chaperonage.html"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const QString url = ClientManager::boundaryHelpUrl(c.language);
        EXPECT_TRUE(url.startsWith("https://")) << url.toStdString();
        EXPECT_TRUE(url.endsWith(c.path)) << url.toStdString();
    }
}

TEST(HelpPage, LeadsToTheConfiguredWebSite) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile ini(dir.filePath("beamdesk.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nwebSite=http://127.0.0.1:8080/\n");
    // Closing flushes the text to disk, so the lookup below can read it.
    ini.close();
    qputenv(kApplicationFolderVariable, dir.path().toUtf8());
    // The test above calls this function too, in the same process when the whole suite runs, so
    // the result must follow the current folder and not an earlier answer.
    const QString url = ClientManager::boundaryHelpUrl("EN");
    // Cleared before the check, so that later tests are not pointed at a folder that is deleted
    // when this one ends.
    qunsetenv(kApplicationFolderVariable);
    // The configured site ends in a slash and the path begins with one, yet the result must have
    // just one between them.
    EXPECT_EQ(url.toStdString(), "http://127.0.0.1:8080/us/help/arda2_chaperonage.html");
}

}  // namespace
