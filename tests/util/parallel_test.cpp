/*
 * Runs the parallel loop and its result-collecting form and compares them with what a sequential
 * loop would give: one call per index, results in index order, and the error of the lowest failing
 * index even when a higher one fails earlier. Callbacks may run at the same time, so whatever they
 * write to is atomic or guarded by a mutex.
 */
#include "util/parallel.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qwl {
namespace {

TEST(ParallelFor, CallsEveryIndexExactlyOnce) {
    for (std::size_t n : {0u, 1u, 7u, 1000u}) {
        // Sized at construction because atomics can be neither copied nor moved; with n = 0 it is
        // empty and no call may happen.
        std::vector<std::atomic<int>> calls(n);
        parallel_for(n, [&](std::size_t i) { ++calls[i]; });
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(calls[i].load(), 1) << "n " << n << " index " << i;
    }
}

TEST(ParallelFor, UsesNoMoreThreadsThanAllowed) {
    for (std::size_t max_workers : {1u, 2u}) {
        std::mutex lock;
        std::set<std::thread::id> seen;
        parallel_for(
            200,
            [&](std::size_t) {
                // Sleeping before taking the lock lets the waits overlap, so other workers get a
                // chance to take indices and show up in the set.
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                std::lock_guard<std::mutex> hold(lock);
                seen.insert(std::this_thread::get_id());
            },
            max_workers);
        EXPECT_LE(seen.size(), max_workers);
        // A limit of one means the calling thread does the work itself; a single helper thread
        // would satisfy the size check but fail here.
        if (max_workers == 1) {
            EXPECT_EQ(seen, std::set<std::thread::id>{std::this_thread::get_id()});
        }
    }
}

TEST(ParallelMap, KeepsIndexOrderAndAnswersTheLowestFailure) {
    auto squares = parallel_map<std::string>(50, [](std::size_t i) -> Result<std::string> {
        return std::to_string(i * i);
    });
    ASSERT_TRUE(squares.ok());
    ASSERT_EQ(squares.value().size(), 50u);
    for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(squares.value()[i], std::to_string(i * i));

    // Index 40 may well fail first in time; a loop would have stopped at 7.
    auto failed = parallel_map<int>(50, [](std::size_t i) -> Result<int> {
        if (i == 7) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return err("seven");
        }
        if (i == 40) return err("forty");
        return static_cast<int>(i);
    });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "seven");
}

}  // namespace
}  // namespace qwl
