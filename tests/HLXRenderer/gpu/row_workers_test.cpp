// The row workers: every row is handed out exactly once, bands start on the
// alignment, and a pool is reused frame after frame.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "gpu/RowWorkers.h"

namespace {

struct Coverage {
    std::vector<std::atomic<int>> hits;
    std::atomic<int> misaligned{0};
    uint32_t align = 1;
    explicit Coverage(uint32_t rows) : hits(rows) {}
};

void count_rows(void* context, uint32_t first, uint32_t end) {
    auto* c = static_cast<Coverage*>(context);
    if (first % c->align) c->misaligned.fetch_add(1);
    for (uint32_t r = first; r < end; ++r) c->hits[r].fetch_add(1);
}

}  // namespace

TEST(RowWorkers, EveryRowOnceInAlignedBands) {
    struct Case {
        unsigned threads;
        uint32_t rows, align;
    };
    const Case cases[] = {{1, 10, 1}, {4, 1440, 2}, {4, 7, 2}, {3, 1, 1}, {4, 0, 1}, {2, 1001, 4}, {8, 5, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.rows << " rows, align " << c.align);
        HLX::RowWorkers workers(c.threads);
        for (int frame = 0; frame < 3; ++frame) {
            Coverage coverage(c.rows);
            coverage.align = c.align;
            workers.Run(count_rows, &coverage, c.rows, c.align);
            EXPECT_EQ(coverage.misaligned.load(), 0);
            for (uint32_t r = 0; r < c.rows; ++r) ASSERT_EQ(coverage.hits[r].load(), 1) << "row " << r;
        }
    }
}

// Shared items, mixed with banded runs on the same pool: each item once, one
// at a time, and a thread held up in one item leaves the rest to the others.
TEST(RowWorkers, SharedItemsAreEachTakenOnce) {
    struct Case {
        unsigned threads;
        uint32_t items;
    };
    const Case cases[] = {{1, 5}, {4, 64}, {4, 3}, {3, 1}, {4, 0}, {8, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.items << " items");
        HLX::RowWorkers workers(c.threads);
        for (int frame = 0; frame < 3; ++frame) {
            Coverage coverage(c.items);
            workers.RunShared(
                [](void* context, uint32_t first, uint32_t end) {
                    EXPECT_EQ(end, first + 1);
                    count_rows(context, first, end);
                },
                &coverage, c.items);
            for (uint32_t i = 0; i < c.items; ++i) ASSERT_EQ(coverage.hits[i].load(), 1) << "item " << i;
            Coverage rows(10);
            workers.Run(count_rows, &rows, 10, 1);
            for (uint32_t r = 0; r < 10; ++r) ASSERT_EQ(rows.hits[r].load(), 1) << "row " << r;
        }
    }
}

// Shared passes return once their items are done, without waiting for every
// worker to wake: a worker that wakes late must find nothing of the next
// pass to take with the earlier pass's job. Many short passes, shared and
// banded in turn, each with a context of its own that is gone after it.
TEST(RowWorkers, ALateWorkerNeverRunsAnItemOfTheNextPassWithTheOldJob) {
    struct Pass {
        uint32_t number;
        const std::atomic<uint32_t>* current;
        std::atomic<int> foreign{0};
        std::vector<std::atomic<int>> hits;
        explicit Pass(uint32_t n, const std::atomic<uint32_t>* now, uint32_t items)
            : number(n), current(now), hits(items) {}
    };
    auto take = [](void* context, uint32_t first, uint32_t end) {
        auto* pass = static_cast<Pass*>(context);
        if (pass->current->load() != pass->number) pass->foreign.fetch_add(1);
        for (uint32_t i = first; i < end; ++i) pass->hits[i].fetch_add(1);
    };
    // More workers than the processor has cores, so that some wake long after their pass.
    HLX::RowWorkers workers(std::max(16u, 2 * std::thread::hardware_concurrency()));
    std::atomic<uint32_t> current{0};
    for (uint32_t n = 1; n <= 3000; ++n) {
        const uint32_t items = 2 + n % 7;
        auto pass = std::make_unique<Pass>(n, &current, items);
        current.store(n);
        if (n % 5 == 0)
            workers.Run(take, pass.get(), items, 1);
        else
            workers.RunShared(take, pass.get(), items);
        ASSERT_EQ(pass->foreign.load(), 0) << "pass " << n;
        for (uint32_t i = 0; i < items; ++i) ASSERT_EQ(pass->hits[i].load(), 1) << "pass " << n << " item " << i;
    }
}
