#include "services/MicbridgeLoader.h"

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>
#include <vector>
#include <string>

#include "micbridge_recorder.h"
#include "plat/dynamic_library.h"
#include "temp_dir.h"

namespace {

// The recorder the loader loaded: the same library, opened once more to read its state.
MicRecorderState* recorderState(plat::DynamicLibrary& library, const std::string& path) {
    // Null means the open or the symbol lookup failed. The state lives inside the library, so the
    // caller keeps its handle open while using the pointer.
    if (!library.open(path)) return nullptr;
    auto stateOf = library.function<MicRecorderState* (*)()>("MicRecorderStateOf");
    return stateOf ? stateOf() : nullptr;
}

// Records messages of every type, not just debug ones, so an unexpected warning also changes the
// line count. Construction empties the shared list, so each capture starts from nothing.
struct DebugCapture {
    DebugCapture() {
        lines().clear();
        previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { lines().push_back(text.toStdString()); });
    }
    ~DebugCapture() { qInstallMessageHandler(previous); }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> captured;
        return captured;
    }
    QtMessageHandler previous;
};

TEST(MicbridgeLoader, HandsTheBridgeAWindowHandleCopyThePortAndTheIniPath) {
    const std::string path = testsupport::bin_dir() + "/MicbridgeRecorder.so";
    plat::DynamicLibrary probe;
    MicRecorderState* state = recorderState(probe, path);
    ASSERT_NE(state, nullptr) << probe.error();
    *state = MicRecorderState{};
    // Set to true because the reset state reports failure; a true from the loader then has to come
    // from the export.
    state->beginResult = true;
    state->endResult = true;

    MicbridgeLoader loader;
    ASSERT_TRUE(loader.load(path));
    int windowObject = 0;
    void* const window = &windowObject;
    const std::string ini = "/opt/beamdesk/driver/bin/win64/HLXPlugin.ini";
    EXPECT_TRUE(loader.begin(window, 29712, ini.c_str()));

    EXPECT_EQ(state->beginCalls, 1);
    EXPECT_EQ(state->windowHandle, window);
    // Only the two addresses are compared. The pointer isn't followed, as the copy may be gone
    // once begin has returned.
    EXPECT_NE(static_cast<const void*>(state->windowPointer), static_cast<const void*>(&window))
        << "the bridge gets the address of the loader's own copy";
    EXPECT_EQ(state->port, 29712);
    EXPECT_EQ(std::string(state->iniPath), ini);

    EXPECT_TRUE(loader.end());
    EXPECT_EQ(state->endCalls, 1);
}

TEST(MicbridgeLoader, GivesTheExportsResults) {
    const std::string path = testsupport::bin_dir() + "/MicbridgeRecorder.so";
    plat::DynamicLibrary probe;
    MicRecorderState* state = recorderState(probe, path);
    ASSERT_NE(state, nullptr) << probe.error();
    *state = MicRecorderState{};  // both exports report failure

    MicbridgeLoader loader;
    ASSERT_TRUE(loader.load(path));
    // False alone could also mean that nothing was loaded; the call counts below show that both
    // exports ran and their own result came back.
    EXPECT_FALSE(loader.begin(nullptr, 1, ""));
    EXPECT_FALSE(loader.end());
    EXPECT_EQ(state->beginCalls, 1);
    EXPECT_EQ(state->endCalls, 1);
}

TEST(MicbridgeLoader, FindsABareNameInTheProgramFolder) {
    // The test program and the stand-in bridge are built into the same folder.
    MicbridgeLoader loader;
    DebugCapture debug;
    EXPECT_TRUE(loader.load("MicbridgeRecorder.so"));
    // A failed load writes a line, so an empty list confirms that the bare name was found without
    // complaint.
    EXPECT_TRUE(DebugCapture::lines().empty());
}

TEST(MicbridgeLoader, MissingLibraryIsOneDebugLineAndNothingIsCalled) {
    testsupport::TempDir dir;
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"bare name not beside the program", "NoSuchMicbridge.so"},
        {"full path to nothing", dir.file("Micbridge.so")},
        {"not a library", dir.file("Micbridge.txt")},
        {"empty name", ""},
    };
    // Of the two paths in the temporary folder only this one gets a file, so one case meets a
    // missing file and the other a file that can't be loaded.
    dir.write("Micbridge.txt", "plain text");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DebugCapture debug;
        {
            // The inner scope destroys the loader before the lines are counted, so a message from
            // its destructor would show up too. The one expected line comes from load; begin and
            // end add none.
            MicbridgeLoader loader;
            EXPECT_FALSE(loader.load(c.path));
            EXPECT_FALSE(loader.begin(nullptr, 29712, "x"));
            EXPECT_FALSE(loader.end());  // what the window's destructor does
        }
        ASSERT_EQ(DebugCapture::lines().size(), 1u);
        EXPECT_EQ(DebugCapture::lines()[0], "mic dll load failed!");
    }
}

// Here load is never called, so this covers a fresh loader rather than one whose load failed.
TEST(MicbridgeLoader, NothingLoadedMeansEndGivesFalse) {
    MicbridgeLoader loader;
    EXPECT_FALSE(loader.end());
    EXPECT_FALSE(loader.begin(nullptr, 29712, "x"));
}

// The library still loads without its end export, and begin works. The gap shows only as a false
// from end, with the end count left at 0.
TEST(MicbridgeLoader, AMissingExportGivesFalseWithoutACall) {
    const std::string path = testsupport::bin_dir() + "/MicbridgeBeginOnly.so";
    plat::DynamicLibrary probe;
    MicRecorderState* state = recorderState(probe, path);
    ASSERT_NE(state, nullptr) << probe.error();
    *state = MicRecorderState{};
    state->beginResult = true;

    MicbridgeLoader loader;
    ASSERT_TRUE(loader.load(path));
    EXPECT_TRUE(loader.begin(nullptr, 5, "y"));
    EXPECT_FALSE(loader.end());
    EXPECT_EQ(state->endCalls, 0);
}

TEST(MicbridgeLoader, TheLibraryStaysLoadedAfterTheLoaderIsGone) {
    const std::string path = testsupport::bin_dir() + "/MicbridgeRecorder.so";
    {
        MicbridgeLoader loader;
        ASSERT_TRUE(loader.load(path));
    }
    plat::DynamicLibrary probe;
    ASSERT_TRUE(probe.open(path));
    // The address is fetched while the handle is open and is not called after the close; it only
    // serves to ask which module is mapped there.
    auto stateOf = probe.function<MicRecorderState* (*)()>("MicRecorderStateOf");
    ASSERT_NE(stateOf, nullptr);
    probe.close();
    // Our handle is gone; the loader's pin must keep the code mapped.
    EXPECT_NE(plat::module_path_of(reinterpret_cast<const void*>(stateOf)).find("MicbridgeRecorder.so"),
              std::string::npos);
}

}  // namespace
