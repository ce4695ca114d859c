// The PC check's data: properties, comparison lists over HTTPS, the compare.json cache.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QDir>

#include "Forms/NoviceWidget/NoviceGuidePages/NewP1/config.h"
#include "desk_test_env.h"
#include "http_server.h"
#include "plat/ini_file.h"
#include "plat/pcinfo/pc_properties.h"
#include "qt_message_capture.h"
#include "temp_dir.h"

namespace pc = plat::pcinfo;

namespace {

const char* const kIntel = "Intel(R) UHD Graphics 630";
const char* const kNvidia = "NVIDIA GeForce GTX 1060 6GB";
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

// Entries are matched as parts of a name. Here kIntel contains "UHD Graphics" (low, level 1),
// kNvidia contains "gtx 1060" apart from case (mid, level 2), and the processor from SetUp
// contains "i7-8700" (mid, level 2).
const std::string kLists = R"({"code":0,"data":{"cpu":{"low":["i3-","Pentium"],"mid":["i7-8700","Ryzen 5"]},)"
                           R"("graphics":{"low":["UHD Graphics"],"mid":["gtx 1060"],"high":["RTX 3080"]}}})";

// A PC of the given adapters and memory, on Windows 10.
class PcCheck : public ::testing::Test {
protected:
    void SetUp() override {
        // The signal wait in fetch and Qt's network classes need an application object, so it
        // comes before anything else.
        desktest::application();
        setAdapters({kIntel, kNvidia});
        pc::set_processor_name_provider([] { return std::string("Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz"); });
        setMemory(16 * kGiB);
        pc::set_os_description_provider(
            [] { return pc::OsDescription{"windows", "10", "Windows 10 Pro", "winnt", "10.0.19045", "x86_64"}; });
    }
    // The providers and the default TLS configuration belong to the whole process. Without this
    // reset, one test's adapters or its added certificate would carry over into the next test.
    void TearDown() override {
        pc::set_graphics_adapter_provider({});
        pc::set_processor_name_provider({});
        pc::set_total_memory_provider({});
        pc::set_os_description_provider({});
        QSslConfiguration::setDefaultConfiguration(defaultTls_);
    }

    static void setAdapters(std::vector<std::string> names) {
        // The lambda holds its own copy of the names, because the provider is still called after
        // this function has returned.
        pc::set_graphics_adapter_provider([names] { return names; });
    }
    static void setMemory(double bytes) {
        pc::set_total_memory_provider([bytes] { return static_cast<uint64_t>(bytes); });
    }
    // Writes the server's base URL into the settings file in this test's own application folder.
    // The tests call it before they create their Config.
    void pointAt(const std::string& base) {
        plat::ini_write_string(dir_.file("beamdesk.ini"), "General", "compareServer", base);
    }
    // Nothing is expected to listen on a port just found free, so the request fails quickly and
    // the test exercises the path without a reply.
    void pointAtClosedPort() { pointAt("https://127.0.0.1:" + std::to_string(testsupport::free_tcp_port())); }
    // Adds the server's own certificate to the process-wide default, which later TLS connections
    // start from. Call it before fetch; TearDown puts back the configuration saved in defaultTls_.
    void trust(const desktest::HttpServer& server) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QString::fromStdString(server.certificatePath()));
        QSslConfiguration::setDefaultConfiguration(tls);
    }
    // Runs the request to its end; false when configUpdate did not come. The 60 s guard a request
    // that never ends; a local TLS exchange takes milliseconds, seconds on a busy machine.
    static bool fetch(Config& config) {
        // The spy must exist before createPool, since a signal sent during that call would
        // otherwise be missed. In that case the count is already 1 and there is no wait; otherwise
        // wait runs the event loop until the signal arrives or the time is up.
        QSignalSpy spy(&config, &Config::configUpdate);
        config.createPool();
        return spy.count() == 1 || spy.wait(60000);
    }
    std::string cache() const { return dir_.read("compare.json"); }

    // The order of these members matters: folder_ is initialised from dir_.path(), so dir_ has to
    // be declared first. defaultTls_ is read when the fixture is constructed, before a test can
    // call trust().
    testsupport::TempDir dir_;
    desktest::AppFolder folder_{dir_.path()};
    QSslConfiguration defaultTls_ = QSslConfiguration::defaultConfiguration();
};

}  // namespace

