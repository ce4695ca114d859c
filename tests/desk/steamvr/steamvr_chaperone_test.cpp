// The play-area rewrite before SteamVR starts.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include "fake_steamvr.h"
#include "plat/system/process_list.h"
#include "services/DriverManager.h"

namespace {

// Holds what a trip through the play-area model would lose: unknown keys, numbers with more digits
// than a float keeps, and universe "7", which has no play_area. Neither id is 2019, so the rewrite
// has to add its own universe.
const char* kOtherUniverses = R"({
    "jsonid" : "chaperone_info",
    "future_key" : {"kept": [1, 2]},
    "universes" : [
        {
            "collision_bounds" : [[[0.1, 0, -1.25], [0.1, 2.43, -1.25], [1.3, 2.43, -1.25], [1.3, 0, -1.25]]],
            "play_area" : [2.4, 1.8],
            "seated" : {"translation" : [0.01, 0.5, -0.3], "yaw" : 3.0999999046325684},
            "standing" : {"translation" : [-0.0043700486421585083, 0.17830051481723785, -0.11954362690448761],
                          "yaw" : -0.14438295364379883, "note" : "kept"},
            "time" : "Tue May 14 09:12:03 2024",
            "universeID" : "1558011787598",
            "unknown" : true
        },
        { "collision_bounds" : [], "universeID" : "7" }
    ],
    "version" : 5
})";

// A missing or unparsable file gives an empty object, so the checks on its keys fail instead of
// crashing.
QJsonObject readChaperone(const FakeSteamVR& steamvr) {
    return QJsonDocument::fromJson(steamvr.read(steamvr.chaperoneFile())).object();
}

// An empty object means that no universe has the id 2019; the start tests rely on this.
QJsonObject streamingUniverse(const QJsonObject& document) {
    for (const QJsonValue& universe : document.value("universes").toArray())
        if (universe.toObject().value("universeID").toString() == "2019") return universe.toObject();
    return {};
}

// Must match the walls set by the rewrite number for number and in the same order. The coordinates
// are exact in binary, so passing through floats does not disturb the comparison.
QJsonArray defaultWalls() {
    return QJsonDocument::fromJson(R"([
        [[-0.5, 0, -0.5], [-0.5, 2.5, 0.5], [0.5, 2.5, 0.5], [0.5, 0, 0.5]],
        [[-0.5, 0, 0.5], [0.5, 2.5, 0.5], [0.5, 2.5, -0.5], [-0.5, 0, 0.5]],
        [[0.5, 0, 0.5], [-0.5, 2.5, -0.5], [-0.5, 2.5, 0.5], [0.5, 0, -0.5]],
        [[0.5, 0, -0.5], [0.5, 2.5, -0.5], [-0.5, 2.5, -0.5], [-0.5, 0, -0.5]]])")
        .array();
}

// Collects the warnings of the rewrite.
class WarningCapture {
public:
    // Start a capture just before the call under test: it clears the shared list, and warnings
    // from earlier steps are then not counted.
    WarningCapture() {
        previous_ = qInstallMessageHandler(&WarningCapture::handle);
        warnings().clear();
    }
    ~WarningCapture() { qInstallMessageHandler(previous_); }
    static QStringList& warnings() {
        static QStringList list;
        return list;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg) warnings() << text;
    }
    QtMessageHandler previous_;
};

