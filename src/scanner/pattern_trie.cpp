// The leftmost-longest byte trie. See pattern_trie.h.
#include "scanner/pattern_trie.h"

#include <algorithm>
#include <numeric>

namespace qwl::scanner {
namespace {

inline unsigned char fold(unsigned char b) { return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + 32) : b; }

}  // namespace

PatternTrie::PatternTrie(const std::vector<std::string>& patterns) {
    std::fill(std::begin(root_child_), std::end(root_child_), kNone);
    nodes_.emplace_back();
    edge_byte_.push_back(0);

    std::vector<std::string> folded;
    folded.reserve(patterns.size());
    std::vector<std::uint32_t> order;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        std::string f = patterns[i];
        for (char& ch : f) ch = static_cast<char>(fold(static_cast<unsigned char>(ch)));
        folded.push_back(std::move(f));
        if (!folded.back().empty()) order.push_back(static_cast<std::uint32_t>(i));
    }
    // Sorted by bytes, then by number: equal patterns sit together with the
    // lowest number first, a prefix before its extensions, and every node's
    // children come out contiguous and in byte order.
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        int c = folded[a].compare(folded[b]);
        return c != 0 ? c < 0 : a < b;
    });

    struct Task {
        std::uint32_t node;
        std::size_t lo, hi, depth;  // order[lo, hi) share the node's prefix of `depth` bytes
    };
    std::vector<Task> stack{{0, 0, order.size(), 0}};
    while (!stack.empty()) {
        Task t = stack.back();
        stack.pop_back();
        std::size_t lo = t.lo;
        while (lo < t.hi && folded[order[lo]].size() == t.depth) {
            if (nodes_[t.node].pattern == kNone) nodes_[t.node].pattern = order[lo];
            ++lo;
        }
        const auto first = static_cast<std::uint32_t>(nodes_.size());
        std::size_t r = lo;
        while (r < t.hi) {
            const char b = folded[order[r]][t.depth];
            std::size_t s = r;
            while (r < t.hi && folded[order[r]][t.depth] == b) ++r;
            const auto id = static_cast<std::uint32_t>(nodes_.size());
            nodes_.emplace_back();
            edge_byte_.push_back(static_cast<unsigned char>(b));
            stack.push_back({id, s, r, t.depth + 1});
        }
        nodes_[t.node].first_child = first;
        nodes_[t.node].child_count = static_cast<std::uint32_t>(nodes_.size()) - first;
    }
    const Node& root = nodes_[0];
    for (std::uint32_t k = root.first_child; k < root.first_child + root.child_count; ++k)
        root_child_[edge_byte_[k]] = k;
}

std::uint32_t PatternTrie::child(std::uint32_t node, unsigned char byte) const {
    const Node& n = nodes_[node];
    const unsigned char* bytes = edge_byte_.data() + n.first_child;
    for (std::uint32_t k = 0; k < n.child_count; ++k) {
        if (bytes[k] == byte) return n.first_child + k;
        if (bytes[k] > byte) break;
    }
    return kNone;
}

std::optional<PatternTrie::Match> PatternTrie::next(std::string_view text, std::size_t from) const {
    if (empty()) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t start = from; start < n; ++start) {
        std::uint32_t node = root_child_[fold(p[start])];
        if (node == kNone) continue;
        std::uint32_t best = kNone;
        std::size_t best_end = 0;
        std::size_t q = start + 1;
        while (true) {
            if (nodes_[node].pattern != kNone) {
                best = nodes_[node].pattern;
                best_end = q;
            }
            if (q >= n) break;
            node = child(node, fold(p[q]));
            if (node == kNone) break;
            ++q;
        }
        if (best != kNone) return Match{start, best_end, best};
    }
    return std::nullopt;
}

}  // namespace qwl::scanner
