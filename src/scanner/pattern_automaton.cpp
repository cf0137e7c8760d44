// The leftmost-longest pattern automaton. See pattern_automaton.h.
#include "scanner/pattern_automaton.h"

#include <algorithm>
#include <cassert>

namespace qwl::scanner {
namespace {

inline unsigned char fold(unsigned char b) { return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + 32) : b; }

}  // namespace

PatternAutomaton::PatternAutomaton(const std::vector<std::string>& patterns)
    : PatternAutomaton(patterns, std::vector<std::uint32_t>(patterns.size(), 0)) {}

PatternAutomaton::PatternAutomaton(const std::vector<std::string>& patterns, const std::vector<std::uint32_t>& groups) {
    assert(groups.size() == patterns.size());
    group_count_ = 1;
    for (std::uint32_t g : groups) group_count_ = std::max<std::size_t>(group_count_, std::size_t{g} + 1);
    build(patterns, groups);
    link();
}

void PatternAutomaton::build(const std::vector<std::string>& patterns, const std::vector<std::uint32_t>& groups) {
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
    // The byte of pattern p at `depth` counted from its end, or -1 where p
    // ends there: the trie holds the patterns backwards.
    auto key = [&](std::uint32_t p, std::size_t depth) -> int {
        const std::size_t len = offset[p + 1] - offset[p];
        return depth < len ? bytes[offset[p + 1] - 1 - depth] : -1;
    };

    // What ends at each node, gathered as the nodes are made: per group the
    // lowest pattern number. Patterns reach a node in ascending number (the
    // sorts below are stable), so the first of a group is its lowest.
    struct NodeEnd {
        std::uint32_t node;
        End end;
    };
    std::vector<NodeEnd> found;
    auto ends_at = [&](std::uint32_t node, std::uint32_t p, std::size_t first_of_node) {
        for (std::size_t k = first_of_node; k < found.size(); ++k)
            if (found[k].end.group == groups[p]) return;
        found.push_back({node, {groups[p], p}});
    };

    // Depth by depth, each node's patterns are split by their next byte (a
    // radix sort that builds the trie as it goes): every node's children come
    // out contiguous and in byte order, and no pattern is compared whole.
    struct Task {
        std::uint32_t node;
        std::size_t lo, hi, depth;  // order[lo, hi) share the node's path of `depth` bytes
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
            std::uint32_t depth = static_cast<std::uint32_t>(t.depth);
            for (int b; (b = key(p, depth)) >= 0;) {
                const auto id = static_cast<std::uint32_t>(nodes_.size());
                nodes_[node].first_child = id;
                nodes_[node].child_count = 1;
                nodes_.emplace_back();
                nodes_.back().depth = ++depth;
                edge_byte_.push_back(static_cast<unsigned char>(b));
                node = id;
            }
            ends_at(node, p, found.size());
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
        const std::size_t first_of_node = found.size();
        for (; r < t.hi && key(order[r], t.depth) < 0; ++r) ends_at(t.node, order[r], first_of_node);
        const auto first = static_cast<std::uint32_t>(nodes_.size());
        while (r < t.hi) {
            const int b = key(order[r], t.depth);
            const std::size_t s = r;
            while (r < t.hi && key(order[r], t.depth) == b) ++r;
            const auto id = static_cast<std::uint32_t>(nodes_.size());
            nodes_.emplace_back();
            nodes_.back().depth = static_cast<std::uint32_t>(t.depth + 1);
            edge_byte_.push_back(static_cast<unsigned char>(b));
            stack.push_back({id, s, r, t.depth + 1});
        }
        nodes_[t.node].first_child = first;
        nodes_[t.node].child_count = static_cast<std::uint32_t>(nodes_.size()) - first;
    }
    const Node& root = nodes_[0];
    for (std::uint32_t k = root.first_child; k < root.first_child + root.child_count; ++k)
        root_child_[edge_byte_[k]] = k;

    // Each node's ends as one run of `ends_`, in node order.
    std::stable_sort(found.begin(), found.end(), [](const NodeEnd& a, const NodeEnd& b) { return a.node < b.node; });
    ends_.reserve(found.size());
    for (const NodeEnd& f : found) {
        Node& n = nodes_[f.node];
        if (n.ends_begin == n.ends_end) n.ends_begin = n.ends_end = static_cast<std::uint32_t>(ends_.size());
        ends_.push_back(f.end);
        ++n.ends_end;
    }
}