TEST(PlayAreaRewrite, AddsTheStreamingUniverseAndKeepsEverythingElse) {
    FakeSteamVR steamvr;
    steamvr.write(steamvr.chaperoneFile(), kOtherUniverses);
    const QJsonObject before = QJsonDocument::fromJson(kOtherUniverses).object();

    resetChaperone();

    const QJsonObject after = readChaperone(steamvr);
    const QJsonArray universes = after.value("universes").toArray();
    // Two universes were there and one is added at the end, which is why the streaming universe is
    // read from index 2 below.
    ASSERT_EQ(universes.size(), 3);
    // Whole values are compared, so a dropped "note", a rounded yaw or a lost "unknown" would all
    // show.
    EXPECT_EQ(universes.at(0), before.value("universes").toArray().at(0));
    EXPECT_EQ(universes.at(1), before.value("universes").toArray().at(1));
    EXPECT_EQ(after.value("future_key"), before.value("future_key"));
    EXPECT_EQ(after.value("version").toInt(), 5);

    const QJsonObject streaming = universes.at(2).toObject();
    EXPECT_EQ(streaming.value("universeID").toString(), "2019");
    EXPECT_EQ(streaming.value("collision_bounds").toArray(), defaultWalls());
    EXPECT_EQ(streaming.value("play_area").toArray(), (QJsonArray{1.0, 1.0}));
    EXPECT_EQ(streaming.value("standing").toObject(), (QJsonObject{{"translation", QJsonArray{0, 0, 0}}, {"yaw", 0}}));
    // A newly added universe gets a standing pose only.
    EXPECT_FALSE(streaming.contains("seated"));
    // Day and month names must be English whatever the locale of the machine, as in "Tue May 14
    // 09:12:03 2024". The day of the month may have one digit or two.
    const QRegularExpression englishTime(
        R"(^(Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{1,2} \d\d:\d\d:\d\d \d{4}$)");
    EXPECT_TRUE(englishTime.match(streaming.value("time").toString()).hasMatch())
        << streaming.value("time").toString().toStdString();
}

TEST(PlayAreaRewrite, ExistingStreamingUniverseGoesBackToTheOrigin) {
    FakeSteamVR steamvr;
    steamvr.write(steamvr.chaperoneFile(), R"({"jsonid":"chaperone_info","version":5,"universes":[
        {"collision_bounds":[[[9,9,9],[9,9,9],[9,9,9],[9,9,9]]],"play_area":[3,4],
         "standing":{"translation":[1,0,2],"yaw":0.3},
         "time":"Wed Jan 3 08:00:00 2024","universeID":"2019","lighthouse":{"x":1}}]})");

    resetChaperone();

    const QJsonObject streaming = streamingUniverse(readChaperone(steamvr));
    EXPECT_EQ(streaming.value("standing").toObject(), (QJsonObject{{"translation", QJsonArray{0, 0, 0}}, {"yaw", 0}}));
    EXPECT_FALSE(streaming.contains("seated"));
    EXPECT_EQ(streaming.value("collision_bounds").toArray(), defaultWalls());
    EXPECT_EQ(streaming.value("play_area").toArray(), (QJsonArray{1.0, 1.0}));
    // The time of an existing universe is kept, not renewed, and so is the unmodelled "lighthouse"
    // key below.
    EXPECT_EQ(streaming.value("time").toString(), "Wed Jan 3 08:00:00 2024");
    EXPECT_EQ(streaming.value("lighthouse").toObject(), (QJsonObject{{"x", 1}}));
    // Still one universe: the existing entry was updated in place and no second 2019 was added.
    EXPECT_EQ(readChaperone(steamvr).value("universes").toArray().size(), 1);
}

TEST(PlayAreaRewrite, MissingFileIsCreatedAndDamagedFileIsLeftAlone) {
    FakeSteamVR steamvr;
    // No chaperone file has been written at this point, so the call has to create one with the
    // streaming universe alone.
    resetChaperone();
    const QJsonObject created = readChaperone(steamvr);
    EXPECT_EQ(created.value("jsonid").toString(), "chaperone_info");
    EXPECT_EQ(created.value("universes").toArray().size(), 1);

    // Cut off in the middle of a list, so it cannot be parsed. Replacing it with a fresh document
    // would destroy whatever could still be recovered by hand.
    const QByteArray damaged = "{\"universes\": [ {\"collision_bounds\": [";
    steamvr.write(steamvr.chaperoneFile(), damaged);
    WarningCapture capture;
    resetChaperone();
    EXPECT_EQ(steamvr.read(steamvr.chaperoneFile()), damaged);
    ASSERT_FALSE(WarningCapture::warnings().isEmpty());
    EXPECT_TRUE(WarningCapture::warnings().first().contains("Unable to open json document"));
}

