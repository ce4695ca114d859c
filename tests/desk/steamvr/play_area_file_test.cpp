// The play-area model's reader and writer, and the update reply reader.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <optional>
#include <string>

#include "CommonClasses/Tools/lumJsonTool.h"
#include "services/DriverManagerFileContent.h"

namespace {

// Collects the critical reports of the reader.
class ReportCapture {
public:
    // Qt message handlers are plain function pointers that carry no object, so the texts land in a
    // static list. The list outlives each capture, and clearing it here keeps the reports of an
    // earlier case out of the next one.
    ReportCapture() {
        previous_ = qInstallMessageHandler(&ReportCapture::handle);
        reports().clear();
    }
    // Puts back the handler that was active before. Captures must therefore end in the reverse
    // order of their creation, which block scope gives.
    ~ReportCapture() { qInstallMessageHandler(previous_); }
    static QStringList& reports() {
        static QStringList list;
        return list;
    }

private:
    // Other severities are dropped, not passed on to the previous handler, so ordinary log output
    // stays silent while a capture is alive.
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg) reports() << text;
    }
    QtMessageHandler previous_;
};

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a syntax
// error the caller still gets a document, a null one.
QJsonDocument parse(const char* json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document;
}

// Parses the writer's text again, so that checks look at values and do not depend on spacing.
QJsonObject written(const QList<lumBoundaryInfo>& infos) {
    return QJsonDocument::fromJson(lumJsonTool::writeBoundaryInfos(infos).toUtf8()).object();
}

// Four corners of three numbers each, kept as text so that it can be spliced into a universe body.
const char* kWall = "[[-0.5,0,-0.5],[-0.5,2.5,0.5],[0.5,2.5,0.5],[0.5,0,0.5]]";

// The body is the inside of one universe object, without its braces. Unlike parse(), this reports
// no syntax error: a typo in a body gives a null document, so check the text first when a case
// reads as empty.
QJsonDocument universeWith(const QString& body) {
    return QJsonDocument::fromJson(("{\"universes\":[{" + body + "}]}").toUtf8());
}

// The four inputs are a list at the top, a missing key, and a key holding an object or a number.
// None of them may fail the reader; each gives an empty list.
TEST(PlayAreaReader, DocumentsWithoutUniversesReadEmptyAndWriteTheBareDocument) {
    for (const char* json : {"[1,2]", "{}", "{\"universes\":{}}", "{\"universes\":3}"}) {
        EXPECT_TRUE(lumJsonTool::readBoundaryInfos(parse(json)).isEmpty()) << json;
    }
    // Writing no universes still gives a complete document with its id, its version and an empty
    // list, so the "universes" key is present even then.
    const QJsonObject document = written({});
    EXPECT_EQ(document.value("jsonid").toString(), "chaperone_info");
    EXPECT_EQ(document.value("version").toInt(), 5);
    EXPECT_TRUE(document.value("universes").isArray());
    EXPECT_TRUE(document.value("universes").toArray().isEmpty());
}

struct UniverseCase {
    QString body;
    bool kept;
    const char* report;  // the critical report expected, if any
};

// The reader judges each universe alone: one that lacks a usable play area or wall list is left
// out with a critical report. An empty wall list is fine by itself, so in the third case it is the
// single number in play_area that causes the drop.
TEST(PlayAreaReader, BrokenUniversesAreReportedAndDropped) {
    const QString wall = kWall;
    const UniverseCase cases[] = {
        {"\"collision_bounds\":[" + wall + "],\"play_area\":[2,3]", true, nullptr},
        {"\"collision_bounds\":[" + wall + "]", false,
         " \"play_area\" filed isn't exist, Check the chaperone_info.vrchap"},
        {"\"collision_bounds\":[],\"play_area\":[2]", false,
         " \"play_area\" value isn't complete, Check the chaperone_info.vrchap"},
        {"\"play_area\":[2,3]", false, " \"collision_bounds\" filed isn't exist, Check the chaperone_info.vrchap"},
        {"\"collision_bounds\":{},\"play_area\":[2,3]", false,
         " \"collision_bounds\" filed isn't integrated, Check the chaperone_info.vrchap"},
    };
    for (const auto& c : cases) {
        // A fresh capture per case, so the list compared below holds only what this body caused.
        ReportCapture capture;
        const auto infos = lumJsonTool::readBoundaryInfos(universeWith(c.body));
        EXPECT_EQ(infos.size(), c.kept ? 1 : 0) << c.body.toStdString();
        // Comparing the whole list also proves that a broken universe gives exactly one report.
        // The texts are matched literally, spelling included, so a change of wording in the reader
        // has to be made here too.
        if (c.report)
            EXPECT_EQ(ReportCapture::reports(), QStringList{c.report}) << c.body.toStdString();
        else
            EXPECT_TRUE(ReportCapture::reports().isEmpty());
    }
    ReportCapture capture;
    // An entry that is not an object has a message of its own, as there are no keys to look for.
    EXPECT_TRUE(lumJsonTool::readBoundaryInfos(parse("{\"universes\":[7]}")).isEmpty());
    EXPECT_EQ(ReportCapture::reports(), QStringList{" JsonValue isn't a object, Check the chaperone_info.vrchap"});
}

