// A multi-pattern matcher over bytes with leftmost-longest semantics, the one
// the mention finder needs and no packaged library gives in this form:
//
//  - matches are found left to right and never overlap: after a match the
//    search goes on at its end, and a shorter pattern inside it, or starting
//    later within it, is not tried again;
//  - of all matches, the one that starts leftmost is taken, and of those
//    starting there the longest;
//  - among patterns with the same bytes, the lowest pattern number wins;
//  - ASCII letters compare case-insensitively (other bytes exactly), so the
//    patterns and texts are usually lower-cased beforehand anyway.
//
// Patterns can be put into groups, each matched on its own as if the others
// were not there ("Ann" and "Ann Smith" in two groups both match in "Ann
// Smith"), yet all of them in the same single pass over the text.
//
// How it stays linear in the text: the automaton is an Aho-Corasick automaton
// (a trie with failure links) over the patterns written backwards, run over
// the text from its last byte to its first. At each byte its state is the
// longest suffix of the reversed text read so far that begins some reversed
// pattern, so the patterns found there are exactly those that start at that
// byte of the text, longest first along the output links. One backward pass
// thus yields, for every start, the longest pattern beginning there, and the
// leftmost-longest matches follow from one forward walk over those. (A
// forward walk from every start costs the longest pattern's length per byte:
// a name of 2,000 "a" and a "b" over 200,000 "a" took seconds.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qwl::scanner {

class PatternAutomaton {
public:
    struct Match {
        std::size_t begin;    // byte offsets into the searched text
        std::size_t end;
        std::size_t pattern;  // index into the patterns given to the constructor
        bool operator==(const Match&) const = default;
    };

    // All patterns in one group. Empty patterns are left out: they never
    // match.
    explicit PatternAutomaton(const std::vector<std::string>& patterns);

    // Pattern i in group `groups[i]`; groups are numbered from 0 and
    // `group_count` is one more than the highest (a group without patterns
    // simply finds nothing).
    PatternAutomaton(const std::vector<std::string>& patterns, const std::vector<std::uint32_t>& groups);

    // True when no pattern can match.
    bool empty() const { return nodes_.size() <= 1; }

    std::size_t group_count() const { return group_count_; }

    // For each group, its leftmost-longest matches in `text`, ascending.
    std::vector<std::vector<Match>> matches_by_group(std::string_view text) const;

    // The matches of the only group (or of group 0).
    std::vector<Match> matches(std::string_view text) const;

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    struct Node {
        std::uint32_t first_child = 0;  // children are nodes [first_child, first_child + child_count), by byte
        std::uint32_t child_count = 0;
        std::uint32_t fail = 0;         // the longest proper suffix of this node's path that is a node
        std::uint32_t out = kNone;      // this node if it ends patterns, else the nearest such along `fail`
        std::uint32_t depth = 0;        // bytes from the root
        std::uint32_t ends_begin = 0;   // ends_[ends_begin, ends_end): (group, lowest pattern) ending here
        std::uint32_t ends_end = 0;
    };
    struct End {
        std::uint32_t group;
        std::uint32_t pattern;
    };

    void build(const std::vector<std::string>& patterns, const std::vector<std::uint32_t>& groups);
    void link();
    std::uint32_t child(std::uint32_t node, unsigned char byte) const;

    std::vector<Node> nodes_;               // nodes_[0] is the root
    std::vector<unsigned char> edge_byte_;  // the byte leading into each node
    std::vector<End> ends_;
    std::uint32_t root_child_[256];         // kNone when no reversed pattern starts with the byte
    std::size_t group_count_ = 1;
};

}  // namespace qwl::scanner
