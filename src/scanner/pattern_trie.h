// A multi-pattern matcher over bytes with leftmost-longest semantics, the one
// the mention finder needs and no packaged library gives in this form:
//
//  - matches are found left to right and never overlap: after a match the
//    search goes on at its end;
//  - of all matches, the one that starts leftmost is taken, and of those
//    starting there the longest;
//  - among patterns with the same bytes, the lowest pattern number wins;
//  - ASCII letters compare case-insensitively (other bytes exactly), so the
//    patterns and texts are usually lower-cased beforehand anyway.
//
// Built as a byte trie with contiguous, sorted child lists (the root's
// children in a direct table); a search walks the trie from each start byte,
// so its cost per byte is bounded by the longest pattern and in practice is
// one or two steps. Building is a radix sort of the patterns that lays the
// nodes out as it goes: no allocation per node, no copy of the patterns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qwl::scanner {

class PatternTrie {
public:
    struct Match {
        std::size_t begin;    // byte offsets into the searched text
        std::size_t end;
        std::size_t pattern;  // index into the patterns given to the constructor
    };

    // Empty patterns are left out: they never match.
    explicit PatternTrie(const std::vector<std::string>& patterns);

    // True when no pattern can match.
    bool empty() const { return nodes_.size() <= 1; }

    // The leftmost-longest match in `text` that begins at or after byte
    // `from`; none when there is no further match.
    std::optional<Match> next(std::string_view text, std::size_t from) const;

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    struct Node {
        std::uint32_t first_child = 0;  // children are nodes [first_child, first_child + child_count)
        std::uint32_t child_count = 0;
        std::uint32_t pattern = kNone;  // lowest pattern number ending here
    };

    std::uint32_t child(std::uint32_t node, unsigned char byte) const;

    std::vector<Node> nodes_;                // nodes_[0] is the root
    std::vector<unsigned char> edge_byte_;   // the byte leading into each node
    std::uint32_t root_child_[256];          // kNone when no pattern starts with the byte
};

}  // namespace qwl::scanner