TEST(PlayAreaReader, BadWallsAreDroppedAndTheirUniverseKept) {
    ReportCapture capture;
    // Four walls go in and only the last has enough usable points. The universe must survive the
    // loss of the other three, unlike one whose whole collision_bounds is unusable.
    const auto infos = lumJsonTool::readBoundaryInfos(
        universeWith("\"collision_bounds\":["
                     "[[0,0,0],[1,0,0],[1,1,0]],"                       // three points
                     "[[0,0,0],[1,0],[1,1,0],[0,1,0]],"                 // a point of two numbers
                     "\"wall\","                                        // not an array
                     "[[1,2,3],[4,5,6],[7,8,9],[10,11,12],[13,14,15]]"  // five points: first four kept
                     "],\"play_area\":[1,1]"));
    ASSERT_EQ(infos.size(), 1);
    const auto walls = infos.first().walls();
    // ASSERT stops the test before first() is called on a list that could be empty.
    ASSERT_EQ(walls.size(), 1);
    ASSERT_EQ(walls.first().points().size(), 4);
    // Index 3 is the point [10,11,12]; 13 here would mean that the fifth point had pushed out an
    // earlier one.
    EXPECT_EQ(walls.first().points().at(3).x, 10.0f);
    // Three bad walls give three reports in total. The two checks below look for both wordings
    // without fixing their order.
    EXPECT_EQ(ReportCapture::reports().size(), 3);
    EXPECT_TRUE(ReportCapture::reports().contains(" CoordinatePoint value isn't complete, Sample format: [-0, 0, -0]"));
    EXPECT_TRUE(
        ReportCapture::reports().contains("BoundaryWall value isn't complete, Sample format:\n[\n\t[-0, 0, "
                                          "-0],\n\t[-0, 0, -0],\n\t[-0, 0, 0],\n\t[-0, 0, 0]\n]\n"));
}

// A short translation is filled up, while a missing yaw makes the whole pose invalid. Neither
// costs the universe its place in the list.
TEST(PlayAreaReader, TransformsReadLeniently) {
    ReportCapture capture;
    const auto infos =
        lumJsonTool::readBoundaryInfos(universeWith("\"collision_bounds\":[],\"play_area\":[1,1],"
                                                    "\"standing\":{\"translation\":[1.5,2],\"yaw\":0.25},"
                                                    "\"seated\":{\"translation\":[1,2,3]}"));
    ASSERT_EQ(infos.size(), 1);
    const auto standing = infos.first().standing();
    EXPECT_TRUE(standing.isValid());
    // Only two numbers were given, so z reads as 0 and the pose still counts as valid. The values
    // are exact in binary, which allows plain equality on floats.
    EXPECT_EQ(standing.translation(), (lumBoundaryPoint{1.5f, 2.0f, 0.0f}));
    EXPECT_EQ(standing.yaw(), 0.25f);
    EXPECT_FALSE(infos.first().seated().isValid());
    // The single report belongs to the seated pose; the short translation of the standing pose
    // passes without one.
    EXPECT_EQ(ReportCapture::reports(), QStringList{" \"yaw\" filed isn't exist, Check the format"});
}

TEST(PlayAreaReader, UniverseIdsTimesAndNonNumbers) {
    // An id that is not entirely a number gives 0: "12x" is not read as 12.
    const std::pair<QString, quint64> ids[] = {
        {"\"universeID\":\"2019\"", 2019},
        {"\"universeID\":2019", 0},  // only a text counts
        {"\"universeID\":\"12x\"", 0},
        {"\"universeID\":\"1558011787598\"", 1558011787598ull},  // wider than 32 bits
    };
    for (const auto& [body, id] : ids) {
        // The play area has the two entries that are required, but neither is a number. The
        // universe is kept and the first entry reads as 0; a time that is not a text reads as
        // empty in the same way.
        const auto infos = lumJsonTool::readBoundaryInfos(
            universeWith("\"collision_bounds\":[],\"play_area\":[\"x\",true],\"time\":5," + body));
        ASSERT_EQ(infos.size(), 1);
        EXPECT_EQ(infos.first().universeID, id) << body.toStdString();
        EXPECT_TRUE(infos.first().time().isEmpty());
        EXPECT_EQ(infos.first().playArea[0], 0.0f);
    }
}

