/*
 * Checks SettingManager against real ini files in a temporary application folder: defaults without
 * files, correction of values on writing, reading back, and what a rewrite does to the rest of a
 * file. Settings go to one of two files, beamdesk.ini in the folder itself or HLXPlugin.ini below
 * driver/bin/win64. The tests call the setters and getters of the one shared manager and, where
 * the stored text matters, read the file past it. The manager outlives each test while the folder
 * does not, so the tests depend on values coming from the current folder's files.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <functional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "app_folder.h"
#include "plat/ini_file.h"
#include "services/SettingManager.h"

namespace {

using testsupport::TempDir;

class SettingsTest : public ::testing::Test {
protected:
    TempDir dir;
    desktest::ScopedAppFolder folder{dir.path()};
    // Declared after folder, so that even the first call to instance() finds the environment
    // variable already pointing at this test's folder.
    SettingManager& settings = *SettingManager::instance();

    std::string deskIni() const { return dir.file("beamdesk.ini"); }
    std::string pluginIni() const { return dir.file("driver/bin/win64/HLXPlugin.ini"); }
    // Reads the stored text without going through the manager, so that no conversion or default in
    // a getter can hide what was really written. A file that does not load gives nullopt, which
    // equals no expected text.
    static std::optional<std::string> raw(const std::string& path, const char* section, const char* key) {
        plat::IniFile file(path);
        if (!file.load()) return std::nullopt;
        return file.value(section, key);
    }
};

TEST_F(SettingsTest, EveryGetterGivesItsDefaultWithoutFilesAndCreatesNone) {
    EXPECT_EQ(settings.getLanguage(), "CN");
    EXPECT_EQ(settings.getCkDriverVersion(), 1);
    EXPECT_EQ(settings.getEquipmentType(), "Basic");
    EXPECT_TRUE(settings.getFirstStart());
    EXPECT_EQ(settings.getHmdType(), 3);
    EXPECT_EQ(settings.getListenPort(), 29875);
    // Above every log level, the highest being FATAL at 4, so without a settings file ordinary log
    // lines are not written.
    EXPECT_EQ(settings.getLogLevel(), 255);
    EXPECT_EQ(settings.getManualGraphic(), 0);
    EXPECT_EQ(settings.getMicPort(), 29712);
    EXPECT_EQ(settings.getMulticastGroup(), "224.0.1.9");
    EXPECT_EQ(settings.getMulticastPort(), 29876);
    EXPECT_EQ(settings.getServerIp(), SettingManager::kDefaultServerIp);
    EXPECT_EQ(settings.getCompareServer(), SettingManager::kDefaultCompareServer);
    EXPECT_EQ(settings.getWebSite(), SettingManager::kDefaultWebSite);
    EXPECT_EQ(settings.getMode(), 0);
    EXPECT_EQ(settings.getEyeWidth(), 1920);
    EXPECT_EQ(settings.getFps(), 72);
    // Not the same as the value a setter falls back to: with no file the getter gives 1, while
    // setFov replaces anything outside its range with 95. The two must be kept apart.
    EXPECT_EQ(settings.getFov(), 1);
    EXPECT_EQ(settings.getBitrate(), 40000000);
    EXPECT_EQ(settings.getMaxBitrate(), 50000000);
    EXPECT_EQ(settings.getMtu(), 1450);
    EXPECT_EQ(settings.getCodeGop(), 4);
    EXPECT_EQ(settings.getTcp(), 1);
    EXPECT_EQ(settings.getMicWork(), 0);
    EXPECT_EQ(settings.getAudioDelayTime(), 30);
    EXPECT_EQ(settings.getControllerType(), 0);
    EXPECT_EQ(settings.getHmd(), "arda3");
    EXPECT_EQ(SettingManager::getVersion(), "7.2.0.0");

    // Reading must leave no trace: neither the settings file nor the first folder on the way to
    // the plugin file may appear.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(deskIni())));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir.file("driver"))));
}

// One setter call, the key it writes and the text expected on disk.
struct ClampCase {
    const char* label;
    std::function<void(SettingManager&)> set;
    // True looks for the key in HLXPlugin.ini, false in beamdesk.ini.
    bool pluginFile;
    const char* section;
    const char* key;
    // Compared as text, so the spelling on disk counts too, such as "false" for a bool.
    const char* written;
};

// A value out of range is replaced by a fixed fallback, not moved to the nearest limit: fov 201 is
// stored as 95, not 200. Pairs on both sides of a limit pin it down, as with fov 49 and 50 or
// bitrate 999999 and 1000000. Listen port and log level are stored as given, even a log level of
// -3.
TEST_F(SettingsTest, SettersCorrectOutOfRangeValuesAndWriteTheRest) {
    const std::vector<ClampCase> cases = {
        {"eye width 0", [](auto& s) { s.setEyeWidth(0); }, true, "session", "eyeWidth", "1920"},
        {"eye width 2560", [](auto& s) { s.setEyeWidth(2560); }, true, "session", "eyeWidth", "2560"},
        {"fps 0", [](auto& s) { s.setFps(0); }, true, "session", "fps", "72"},
        {"fps 90", [](auto& s) { s.setFps(90); }, true, "session", "fps", "90"},
        {"fov 49", [](auto& s) { s.setFov(49); }, true, "session", "fov", "95"},
        {"fov 201", [](auto& s) { s.setFov(201); }, true, "session", "fov", "95"},
        {"fov 50", [](auto& s) { s.setFov(50); }, true, "session", "fov", "50"},
        {"fov 200", [](auto& s) { s.setFov(200); }, true, "session", "fov", "200"},
        {"bitrate 999999", [](auto& s) { s.setBitrate(999999); }, true, "codec", "bitrate", "40000000"},
        {"bitrate 1000000", [](auto& s) { s.setBitrate(1000000); }, true, "codec", "bitrate", "1000000"},
        {"max bitrate 500000", [](auto& s) { s.setMaxBitrate(500000); }, true, "codec", "maxBitrate", "50000000"},
        {"max bitrate 60000000", [](auto& s) { s.setMaxBitrate(60000000); }, true, "codec", "maxBitrate", "60000000"},
        {"mtu -1", [](auto& s) { s.setMtu(-1); }, true, "rtp", "mtu", "1450"},
        {"codegop 36", [](auto& s) { s.setCodeGop(36); }, true, "LUMO", "codegop", "36"},
        {"codegop 8", [](auto& s) { s.setCodeGop(8); }, true, "LUMO", "codegop", "4"},
        {"tcp 0", [](auto& s) { s.setTcp(0); }, true, "LUMO", "tcp", "0"},
        {"tcp 5", [](auto& s) { s.setTcp(5); }, true, "LUMO", "tcp", "1"},
        {"mic work 2", [](auto& s) { s.setMicWork(2); }, true, "LUMO", "MicWork", "0"},
        {"mic work 1", [](auto& s) { s.setMicWork(1); }, true, "LUMO", "MicWork", "1"},
        {"audio delay -1", [](auto& s) { s.setAudioDelayTime(-1); }, true, "LUMO", "AudioDelayTime", "30"},
        {"audio delay 201", [](auto& s) { s.setAudioDelayTime(201); }, true, "LUMO", "AudioDelayTime", "30"},
        {"audio delay 200", [](auto& s) { s.setAudioDelayTime(200); }, true, "LUMO", "AudioDelayTime", "200"},
        {"controller type 3", [](auto& s) { s.setControllerType(3); }, true, "LUMO", "controllertype", "0"},
        {"controller type 2", [](auto& s) { s.setControllerType(2); }, true, "LUMO", "controllertype", "2"},
        {"hmd empty", [](auto& s) { s.setHmd(""); }, true, "Function", "hmd", "arda3"},
        {"hmd arda2", [](auto& s) { s.setHmd("arda2"); }, true, "Function", "hmd", "arda2"},
        {"language empty", [](auto& s) { s.setLanguage(""); }, false, "General", "language", "CN"},
        {"language EN", [](auto& s) { s.setLanguage("EN"); }, false, "General", "language", "EN"},
        {"ck driver version 7", [](auto& s) { s.setCkDriverVersion(7); }, false, "General", "ckdriverVersion", "1"},
        {"ck driver version 0", [](auto& s) { s.setCkDriverVersion(0); }, false, "General", "ckdriverVersion", "0"},
        {"equipment type empty", [](auto& s) { s.setEquipmentType(""); }, false, "General", "equipmenttype", "Basic"},
        {"first start false", [](auto& s) { s.setFirstStart(false); }, false, "General", "firststart", "false"},
        {"hmd type 1", [](auto& s) { s.setHmdType(1); }, false, "General", "hmdtype", "3"},
        {"hmd type 2", [](auto& s) { s.setHmdType(2); }, false, "General", "hmdtype", "2"},
        {"manual graphic 2", [](auto& s) { s.setManualGraphic(2); }, false, "General", "manualgraphic", "0"},
        {"mic port 0", [](auto& s) { s.setMicPort(0); }, false, "General", "micport", "29712"},
        {"multicast group empty", [](auto& s) { s.setMulticastGroup(""); }, false, "General", "multicastgroup",
         "224.0.1.9"},
        {"multicast port -5", [](auto& s) { s.setMulticastPort(-5); }, false, "General", "multicastport", "29876"},
        {"server empty", [](auto& s) { s.setServerIp(""); }, false, "General", "serverIp",
         SettingManager::kDefaultServerIp},
        {"compare server empty", [](auto& s) { s.setCompareServer(""); }, false, "General", "compareServer",
         SettingManager::kDefaultCompareServer},
        {"web site empty", [](auto& s) { s.setWebSite(""); }, false, "General", "webSite",
         SettingManager::kDefaultWebSite},
        {"mode 2", [](auto& s) { s.setMode(2); }, false, "General", "mode", "0"},
        {"mode 1", [](auto& s) { s.setMode(1); }, false, "General", "mode", "1"},
        {"listen port kept", [](auto& s) { s.setListenPort(40000); }, false, "General", "listenport", "40000"},
        {"log level kept", [](auto& s) { s.setLogLevel(-3); }, false, "General", "loglevel", "-3"},
    };
    // All cases share one folder and several write the same key, so each is checked right after
    // its own call, before the next overwrites it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        c.set(settings);
        EXPECT_EQ(raw(c.pluginFile ? pluginIni() : deskIni(), c.section, c.key), std::string(c.written));
    }
}

TEST_F(SettingsTest, ValuesReadBackThroughTheirGetters) {
    settings.setEyeWidth(0);
    EXPECT_EQ(settings.getEyeWidth(), 1920);
    settings.setFov(201);
    // This 95 comes from the file, where setFov put it in place of 201; without a stored value the
    // getter would give 1.
    EXPECT_EQ(settings.getFov(), 95);
    settings.setBitrate(999999);
    EXPECT_EQ(settings.getBitrate(), 40000000);
    settings.setCodeGop(36);
    EXPECT_EQ(settings.getCodeGop(), 36);
    settings.setFirstStart(false);
    EXPECT_FALSE(settings.getFirstStart());
    settings.setLanguage("EN");
    EXPECT_EQ(settings.getLanguage(), "EN");
    settings.setHmd("");
    EXPECT_EQ(settings.getHmd(), "arda3");
    settings.setServerIp("http://127.0.0.1:8080");
    EXPECT_EQ(settings.getServerIp(), "http://127.0.0.1:8080");
}

// One setter call writes two keys. The height gets the corrected width, so 0 gives 1920 for both.
TEST_F(SettingsTest, EyeWidthAlsoWritesTheSameEyeHeight) {
    for (const auto& [given, expected] : std::vector<std::pair<int, const char*>>{{0, "1920"}, {2560, "2560"}}) {
        settings.setEyeWidth(given);
        EXPECT_EQ(raw(pluginIni(), "session", "eyeHeight"), std::string(expected));
    }
}

TEST_F(SettingsTest, FirstWriteCreatesDeskFileWithGeneralSection) {
    settings.setMode(1);
    // The whole file is compared: a setter writes its own key and does not fill in defaults for
    // the others.
    EXPECT_EQ(dir.read("beamdesk.ini"), "[General]\nmode=1\n");
}

TEST_F(SettingsTest, HandWrittenMixedCaseKeysAreReadAndRewrittenInPlace) {
    dir.write("beamdesk.ini", "[general]\nLANGUAGE=EN\nLogLevel=2\nFirstStart=false\n");
    // Section and key names are found whatever their letter case: the getter's language key
    // matches LANGUAGE under [general].
    EXPECT_EQ(settings.getLanguage(), "EN");
    EXPECT_EQ(settings.getLogLevel(), 2);
    EXPECT_FALSE(settings.getFirstStart());

    ::mkdir(dir.file("driver").c_str(), 0755);
    ::mkdir(dir.file("driver/bin").c_str(), 0755);
    ::mkdir(dir.file("driver/bin/win64").c_str(), 0755);
    dir.write("driver/bin/win64/HLXPlugin.ini", "[Session]\nEyeWidth=2560\n");
    EXPECT_EQ(settings.getEyeWidth(), 2560);

    // Existing keys keep their spelling and place and only the value changes. eyeHeight was not in
    // the file, so it is added at the end of the existing [Session] section, in the setter's own
    // spelling.
    settings.setEyeWidth(1280);
    settings.setLanguage("JP");
    EXPECT_EQ(dir.read("driver/bin/win64/HLXPlugin.ini"), "[Session]\nEyeWidth=1280\neyeHeight=1280\n");
    EXPECT_EQ(dir.read("beamdesk.ini"), "[general]\nLANGUAGE=JP\nLogLevel=2\nFirstStart=false\n");
}

TEST_F(SettingsTest, RewriteKeepsKeysOfOtherPrograms) {
    ::mkdir(dir.file("driver").c_str(), 0755);
    ::mkdir(dir.file("driver/bin").c_str(), 0755);
    ::mkdir(dir.file("driver/bin/win64").c_str(), 0755);
    dir.write("driver/bin/win64/HLXPlugin.ini",
              "[codec]\ngop=30\nbitrate=20000000\n\n[rtp]\nportL=5000\nportR=5002\n\n[session]\nlogLevel=1\n");
    settings.setBitrate(30000000);
    settings.setFps(90);
    // The file has no LUMO section yet, so this call also has to add one without disturbing the
    // rest.
    settings.setMicWork(1);
    EXPECT_EQ(raw(pluginIni(), "codec", "gop"), "30");
    EXPECT_EQ(raw(pluginIni(), "rtp", "portL"), "5000");
    EXPECT_EQ(raw(pluginIni(), "rtp", "portR"), "5002");
    EXPECT_EQ(raw(pluginIni(), "session", "logLevel"), "1");
    EXPECT_EQ(settings.getBitrate(), 30000000);
    EXPECT_EQ(settings.getFps(), 90);
    EXPECT_EQ(settings.getMicWork(), 1);
}

TEST_F(SettingsTest, StoredTextConvertsLikeTheFrameworkDoes) {
    struct Case {
        const char* stored;
        int asInt;
        bool asBool;
    };
    // Follows QString and QVariant: a number must fill the whole text, so "12abc" gives 0 and not
    // 12, and a bool is false only for empty text, "0" or "false", so "abc" counts as true. An
    // empty value is not a missing one: the port becomes 0 here, where a missing key would give
    // 29875.
    const Case cases[] = {
        {"abc", 0, true},    {"12abc", 0, true}, {"", 0, false},     {"0", 0, false},
        {"false", 0, false}, {"true", 0, true},  {" 42 ", 42, true}, {"-7", -7, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // The same text is stored under both keys, so one file serves the int and the bool check.
        dir.write("beamdesk.ini", std::string("[General]\nlistenport=") + c.stored + "\nfirststart=" + c.stored + "\n");
        EXPECT_EQ(settings.getListenPort(), c.asInt);
        EXPECT_EQ(settings.getFirstStart(), c.asBool);
    }
}

TEST_F(SettingsTest, UnreadableFileGivesDefaultsAndIsNotReplaced) {
    ::mkdir(dir.file("beamdesk.ini").c_str(), 0755);  // a folder where the file should be
    EXPECT_EQ(settings.getLanguage(), "CN");
    EXPECT_EQ(settings.getListenPort(), 29875);
    // The write cannot succeed, but it must return quietly and leave the folder in place of the
    // file.
    settings.setMode(1);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(deskIni())).isDir());
}

// All four settings live in HLXPlugin.ini, and saving one key rewrites the file. Without a lock
// around reading, changing and saving, one thread could put back an old copy and lose another's
// key.
TEST_F(SettingsTest, WritesFromSeveralThreadsLoseNoKey) {
    constexpr int kRounds = 40;
    std::vector<std::thread> writers;
    // Each key has just one writer, so its last value is known whatever the order between threads,
    // and all the values used are within the accepted ranges, so none is replaced.
    writers.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) settings.setFps(60 + i);
    });
    writers.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) settings.setBitrate(2000000 + i);
    });
    writers.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) settings.setAudioDelayTime(i);
    });
    writers.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) settings.setControllerType(i % 3);
    });
    for (auto& t : writers) t.join();
    // The last round has i = 39, which gives 99 here, 2000039 for the bitrate, 39 for the delay
    // and 39 % 3 = 0 for the controller type.
    EXPECT_EQ(settings.getFps(), 60 + kRounds - 1);
    EXPECT_EQ(settings.getBitrate(), 2000000 + kRounds - 1);
    EXPECT_EQ(settings.getAudioDelayTime(), kRounds - 1);
    EXPECT_EQ(settings.getControllerType(), (kRounds - 1) % 3);
}

// A rewrite replaces the file; it must not widen (or narrow) who may read it.
TEST_F(SettingsTest, WritesKeepTheFilePermissions) {
    // Each write runs twice: the first creates the file, the second replaces it after its
    // permissions were narrowed. One entry for each of the two files.
    for (const auto& [path, write] : std::vector<std::pair<std::string, std::function<void()>>>{
             {deskIni(), [&] { settings.setLanguage("EN"); }}, {pluginIni(), [&] { settings.setFov(101); }}}) {
        SCOPED_TRACE(path);
        write();  // creates the file
        const auto privateMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        ASSERT_TRUE(QFile::setPermissions(QString::fromStdString(path), privateMode));
        write();
        // Qt reports the rights of the current user beside those of the owner. The test owns the
        // file, so the User flags come on top of the two that were set.
        EXPECT_EQ(QFile::permissions(QString::fromStdString(path)),
                  privateMode | QFileDevice::ReadUser | QFileDevice::WriteUser);
    }
    EXPECT_EQ(settings.getLanguage(), "EN");
    EXPECT_EQ(settings.getFov(), 101);
}

}  // namespace

// Spaces around the address and all slashes at its end are removed on reading, also when there are
// two. A single slash leaves nothing, and then the default is returned.
TEST_F(SettingsTest, WebSiteIsReadWithoutATrailingSlash) {
    const struct {
        const char* stored;
        const char* read;
    } cases[] = {{"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
                 {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
                 {" https://site.test// ", "https://site.test"},
                 {"/", SettingManager::kDefaultWebSite}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Stored through IniFile and not through setWebSite, so that only the getter's clean-up is
        // tested.
        plat::IniFile file(deskIni());
        // The result is ignored because in the first round there is no file yet; save() then
        // creates it.
        file.load();
        file.set_string("General", "webSite", c.stored);
        ASSERT_TRUE(file.save());
        EXPECT_EQ(settings.getWebSite().toStdString(), c.read);
    }
}
