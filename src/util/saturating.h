// Counts that must never wrap: sums of positions and lengths over a whole
// book, built from values a stored file or a writer's text decides.
#pragma once

#include <cstdint>

namespace qwl {

// a + b, or the largest value where the sum would not fit.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace qwl