TEST(PlayAreaWriter, RoundTripKeepsModelledValuesAndWritesFloatsAsFloats) {
    const auto infos = lumJsonTool::readBoundaryInfos(parse(R"({"universes":[{
        "collision_bounds":[[[0.1,0,0],[1,0,0],[1,1,0],[0,1,0]]],
        "play_area":[2.5,3],
        "seated":{"translation":[1,2,3],"yaw":1},
        "standing":{"translation":[4,5,6],"yaw":2},
        "time":"Mon Jan 1 10:00:00 2024",
        "universeID":"4294967296123",
        "extra":"not modelled"},
        {"collision_bounds":[],"play_area":[1,1]}]})"));
    ASSERT_EQ(infos.size(), 2);
    const QString text = lumJsonTool::writeBoundaryInfos(infos);
    // The model holds 0.1 as a float. Widened to a double for JSON it becomes 0.10000000149011612,
    // so a plain 0.1 here would mean that the value had not gone through the model.
    EXPECT_TRUE(text.contains("0.10000000149011612")) << text.toStdString();
    // Pins the indented layout with four spaces. QJsonObject sorts its keys, which puts "jsonid"
    // before "universes" and "version".
    EXPECT_TRUE(text.startsWith("{\n    \"jsonid\""));

    const QJsonArray universes = QJsonDocument::fromJson(text.toUtf8()).object().value("universes").toArray();
    const QJsonObject first = universes.at(0).toObject();
    // The "extra" key is gone: reading into the model and writing it back loses what the model has
    // no field for.
    EXPECT_EQ(first.keys(), (QStringList{"collision_bounds", "play_area", "seated", "standing", "time", "universeID"}));
    // The id goes out as text and is larger than 4294967295, so cutting it to 32 bits on the way
    // would show here.
    EXPECT_EQ(first.value("universeID").toString(), "4294967296123");
    EXPECT_EQ(first.value("seated").toObject().value("translation").toArray(), (QJsonArray{1, 2, 3}));
    EXPECT_EQ(first.value("standing").toObject().value("yaw").toDouble(), 2.0);
    // This universe had no poses, time or id. Absent poses stay absent instead of turning into
    // zeros, while time and id are written with their defaults.
    const QJsonObject second = universes.at(1).toObject();
    EXPECT_FALSE(second.contains("seated"));
    EXPECT_FALSE(second.contains("standing"));
    EXPECT_EQ(second.value("time").toString(), "");
    EXPECT_EQ(second.value("universeID").toString(), "0");
}

