// Work spread over the machine's cores for loops whose steps are independent,
// such as decoding every chapter document of a book.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "util/result.h"

namespace qwl {

// Calls `fn(i)` once for every i in [0, n), on up to as many threads as the
// machine has cores (at most `max_workers`), the calling thread among them;
// returns when every call has returned. `fn` must only touch what belongs to
// index i.
void parallel_for(std::size_t n, const std::function<void(std::size_t)>& fn, std::size_t max_workers = 8);

// As parallel_for, each step answering a Result: the values in index order,
// or the failure of the lowest failing index (as a loop stopping at its first
// failure would answer).
template <class T, class F>
Result<std::vector<T>> parallel_map(std::size_t n, F&& fn) {
    std::vector<std::optional<Result<T>>> results(n);
    parallel_for(n, [&](std::size_t i) { results[i].emplace(fn(i)); });
    std::vector<T> out;
    out.reserve(n);
    for (auto& r : results) {
        if (!r->ok()) return std::move(*r).take_error();
        out.push_back(std::move(*r).take());
    }
    return out;
}

}  // namespace qwl
