// See parallel.h.
#include "util/parallel.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace qwl {

void parallel_for(std::size_t n, const std::function<void(std::size_t)>& fn, std::size_t max_workers) {
    if (n == 0) return;
    // hardware_concurrency() may report 0, so the clamp makes that 1. With n = 3, 16 cores and
    // max_workers = 8 the result is min(3, 8) = 3.
    const std::size_t workers = std::min<std::size_t>(
        n, std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, std::max<std::size_t>(max_workers, 1)));
    if (workers == 1) {
        for (std::size_t i = 0; i < n; ++i) fn(i);
        return;
    }
    // Shared by all workers: each fetch-and-increment hands an index to exactly one thread.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < n; i = next++) fn(i);
    };
    std::vector<std::thread> pool;
    pool.reserve(workers - 1);
    for (std::size_t t = 1; t < workers; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
}

}  // namespace qwl
