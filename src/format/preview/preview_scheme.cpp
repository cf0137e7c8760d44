// Page paths of the `qwl` scheme. See preview_scheme.h.
#include "format/preview/preview_scheme.h"

#include <cstdint>

namespace qwl::format {

// Cuts the fixed prefix and suffix off a path and folds the digits between them into a number,
// giving nullopt at the first mismatch.
std::optional<std::uint64_t> preview_page_index(std::string_view path) {
    static constexpr std::string_view kPrefix = "/preview/page/";
    static constexpr std::string_view kSuffix = ".svg";
    // The length test comes first, because the subtractions below would wrap on a shorter path.
    if (path.size() < kPrefix.size() + kSuffix.size() || path.substr(0, kPrefix.size()) != kPrefix ||
        path.substr(path.size() - kSuffix.size()) != kSuffix)
        return std::nullopt;
    std::string_view n = path.substr(kPrefix.size(), path.size() - kPrefix.size() - kSuffix.size());
    if (!n.empty() && n.front() == '+') n.remove_prefix(1);
    if (n.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : n) {
        if (c < '0' || c > '9') return std::nullopt;
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so v * 10 + d cannot wrap.
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

}  // namespace qwl::format