// Failure and output links, breadth first so that every node's failure
// target (which is shallower) is linked before the node itself.
void PatternAutomaton::link() {
    std::vector<std::uint32_t> queue;
    queue.reserve(nodes_.size());
    const Node& root = nodes_[0];
    for (std::uint32_t k = root.first_child; k < root.first_child + root.child_count; ++k) {
        nodes_[k].fail = 0;
        queue.push_back(k);
    }
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::uint32_t u = queue[head];
        Node& n = nodes_[u];
        n.out = n.ends_begin != n.ends_end ? u : nodes_[n.fail].out;
        for (std::uint32_t v = n.first_child; v < n.first_child + n.child_count; ++v) {
            const unsigned char b = edge_byte_[v];
            std::uint32_t f = nodes_[u].fail;
            std::uint32_t target = child(f, b);
            while (target == kNone && f != 0) {
                f = nodes_[f].fail;
                target = child(f, b);
            }
            nodes_[v].fail = target == kNone ? 0 : target;
            queue.push_back(v);
        }
    }
}

std::uint32_t PatternAutomaton::child(std::uint32_t node, unsigned char byte) const {
    if (node == 0) return root_child_[byte];
    const Node& n = nodes_[node];
    const unsigned char* bytes = edge_byte_.data() + n.first_child;
    if (n.child_count > 8) {
        const unsigned char* at = std::lower_bound(bytes, bytes + n.child_count, byte);
        return at != bytes + n.child_count && *at == byte ? n.first_child + static_cast<std::uint32_t>(at - bytes)
                                                          : kNone;
    }
    for (std::uint32_t k = 0; k < n.child_count; ++k) {
        if (bytes[k] == byte) return n.first_child + k;
        if (bytes[k] > byte) break;
    }
    return kNone;
}

std::vector<std::vector<PatternAutomaton::Match>> PatternAutomaton::matches_by_group(std::string_view text) const {
    const std::size_t groups = group_count_;
    // Per group, the longest pattern starting at each byte where one does,
    // gathered from the last byte to the first (so by descending start).
    std::vector<std::vector<Match>> starts(groups);
    if (empty() || text.empty()) return starts;
    std::vector<std::size_t> stamp(groups > 1 ? groups : 0, text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::uint32_t s = 0;
    for (std::size_t i = text.size(); i-- > 0;) {
        const unsigned char b = fold(p[i]);
        for (;;) {
            const std::uint32_t c = child(s, b);
            if (c != kNone) {
                s = c;
                break;
            }
            if (s == 0) break;
            s = nodes_[s].fail;
        }
        std::uint32_t t = nodes_[s].out;
        if (t == kNone) continue;
        if (groups == 1) {
            starts[0].push_back({i, i + nodes_[t].depth, ends_[nodes_[t].ends_begin].pattern});
            continue;
        }
        // Longest first along the output links: a group's first is its longest.
        std::size_t seen = 0;
        for (; t != kNone && seen < groups; t = nodes_[nodes_[t].fail].out) {
            const Node& n = nodes_[t];
            for (std::uint32_t k = n.ends_begin; k < n.ends_end; ++k) {
                const End& e = ends_[k];
                if (stamp[e.group] == i) continue;
                stamp[e.group] = i;
                ++seen;
                starts[e.group].push_back({i, i + n.depth, e.pattern});
            }
        }
    }
    // Leftmost-longest, never overlapping: take the first start at or after
    // the end of the last match taken.
    std::vector<std::vector<Match>> out(groups);
    for (std::size_t g = 0; g < groups; ++g) {
        std::size_t pos = 0;
        for (auto it = starts[g].rbegin(); it != starts[g].rend(); ++it) {
            if (it->begin < pos) continue;
            out[g].push_back(*it);
            pos = it->end;
        }
    }
    return out;
}

std::vector<PatternAutomaton::Match> PatternAutomaton::matches(std::string_view text) const {
    return std::move(matches_by_group(text)[0]);
}

}  // namespace qwl::scanner
