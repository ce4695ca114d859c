#pragma once
// Tests that need a file system of their own (a full disk, a read-only SteamVR folder) run
// again in a child process with a private mount namespace (and network: the program
// announces itself), so nothing they mount is seen outside it:
//
//     TEST(FullDisk, Something) {
//         RUN_IN_PRIVATE_MOUNTS();
//         ... mounts and checks ...
//     }
//
// Outside, the macro runs the test's own binary with only this test through `unshare -m -n`
// and reports its outcome (a skip when namespaces cannot be made here); inside, it returns
// and the body runs.
#include <gtest/gtest.h>

#include <string>

namespace privatemounts {

struct Outcome {
    bool passed = false;
    bool skipped = false;
    std::string report;  // why it was skipped, or the child's output
};

// True in the child that runs the test's body.
bool inside();
Outcome runCurrentTestInside();

// Mounts a tmpfs of `kilobytes` on `folder`, empty (what was in the folder is hidden).
bool mountTmpfs(const std::string& folder, int kilobytes, std::string* why);
// Fills the file system of `folder` with a file until it takes no more bytes; gives the file.
std::string fillUp(const std::string& folder);
// Makes `folder` a read-only view of itself.
bool makeReadOnly(const std::string& folder, std::string* why);

}  // namespace privatemounts

#define RUN_IN_PRIVATE_MOUNTS()                                                    \
    do {                                                                           \
        if (!privatemounts::inside()) {                                            \
            const privatemounts::Outcome outcome = privatemounts::runCurrentTestInside(); \
            if (outcome.skipped) GTEST_SKIP() << outcome.report;                   \
            if (!outcome.passed) ADD_FAILURE() << outcome.report;                  \
            return;                                                                \
        }                                                                          \
    } while (0)