// Rewriting these would drop the user's play areas: they stay byte for byte, with a warning.
TEST(PlayAreaRewrite, FilesThatCannotBeRewrittenWholeAreLeftAlone) {
    // In the last two cases it is the streaming universe itself that cannot be read, and that
    // blocks the whole rewrite. An incomplete universe with another id does not, as "7" in
    // kOtherUniverses shows.
    const struct {
        const char* name;
        const char* content;
    } cases[] = {
        {"universes not a list", R"({"jsonid":"chaperone_info","universes":{"0":{"universeID":"7"}},"version":5})"},
        {"universes a text", R"({"universes":"none"})"},
        {"unreadable streaming universe", R"({"universes":[{"collision_bounds":[],"play_area":[2,2],"universeID":"7"},)"
                                          R"({"collision_bounds":"broken","play_area":[3,3],"universeID":"2019"}]})"},
        {"streaming universe without its play area",
         R"({"universes":[{"collision_bounds":[],"universeID":"2019","standing":{"translation":[1,0,2],"yaw":0.3}}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSteamVR steamvr;
        steamvr.write(steamvr.chaperoneFile(), c.content);
        WarningCapture capture;
        resetChaperone();
        // Bytes are compared, not parsed values, so even writing the same content back in another
        // layout would fail.
        EXPECT_EQ(steamvr.read(steamvr.chaperoneFile()), QByteArray(c.content));
        EXPECT_FALSE(WarningCapture::warnings().isEmpty());
    }
}

TEST(PlayAreaRewrite, UnwritableFolderIsReported) {
    FakeSteamVR steamvr;
    // Without its folder the file cannot be created. The warning below must match as a whole
    // entry, since contains() on a string list does not search within the texts.
    QDir(steamvr.configDir()).removeRecursively();
    WarningCapture capture;
    resetChaperone();
    EXPECT_TRUE(WarningCapture::warnings().contains("chaperone_file open fail;"));
}

// Catches the steam:// address instead of a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by its slot name, so open() must remain a slot with this name and the
    // class needs Q_OBJECT and the .moc include at the end.
    UrlCatcher() { QDesktopServices::setUrlHandler("steam", this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("steam"); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

TEST(SteamVRStart, RunningSteamVRGetsTheNewPlayAreaButNoStart) {
    FakeSteamVR steamvr;
    UrlCatcher catcher;
    // A process named exactly "vrserver" with a real process id counts as a running SteamVR.
    plat::system::set_process_list_source([] {
        return std::vector<plat::system::ProcessEntry>{{1, "systemd"}, {812, "vrserver"}};
    });
    EXPECT_TRUE(startSteamVR());
    // The fake list is not tied to this test's scope; left in place, it would also answer for
    // later tests.
    plat::system::set_process_list_source({});
    EXPECT_TRUE(catcher.urls.isEmpty());
    // The play area is rewritten even though no start follows.
    EXPECT_FALSE(streamingUniverse(readChaperone(steamvr)).isEmpty());
}

TEST(SteamVRStart, StoppedSteamVRIsStartedThroughItsAddress) {
    FakeSteamVR steamvr;
    UrlCatcher catcher;
    // Three near misses that must not count as running: the right name with process id 0, a longer
    // name, and the name in other letter case.
    plat::system::set_process_list_source([] {
        return std::vector<plat::system::ProcessEntry>{{0, "vrserver"}, {77, "vrserver-helper"}, {78, "VRServer"}};
    });
    EXPECT_TRUE(startSteamVR());
    plat::system::set_process_list_source({});
    // Comparing the whole list also proves that the address was opened only once.
    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl("steam://rungameid/250820")});
    EXPECT_FALSE(streamingUniverse(readChaperone(steamvr)).isEmpty());
}

}  // namespace

#include "steamvr_chaperone_test.moc"
