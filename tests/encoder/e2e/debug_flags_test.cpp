// The forced-IDR count the debug keys set: taken one picture at a time, never below zero.
#include <gtest/gtest.h>

#include "DebugFlags.h"

namespace framecast {
namespace {

TEST(InsertIdrCount, TakesOnlyWhileAboveZero) {
    struct Case {
        int32_t start;
        bool taken;
        int32_t after;
    };
    for (const Case c : {Case{4, true, 3}, Case{1, true, 0}, Case{0, false, 0}, Case{-3, false, -3}}) {
        Debug().gInsertIdr = c.start;
        EXPECT_EQ(Debug().TakeInsertIdr(), c.taken) << c.start;
        EXPECT_EQ(Debug().gInsertIdr.load(), c.after) << c.start;
    }
    Debug().ClearAll();
}

}  // namespace
}  // namespace framecast
