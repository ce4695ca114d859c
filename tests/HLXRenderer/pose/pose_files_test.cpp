// The file feeder, the pose output files and the mouse feeder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "plat/input/mouse_keyboard.h"
#include "plat/log_capture.h"
#include "pose/HLXPoseReceiver.h"
#include "pose/MouseFeeder.h"
#include "pose/PoseFileFeeder.h"
#include "pose/PoseFileWriter.h"
#include "process.h"
#include "temp_dir.h"

namespace {

// Lines whose position x is the line number.
std::string NumberedLines(int count) {
    std::string text;
    // Seven fields parted by tabs: position x, y, z, then orientation w, x, y, z.
    for (int i = 1; i <= count; ++i) text += std::to_string(i) + "\t1.6\t0\t1\t0\t0\t0\n";
    return text;
}

// Gives the line number behind each of the calls, read back from position x, or 0 for an invalid
// pose. Lines count from 1, so 0 cannot be mistaken for a line.
std::vector<int> Walk(HLX::PoseFileFeeder& feeder, int calls) {
    std::vector<int> lines;
    for (int i = 0; i < calls; ++i) {
        const PoseRecord pose = feeder.Next(1);
        lines.push_back(pose.valid ? static_cast<int>(pose.position[0]) : 0);
    }
    return lines;
}

TEST(PoseFileFeederTest, ReadsOneLineAsPositionThenOrientation) {
    testsupport::TempDir dir;
    dir.write("poses.txt", "0.1\t1.6\t-0.2\t1\t0\t0\t0\n");
    HLX::PoseFileFeeder feeder(dir.file("poses.txt"), HLX::PoseFileFeeder::kUnity);
    ASSERT_TRUE(feeder.IsOpen());
    const PoseRecord pose = feeder.Next(777);
    EXPECT_EQ(pose.valid, 1);
    EXPECT_FLOAT_EQ(pose.position[0], 0.1f);
    EXPECT_FLOAT_EQ(pose.position[1], 1.6f);
    EXPECT_FLOAT_EQ(pose.position[2], -0.2f);
    // The file puts w first, at the fourth field, while the record keeps it last, at index 3.
    EXPECT_EQ(pose.orientation[3], 1.0f);
    EXPECT_EQ(pose.orientation[0], 0.0f);
    // The timestamp is the argument of Next, not something read from the file.
    EXPECT_EQ(pose.timestamp, 777u);
    EXPECT_EQ(pose.poseTime, 0u);
}

TEST(PoseFileFeederTest, PaceFollowsTheHostKind) {
    struct Row {
        uint32_t host;
        std::vector<int> lines;
    };
    const Row rows[] = {
        {HLX::PoseFileFeeder::kUnity, {1, 2, 3, 4, 5, 6, 1, 2}},
        {HLX::PoseFileFeeder::kVrDriver, {1, 3, 5, 1, 3, 5, 1, 3}},
        {HLX::PoseFileFeeder::kUnreal, {1, 3, 3, 5, 5, 1, 1, 3}},
    };
    testsupport::TempDir dir;
    dir.write("poses.txt", NumberedLines(6));
    for (const Row& row : rows) {
        SCOPED_TRACE("host kind " + std::to_string(row.host));
        HLX::PoseFileFeeder feeder(dir.file("poses.txt"), row.host);
        EXPECT_EQ(Walk(feeder, 8), row.lines);
    }
}

TEST(PoseFileFeederTest, SkipsBadLinesAndSurvivesFilesWithoutPoses) {
    testsupport::TempDir dir;
    // Five lines, of which only the first and last are poses. Between them stand plain text, an
    // empty line and a line one number short.
    dir.write("mixed.txt", "1\t0\t0\t1\t0\t0\t0\nnot a pose\n\n2\t0\t0\t1\t0\t0\n3\t0\t0\t1\t0\t0\t0\n");
    dir.write("empty.txt", "");
    dir.write("bad.txt", "x\ny\nz\n");
    plat::LogCapture log;
    HLX::PoseFileFeeder mixed(dir.file("mixed.txt"), HLX::PoseFileFeeder::kUnity);
    EXPECT_EQ(Walk(mixed, 4), (std::vector<int>{1, 3, 1, 3}));  // "2" has only six numbers
    // Four calls go through the file twice and pass several bad lines, yet the message is expected
    // just once, so a looping file does not flood the log.
    EXPECT_EQ(log.count("filemode:skipping poseinput line"), 1u);

    // These files open but hold no pose. Next must give up and return an invalid record instead of
    // wrapping around forever in search of a good line.
    for (const char* name : {"empty.txt", "bad.txt"}) {
        SCOPED_TRACE(name);
        HLX::PoseFileFeeder feeder(dir.file(name), HLX::PoseFileFeeder::kUnity);
        ASSERT_TRUE(feeder.IsOpen());
        EXPECT_EQ(Walk(feeder, 3), (std::vector<int>{0, 0, 0}));
    }
    HLX::PoseFileFeeder missing(dir.file("missing.txt"), HLX::PoseFileFeeder::kUnity);
    EXPECT_FALSE(missing.IsOpen());
    // Next may be called even when the file did not open; it then returns an invalid pose.
    EXPECT_EQ(missing.Next(1).valid, 0);
}

TEST(PoseFileWriterTest, LineFormats) {
    PoseRecord pose{};
    pose.position[0] = 0.1f;
    pose.position[1] = 1.6f;
    pose.position[2] = -0.2f;
    pose.orientation[3] = 1.0f;
    pose.orientation[0] = 1.0f / 3.0f;
    pose.timestamp = 123456789;
    char line[256];
    std::size_t n = HLX::FormatPoseLine(pose, line, sizeof line);
    // Same field order as the input file, w first, with the timestamp added at the end. Floats get
    // at most seven significant digits, so 1/3 prints as 0.3333333 and 0.1f as plain 0.1.
    EXPECT_EQ(std::string(line, n), "0.1\t1.6\t-0.2\t1\t0.3333333\t0\t0\t123456789\n");

    ControllerPose c = HLX::AbsentControllerPose();
    // An absent controller's position is the largest float, so it is replaced here by a value that
    // is easy to read in the expected line.
    c.position[0] = c.position[1] = c.position[2] = 0.5f;
    // The pose is filled in as 32-bit words, which pins the formatter to the byte layout of the
    // struct as well as to its output. Copying with memcpy both ways avoids aliasing trouble.
    uint32_t words[40];
    std::memcpy(words, &c, sizeof words);
    words[13] = 7;
    // Each of these 16 floats is a quarter of its word index, from 14 / 4 = 3.5 to 29 / 4 = 7.25,
    // so a swapped or skipped word shows in the text. They print as four pairs and then one group
    // of eight.
    for (int w = 14; w <= 29; ++w) {
        const float f = static_cast<float>(w) / 4.0f;
        std::memcpy(&words[w], &f, 4);
    }
    words[30] = 9;
    // Words 32 and 33 form one 64-bit number, low word first: 1 * 4294967296 + 5 = 4294967301, the
    // last field of the line.
    words[32] = 5;
    words[33] = 1;
    std::memcpy(&c, words, sizeof words);
    char text[512];
    n = HLX::FormatControllerLine(c, text, sizeof text);
    EXPECT_EQ(std::string(text, n),
              "1\t0\t0\t0\t0.5\t0.5\t0.5\t7\t3.5,3.75\t4,4.25\t4.5,4.75\t5,5.25\t"
              "5.5,5.75,6,6.25,6.5,6.75,7,7.25\t9\t4294967301\n");
}

TEST(PoseFileWriterTest, ReceiverRecordsPosesAndControllers) {
    testsupport::TempDir dir;
    dir.write("in.txt", "0.1\t1.6\t-0.2\t1\t0\t0\t0\n");
    PluginSettings settings{};
    settings.poseFeederMode = HLX::HLXPoseReceiver::kModeFile;
    settings.posePort = testsupport::free_udp_port();
    std::strcpy(settings.inputFile, dir.file("in.txt").c_str());
    std::strcpy(settings.outputFile, dir.file("out.txt").c_str());
    std::strcpy(settings.controllerOutputFile, dir.file("controllers.txt").c_str());
    plat::LogCapture log;
    {
        // The inner scope destroys the receiver before the output files are read, so that they are
        // complete by then. The function passed last supplies the time: its 42'000 appears in the
        // file as 42, a thousandth of it.
        HLX::HLXPoseReceiver receiver(HLX::PoseFileFeeder::kVrDriver, &settings, {}, [] { return int64_t{42'000}; });
        EXPECT_TRUE(log.contains("filemode:opening poseinput file"));
        EXPECT_TRUE(log.contains("filemode:writing into poseoutputfilewriter"));
        EXPECT_TRUE(log.contains("filemode:writing into Controllerposeoutputfilewriter"));
        PoseRecord pose{};
        receiver.GetPose(&pose);
        EXPECT_EQ(pose.valid, 1);
        // No controller data has arrived, so what gets recorded is the absent pose.
        ControllerPose controller{};
        receiver.GetControllerPose(&controller, 0);
    }
    // The VR runtime's driver asks once for both eyes: its line is written twice.
    EXPECT_EQ(dir.read("out.txt"), "0.1\t1.6\t-0.2\t1\t0\t0\t0\t42\n0.1\t1.6\t-0.2\t1\t0\t0\t0\t42\n");
    const std::string controllers = dir.read("controllers.txt");
    // rfind with position 0 tests for a prefix. The line starts with the identity orientation, w
    // first, then the largest float as position x.
    EXPECT_EQ(controllers.rfind("1\t0\t0\t0\t3.402823e+38\t", 0), 0u) << controllers;

    settings.poseFeederMode = HLX::HLXPoseReceiver::kModeFile;
    std::strcpy(settings.inputFile, dir.file("none.txt").c_str());
    settings.outputFile[0] = '\0';
    // Drops the messages of the first receiver, so the check below can only be met by the second
    // one.
    log.clear();
    HLX::HLXPoseReceiver receiver(0, &settings);
    EXPECT_TRUE(log.contains("filemode:unable to open poseinput file"));
    PoseRecord pose{};
    // Set to 1 beforehand, so that the 0 below proves GetPose wrote to the record and did not just
    // leave it alone.
    pose.valid = 1;
    receiver.GetPose(&pose);
    EXPECT_EQ(pose.valid, 0);
}

// Stands in for the real mouse as long as it lives, by installing itself as the provider and
// removing itself at the end. The provider is global, so only one may exist at a time. Tests
// declare it before the feeder, so it is destroyed after it.
class FakeMouse : public plat::input::MouseKeyboardProvider {
public:
    FakeMouse() { plat::input::set_mouse_keyboard_provider(this); }
    ~FakeMouse() override { plat::input::set_mouse_keyboard_provider(nullptr); }
    plat::input::CursorPosition cursor_position() override { return cursor; }
    bool is_down(plat::input::Control control) override { return control == held; }

    plat::input::CursorPosition cursor{};
    // -1 equals none of the controls the tests use, so nothing is held at first. Only one control
    // can be held at a time.
    plat::input::Control held = static_cast<plat::input::Control>(-1);
};

TEST(MouseFeederTest, RightButtonTurnsTheHead) {
    FakeMouse mouse;
    HLX::MouseFeeder feeder;
    feeder.Next(1);
    mouse.held = plat::input::Control::RightButton;
    mouse.cursor = {90, 0};
    // 90 pixels to the right are 90 degrees about the y axis. The quaternion holds the half angle,
    // so y = sin 45 and w = cos 45, both sqrt(0.5).
    const PoseRecord pose = feeder.Next(2);
    EXPECT_FLOAT_EQ(feeder.Yaw(), std::numbers::pi_v<float> / 2);
    EXPECT_NEAR(pose.orientation[1], std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(pose.orientation[3], std::sqrt(0.5f), 1e-6);
    EXPECT_EQ(pose.valid, 1);
    EXPECT_EQ(pose.timestamp, 2u);

    mouse.cursor = {90, -1000};  // far up: pitch stops at straight up
    // x is still 90, so the yaw keeps its value and only the pitch moves.
    feeder.Next(3);
    EXPECT_FLOAT_EQ(feeder.Pitch(), std::numbers::pi_v<float> / 2);
}

TEST(MouseFeederTest, ButtonsMoveAndEscapeResets) {
    FakeMouse mouse;
    HLX::MouseFeeder feeder;
    mouse.held = plat::input::Control::LeftButton;
    // No earlier call to Next is needed, because a new feeder measures from (0, 0). 50 pixels make
    // 1 unit, or 0.02 per pixel.
    mouse.cursor = {0, 50};  // forward 1 unit (facing +z with yaw 0)
    PoseRecord pose = feeder.Next(1);
    EXPECT_NEAR(pose.position[2], -1.0f, 1e-6);  // positions go out negated
    mouse.cursor = {25, 50};                     // right 0.5
    // Only the change since the last call counts: 25 pixels in x give 25 * 0.02 = 0.5, and the
    // unchanged y adds no forward movement.
    pose = feeder.Next(1);
    EXPECT_NEAR(pose.position[0], -0.5f, 1e-6);

    mouse.held = plat::input::Control::MiddleButton;
    // The middle button turns vertical mouse movement into height: 10 pixels * 0.02 = 0.2, again
    // negated on output.
    mouse.cursor = {25, 60};
    pose = feeder.Next(1);
    EXPECT_NEAR(pose.position[1], -0.2f, 1e-6);

    mouse.held = plat::input::Control::RightButton;
    // 115 - 25 = 90 pixels, a quarter turn, so there is a yaw for Escape to leave in place.
    mouse.cursor = {115, 60};
    feeder.Next(1);
    mouse.held = plat::input::Control::EscapeKey;
    // While Escape is held the position returns to the origin and the orientation sent is the
    // identity, though Yaw still reports the quarter turn.
    pose = feeder.Next(1);
    EXPECT_EQ(pose.position[0], 0.0f);
    EXPECT_EQ(pose.position[1], 0.0f);
    EXPECT_EQ(pose.orientation[1], 0.0f);
    EXPECT_EQ(pose.orientation[3], 1.0f);
    EXPECT_FLOAT_EQ(feeder.Yaw(), std::numbers::pi_v<float> / 2);  // the look angles stay
}

// Relies on FakeMouse having removed itself in earlier tests. The pose is still marked valid:
// without mouse input the head rests at the origin, looking straight ahead.
TEST(MouseFeederTest, NoProviderMeansAStillPose) {
    HLX::MouseFeeder feeder;
    const PoseRecord pose = feeder.Next(5);
    EXPECT_EQ(pose.valid, 1);
    EXPECT_EQ(pose.orientation[3], 1.0f);
    EXPECT_EQ(pose.position[0], 0.0f);
}

}  // namespace