// Checks both states of one Config. Before the request the adapter names are joined with "|" and
// have level 0; afterwards only the best one remains, kNvidia with level 2 over kIntel with level
// 1.
TEST_F(PcCheck, ListsOverHttpsRateTheBestAdapterAndTheProcessor) {
    desktest::HttpServer server(200, kLists, /*tls=*/true);
    ASSERT_TRUE(server.ready());
    trust(server);
    pointAt(server.base("https"));

    Config config;
    EXPECT_EQ(config.getContent(ConfigGraphics), QString("%1|%2").arg(kIntel, kNvidia));
    EXPECT_EQ(config.getResult(ConfigGraphics), 0);  // not rated before the lists
    ASSERT_TRUE(fetch(config));

    EXPECT_EQ(config.getContent(ConfigGraphics), kNvidia);
    EXPECT_EQ(config.getResult(ConfigGraphics), 2);
    EXPECT_EQ(config.getResult(ConfigCpu), 2);
    EXPECT_EQ(config.getContent(ConfigOs), "Windows 10");
    EXPECT_EQ(config.getResult(ConfigOs), 2);
    EXPECT_EQ(cache(), kLists);  // kept unchanged as the cache

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].value("method").toString(), "GET");
    EXPECT_EQ(requests[0].value("path").toString(), "/info/flow");
}

TEST_F(PcCheck, AnUntrustedCertificateFailsTheRequest) {
    desktest::HttpServer server(200, kLists, /*tls=*/true);
    ASSERT_TRUE(server.ready());
    // The server would answer with good lists, so the missing call to trust() is the one thing
    // that makes this request fail.
    pointAt(server.base("https"));  // its certificate is not trusted here
    desktest::QtMessageCapture log;
    Config config;
    ASSERT_TRUE(fetch(config));
    EXPECT_TRUE(log.contains("onSslErrors"));
    // No lists: the first adapter at level 1, the processor unrated, nothing cached.
    EXPECT_EQ(config.getContent(ConfigGraphics), kIntel);
    // Level 1 is what graphics gets when no lists could be used, while an unrated processor stays
    // at 0. The folder held no compare.json to fall back on.
    EXPECT_EQ(config.getResult(ConfigGraphics), 1);
    EXPECT_EQ(config.getResult(ConfigCpu), 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir_.file("compare.json"))));
}

TEST_F(PcCheck, AFailedRequestUsesTheCachedLists) {
    // Written before the request, so the lists are there when the connection to the closed port
    // fails. The expected levels equal those of a fresh reply with the same lists.
    dir_.write("compare.json", kLists);
    pointAtClosedPort();
    Config config;
    ASSERT_TRUE(fetch(config));
    EXPECT_EQ(config.getContent(ConfigGraphics), kNvidia);
    EXPECT_EQ(config.getResult(ConfigGraphics), 2);
    EXPECT_EQ(config.getResult(ConfigCpu), 2);
    EXPECT_EQ(cache(), kLists);
}

TEST_F(PcCheck, AGoodReplyReplacesALongerCacheWhole) {
    const std::string shortLists =
        R"({"data":{"cpu":{"low":[],"mid":[]},"graphics":{"low":[],"mid":[],"high":["GTX"]}}})";
    // The 4096 trailing spaces make the old file much longer than the new lists. Writing over it
    // without truncating would leave a tail, and the comparison of the whole file would fail.
    dir_.write("compare.json", kLists + std::string(4096, ' '));
    desktest::HttpServer server(200, shortLists, /*tls=*/true);
    ASSERT_TRUE(server.ready());
    trust(server);
    pointAt(server.base("https"));
    Config config;
    ASSERT_TRUE(fetch(config));
    EXPECT_EQ(cache(), shortLists);
    EXPECT_EQ(config.getContent(ConfigGraphics), kNvidia);
    // "GTX" now stands in the high list, so the adapter rated 2 under kLists gets 3. This shows
    // that the levels come from the reply and not from the old cache.
    EXPECT_EQ(config.getResult(ConfigGraphics), 3);
}

TEST_F(PcCheck, AnUnwritableCacheStillGivesTheFreshLists) {
    // A folder cannot be opened for writing as a file, whatever rights the test runs with, so
    // saving the reply fails while the request itself succeeds.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir_.file("compare.json"))));  // a folder in its place
    desktest::HttpServer server(200, kLists, /*tls=*/true);
    ASSERT_TRUE(server.ready());
    trust(server);
    pointAt(server.base("https"));
    desktest::QtMessageCapture log;
    Config config;
    ASSERT_TRUE(fetch(config));
    EXPECT_TRUE(log.contains("compare file open failed!"));
    EXPECT_EQ(config.getContent(ConfigGraphics), kNvidia) << log.messages().join('\n').toStdString();
    EXPECT_EQ(config.getResult(ConfigGraphics), 2);
}

