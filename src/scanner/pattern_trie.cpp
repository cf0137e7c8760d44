// The leftmost-longest byte trie. See pattern_trie.h.
#include "scanner/pattern_trie.h"

#include <algorithm>

namespace qwl::scanner {
namespace {

inline unsigned char fold(unsigned char b) { return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + 32) : b; }

}  // namespace

PatternTrie::PatternTrie(const std::vector<std::string>& patterns) {
    std::fill(std::begin(root_child_), std::end(root_child_), kNone);
    nodes_.emplace_back();
    edge_byte_.push_back(0);

    // The folded patterns side by side in one buffer, so that the build reads
    // them with one indirection and no pointer chasing.
    std::vector<std::uint32_t> order;
    std::vector<std::size_t> offset(patterns.size() + 1, 0);
    std::string buf;
    std::size_t total = 0;
    for (const auto& p : patterns) total += p.size();
    buf.reserve(total);
    order.reserve(patterns.size());
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        offset[i] = buf.size();
        for (char ch : patterns[i]) buf.push_back(static_cast<char>(fold(static_cast<unsigned char>(ch))));
        if (!patterns[i].empty()) order.push_back(static_cast<std::uint32_t>(i));
    }
    offset[patterns.size()] = buf.size();
    nodes_.reserve(buf.size() + 1);  // at most one node per pattern byte
    edge_byte_.reserve(buf.size() + 1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(buf.data());
    // The byte of pattern p at `depth`, or -1 where p ends there.
    auto key = [&](std::uint32_t p, std::size_t depth) -> int {
        std::size_t at = offset[p] + depth;
        return at < offset[p + 1] ? bytes[at] : -1;
    };

    // Depth by depth, each node's patterns are split by their next byte (a
    // radix sort that builds the trie as it goes): every node's children come
    // out contiguous and in byte order, and no pattern is compared whole.
    struct Task {
        std::uint32_t node;
        std::size_t lo, hi, depth;  // order[lo, hi) share the node's prefix of `depth` bytes
    };
    std::vector<Task> stack{{0, 0, order.size(), 0}};
    std::vector<std::uint32_t> scratch(order.size());
    while (!stack.empty()) {
        Task t = stack.back();
        stack.pop_back();
        if (t.hi - t.lo == 1) {
            // One pattern left: the rest of it is a chain of single children
            // (most nodes of a trie of names), laid out in one go.
            const std::uint32_t p = order[t.lo];
            std::uint32_t node = t.node;
            for (std::size_t at = offset[p] + t.depth; at < offset[p + 1]; ++at) {
                const auto id = static_cast<std::uint32_t>(nodes_.size());
                nodes_[node].first_child = id;
                nodes_[node].child_count = 1;
                nodes_.emplace_back();
                edge_byte_.push_back(bytes[at]);
                node = id;
            }
            nodes_[node].pattern = p;
            continue;
        }
        std::uint32_t* range = order.data() + t.lo;
        const std::size_t k = t.hi - t.lo;
        if (k <= 24) {
            for (std::size_t a = 1; a < k; ++a) {  // insertion sort on the byte
                const std::uint32_t p = range[a];
                const int kp = key(p, t.depth);
                std::size_t b = a;
                for (; b > 0 && key(range[b - 1], t.depth) > kp; --b) range[b] = range[b - 1];
                range[b] = p;
            }
        } else {
            std::size_t count[258] = {};
            for (std::size_t a = 0; a < k; ++a) ++count[static_cast<std::size_t>(key(range[a], t.depth) + 2)];
            for (std::size_t v = 1; v < 258; ++v) count[v] += count[v - 1];
            for (std::size_t a = 0; a < k; ++a)
                scratch[count[static_cast<std::size_t>(key(range[a], t.depth) + 1)]++] = range[a];
            std::copy(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(k), range);
        }
        std::size_t r = t.lo;
        // Patterns that end here: the lowest number wins among equal texts.
        for (; r < t.hi && key(order[r], t.depth) < 0; ++r)
            nodes_[t.node].pattern = std::min(nodes_[t.node].pattern, order[r]);
        const auto first = static_cast<std::uint32_t>(nodes_.size());
        while (r < t.hi) {
            const int b = key(order[r], t.depth);
            const std::size_t s = r;
            while (r < t.hi && key(order[r], t.depth) == b) ++r;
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