TEST(PlayAreaModel, CopiesAreParentlessAndIndependent) {
    QObject parent;
    // Declared after its parent, so it is destroyed first and detaches itself. A QObject parent
    // deletes the children it still has, which must not happen to an object on the stack.
    lumBoundaryInfo original(&parent);
    original.universeID = 2019;
    lumBoundaryWall wall;
    wall.setPoints({1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {0, 0, 0});
    original.addWall(wall);
    lumBoundaryInfo copy(original);
    EXPECT_EQ(copy.parent(), nullptr);
    // Emptying the copy must leave the original's wall in place, so the two may not share one
    // list.
    copy.clearWalls();
    EXPECT_EQ(original.walls().size(), 1);
    EXPECT_EQ(copy.universeID, 2019u);
}

// A seat pose that does not read is another program's (or a hand edit's): the play-area
// rewrite sets the streaming universe's walls and area, and must not drop such a pose.
TEST(PlayAreaRewriteContent, SeatPosesThatDoNotReadAreKeptAsTheyStand) {
    const struct {
        const char* name;
        const char* pose;
    } cases[] = {
        {"misspelt translation", R"({"transaltion":[0,1,0],"yaw":0.5,"owner":"other"})"},
        {"translation not a list", R"({"translation":"here","yaw":0.5})"},
        {"no yaw", R"({"translation":[1,2,3]})"},
        {"not an object", R"([1,2,3])"},
    };
    for (const auto& c : cases) {
        for (const char* seat : {"seated", "standing"}) {
            SCOPED_TRACE(std::string(c.name) + " in " + seat);
            // The id 2019 makes this the universe that gets rewritten. The two-argument arg()
            // fills both places in one pass, so a percent sign in a pose would not be taken for a
            // placeholder.
            const QString content = QStringLiteral(R"({"universes":[{"collision_bounds":[],"play_area":[3,4],)"
                                                   R"("universeID":"2019","%1":%2}]})")
                                        .arg(QLatin1String(seat), QLatin1String(c.pose));
            const std::optional<QJsonObject> rewritten =
                chaperoneWithStreamingUniverse(content.toUtf8(), QStringLiteral("test"));
            ASSERT_TRUE(rewritten);
            const QJsonArray universes = rewritten->value("universes").toArray();
            ASSERT_EQ(universes.size(), 1);
            const QJsonObject streaming = universes.at(0).toObject();
            // Wrapping the pose in a list lets object and list poses be parsed the same way and
            // compared as one value.
            EXPECT_EQ(streaming.value(QLatin1String(seat)),
                      QJsonDocument::fromJson(QByteArray("[") + c.pose + "]").array().at(0));
            // The area changed from [3,4] to [1,1], which proves that the rewrite took place and
            // did not merely return its input.
            EXPECT_EQ(streaming.value("play_area").toArray(), (QJsonArray{1.0, 1.0}));
        }
    }
}

// A pose that reads goes back to the origin and keeps the keys the program does not model.
TEST(PlayAreaRewriteContent, ReadablePosesGoToTheOriginKeepingOtherKeys) {
    const std::optional<QJsonObject> rewritten =
        chaperoneWithStreamingUniverse(R"({"universes":[{"collision_bounds":[],"play_area":[3,4],"universeID":"2019",)"
                                       R"("seated":{"translation":[1,2,3],"yaw":0.5,"height":1.2}}]})",
                                       QStringLiteral("test"));
    ASSERT_TRUE(rewritten);
    const QJsonObject seated = rewritten->value("universes").toArray().at(0).toObject().value("seated").toObject();
    // Comparing the whole object catches a lost "height" as well as any key added by the rewrite.
    EXPECT_EQ(seated, (QJsonObject{{"translation", QJsonArray{0, 0, 0}}, {"yaw", 0}, {"height", 1.2}}));
}

// An empty version or url means that the getter must give an empty text.
struct ReplyCase {
    const char* json;
    const char* status;
    int errorcode;
    const char* version;
    const char* url;
};

TEST(VersionReply, FieldsTakenAsTheReplyGivesThem) {
    // Missing or mistyped fields fall back to an empty text or 0, and so does a reply that is a
    // list. In the second case the version stays empty although updateinfo carries "8.0"; the
    // fourth, with status "new" and no errorcode, gives both version and url.
    const ReplyCase cases[] = {
        {R"({"status":"ok","errorcode":533})", "ok", 533, "", ""},
        {R"({"status":"ok","errorcode":533,"updateinfo":{"version":"8.0"}})", "ok", 533, "", ""},
        {R"({"status":"ok","errorcode":"x"})", "ok", 0, "", ""},
        {R"({"status":"new","updateinfo":{"version":"8.0.0.1","url":"http://h/s.exe","checkcode":"c"}})", "new", 0,
         "8.0.0.1", "http://h/s.exe"},
        {R"({})", "", 0, "", ""},
        {R"([1])", "", 0, "", ""},
    };
    for (const auto& c : cases) {
        const lumVersionInfo info = lumJsonTool::readVersionInfo(QJsonDocument::fromJson(c.json));
        EXPECT_EQ(info.getStatus(), c.status) << c.json;
        EXPECT_EQ(info.getErrorCode(), c.errorcode) << c.json;
        EXPECT_EQ(info.getVersion(), c.version) << c.json;
        EXPECT_EQ(info.getUrl(), c.url) << c.json;
    }
    // The remaining fields are read even when status, errorcode, version and url are all absent.
    const lumVersionInfo full = lumJsonTool::readVersionInfo(
        QJsonDocument::fromJson(R"({"updateinfo":{"fittings":"f","platform":"p","checkcode":"a","checkcodeB":"b"}})"));
    EXPECT_EQ(full.getFittings(), "f");
    EXPECT_EQ(full.getPlatform(), "p");
    EXPECT_EQ(full.getCheckCode(), "a");
    EXPECT_EQ(full.getCheckCodeB(), "b");
    // Built empty first and then assigned, so this exercises the assignment operator and not the
    // copy constructor.
    lumVersionInfo copy;
    copy = full;
    EXPECT_EQ(copy.getCheckCodeB(), "b");
}

}  // namespace