TEST_F(PcCheck, AReplyOverOneMegabyteIsRefusedAndTheCacheKept) {
    dir_.write("compare.json", kLists);
    std::string huge = R"({"data":{"cpu":{"low":[],"mid":[]},"graphics":{"low":[],"mid":[],"high":[")";
    // 1100 * 1024 is 1126400 bytes, above the 1048576 of one megabyte. The text is still
    // well-formed JSON, so its size is the reason for refusal. Had it been used, no adapter would
    // match its single long entry, and level 2 could not result.
    huge += std::string(1100 * 1024, 'x') + R"("]}}})";
    desktest::HttpServer server(200, huge, /*tls=*/true);
    ASSERT_TRUE(server.ready());
    trust(server);
    pointAt(server.base("https"));
    Config config;
    ASSERT_TRUE(fetch(config));
    EXPECT_EQ(cache(), kLists);
    EXPECT_EQ(config.getContent(ConfigGraphics), kNvidia);
    EXPECT_EQ(config.getResult(ConfigGraphics), 2);
}

TEST_F(PcCheck, IncompleteListsKeepWhatReadCleanly) {
    struct Case {
        const char* name;
        const char* body;
        const char* logged;
        int graphicsLevel;
        int cpuLevel;
    };
    // The processor lists are read before the graphics lists, and reading stops at the first
    // missing key. Without "cpu", the graphics entry "GTX 1060" therefore goes unused and the
    // level stays 1. Without the graphics "mid", the processor lists already read still count and
    // give 2. In "cpu without mid", the low entry "i7" would match, yet the level stays 0.
    const Case cases[] = {
        {"no data", R"({"code":1})", "not contain 'data' key", 1, 0},
        {"not json", "<html/>", "not contain 'data' key", 1, 0},
        {"no cpu", R"({"data":{"graphics":{"low":[],"mid":["GTX 1060"],"high":[]}}})", "not contain 'cpu' key", 1, 0},
        {"cpu without mid", R"({"data":{"cpu":{"low":["i7"]},"graphics":{"low":[],"mid":["GTX 1060"],"high":[]}}})",
         "cpu not contain 'mid' key", 1, 0},
        {"graphics without mid", R"({"data":{"cpu":{"low":[],"mid":["i7-8700"]},"graphics":{"low":[],"high":[]}}})",
         "graphics not contain 'mid' key", 1, 2},
        {"no graphics", R"({"data":{"cpu":{"low":["i7-8700"],"mid":[]}}})", "not contain 'graphics' key", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each body is served from the cache, as the closed port rules out a reply.
        dir_.write("compare.json", c.body);
        pointAtClosedPort();
        desktest::QtMessageCapture log;
        Config config;
        ASSERT_TRUE(fetch(config));  // configUpdate comes in every case
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_EQ(config.getResult(ConfigGraphics), c.graphicsLevel);
        EXPECT_EQ(config.getResult(ConfigCpu), c.cpuLevel);
    }
}

TEST_F(PcCheck, ListMatchingIgnoresCaseAndPrefersTheHigherList) {
    dir_.write("compare.json", R"({"data":{"cpu":{"low":["celeron","i7"],"mid":["i7-8700"]},)"
                               R"("graphics":{"low":["geforce"],"mid":["gtx 1060"],"high":["GTX 10"]}}})");
    pointAtClosedPort();
    Config config;
    ASSERT_TRUE(fetch(config));
    // The communication object is a QObject child of config, and by now it holds the lists loaded
    // during fetch. Asking it directly shows its raw codes, which differ from the levels of
    // getResult: a graphics match in the high list is 5 here but level 3 there.
    HttpCommunication* http = config.findChild<HttpCommunication*>();
    ASSERT_NE(http, nullptr);
    struct Case {
        int kind;
        const char* name;
        int code;
    };
    // Kind 1 looks in the graphics lists and kind 2 in the processor lists; kind 3 matches
    // nothing. "GT 730" contains "geforce" but neither "gtx 1060" nor "GTX 10", so it gets the low
    // code 3. The i7-8700 is in both processor lists and gets the low code 1.
    const Case cases[] = {
        {1, "NVIDIA GeForce GTX 1060", 5},  // high wins over mid and low
        {1, "NVIDIA GEFORCE GT 730", 3},
        {1, "Intel(R) UHD Graphics 630", 0},
        {2, "Intel(R) Core(TM) i7-8700 CPU", 1},  // low is looked at first for processors
        {2, "AMD Ryzen 7", 0},
        {3, "anything", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(http->getLevel(c.kind, c.name), c.code);
    }
}

TEST_F(PcCheck, AnEmptyListTextMatchesEveryName) {
    dir_.write("compare.json", R"({"data":{"cpu":{"low":[""],"mid":[]},"graphics":{"low":[],"mid":[],"high":[""]}}})");
    pointAtClosedPort();
    Config config;
    ASSERT_TRUE(fetch(config));
    // The matching entry is in the low processor list, hence 1, and in the high graphics list,
    // hence 3 for both adapters.
    EXPECT_EQ(config.getResult(ConfigCpu), 1);
    EXPECT_EQ(config.getResult(ConfigGraphics), 3);
    EXPECT_EQ(config.getContent(ConfigGraphics), kNvidia);  // the later of equals
}

TEST_F(PcCheck, TheLaterOfTwoEqualAdaptersIsShown) {
    // "RTX 3080" is part of both NVIDIA names, so both reach level 3 and the second is shown. The
    // last adapter matches no entry, which shows that a later place alone does not win.
    setAdapters({"NVIDIA GeForce RTX 3080", "NVIDIA GeForce RTX 3080 Ti", "Microsoft Basic Render Driver"});
    dir_.write("compare.json", kLists);
    pointAtClosedPort();
    Config config;
    ASSERT_TRUE(fetch(config));
    EXPECT_EQ(config.getContent(ConfigGraphics), "NVIDIA GeForce RTX 3080 Ti");
    EXPECT_EQ(config.getResult(ConfigGraphics), 3);
}

TEST_F(PcCheck, NoAdapterRatesAnEmptyNameAtLevelOne) {
    setAdapters({});
    dir_.write("compare.json", kLists);
    pointAtClosedPort();
    Config config;
    // Joining no names gives an empty text even before the request.
    EXPECT_EQ(config.getContent(ConfigGraphics), "");
    ASSERT_TRUE(fetch(config));
    EXPECT_EQ(config.getContent(ConfigGraphics), "");
    EXPECT_EQ(config.getResult(ConfigGraphics), 1);
}

TEST_F(PcCheck, MemoryInWholeGigabytesWithHalvesRoundedUp) {
    struct Case {
        double gib;
        const char* text;
        int level;
    };
    // Halves go up, not to the even number: 8.5 becomes 9. The levels fit the rounded size, with 7
    // giving 1, 8 giving 2 and 9 giving 3, so 7.49 and 7.5 fall on different sides.
    const Case cases[] = {
        {7.6, "8GB", 2},  {15.9, "16GB", 3}, {4.0, "4GB", 1}, {7.5, "8GB", 2},
        {7.49, "7GB", 1}, {8.5, "9GB", 3},   {0.0, "0GB", 1}, {1024.0, "1024GB", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gib);
        setMemory(c.gib * kGiB);
        // Built after setMemory in each round, and rated without a request because memory does not
        // depend on the lists.
        Config config;
        EXPECT_EQ(config.getContent(ConfigMemory), c.text);
        EXPECT_EQ(config.getResult(ConfigMemory), c.level);
    }
}

TEST_F(PcCheck, OperatingSystemTextAndLevel) {
    struct Case {
        pc::OsDescription os;
        const char* text;
        int level;
    };
    // The text is made from the first two fields, the name and the version; the long description
    // "Debian GNU/Linux 12 (bookworm)" is not shown. A higher number alone does not raise the
    // level: Debian 12 gets 2 while Windows 11 gets 3.
    const Case cases[] = {
        {{"windows", "10", "", "winnt", "", "x86_64"}, "Windows 10", 2},
        {{"windows", "11", "", "winnt", "", "x86_64"}, "Windows 11", 3},
        {{"debian", "12", "Debian GNU/Linux 12 (bookworm)", "linux", "6.1.0", "x86_64"}, "debian 12", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Captures a copy, since the provider stays set until TearDown, when the local cases no
        // longer exist.
        pc::set_os_description_provider([os = c.os] { return os; });
        Config config;
        EXPECT_EQ(config.getContent(ConfigOs), c.text);
        EXPECT_EQ(config.getResult(ConfigOs), c.level);
    }
}
