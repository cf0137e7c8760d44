// Entity mentions in prose: the search terms made from the story bible's
// entities and the one matcher every feature uses to find them (editor
// highlighting, chapter counts, reference lists, new-name detection,
// relationship search, the analyses' heat map), so that all of them see
// exactly the same mentions.
//
//     auto terms = scanner::build_entity_terms(entities, /*visible_only=*/true);
//     scanner::MentionFinder finder(terms);            // once per command
//     for (const auto& text : chapter_texts)
//         for (const scanner::TermMatch& m : finder.find(text)) use(m.entity_id, m.start, m.end);
//
// Matching: the text and the terms are fully lower-cased (root locale); the
// terms are then found left to right, leftmost-longest and never overlapping,
// the earliest term winning among equal texts. After every match, accepted or
// not, the search goes on at its end: a rejected "Tom Smith" in "Tom
// Smithson" hides "Tom" at the same place. A match is accepted when the
// character before it is no word character (letter, digit or U+0027) and the
// character after it is none either, or begins a possessive "'s" or a plural
// "s" that ends there. U+2019 is no word character, so "Anna\u2019s" is
// accepted too. Positions count characters of the searched text (not of its
// lower-cased copy) and never index past it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/entities.h"
#include "scanner/pattern_automaton.h"
#include "util/json.h"
#include "util/unicode.h"

namespace qwl::scanner {

// One searchable text of one entity.
struct EntityTerm {
    std::string term;  // the entity's name as stored, or an alias trimmed of white space
    std::int64_t entity_id = 0;
    std::string entity_name;
    std::string entity_type;
    std::string color;
};

// One mention found in a text. Fields in reply order.
struct TermMatch {
    std::int64_t entity_id = 0;
    std::string entity_name;   // the entity's name, also when an alias matched
    std::string entity_type;
    std::string color;
    std::string matched_text;  // characters [start, end) of the searched text, in their own case
    std::uint64_t start = 0;
    std::uint64_t end = 0;     // a possessive or plural ending is not included
    std::string context;       // up to about 150 characters either side, cut at white space
};

// The terms of the entities, in their order: per entity its name (as stored,
// untrimmed), then each alias trimmed of white space, leaving out aliases that
// trim to nothing. With `visible_only`, hidden entities are skipped.
// Duplicates stay. An empty name gives a term that never matches.
std::vector<EntityTerm> build_entity_terms(const std::vector<db::Entity>& entities, bool visible_only);

// The terms of one entity: its name, then every alias exactly as stored (the
// reference list's rule; empty ones never match).
std::vector<EntityTerm> entity_terms_as_stored(const db::Entity& entity);

// U+2018 and U+2019 become U+0027 everywhere; then a final "'s" or "'S" goes.
// "Anna\u2019s" -> "Anna", "James'" stays, "'s" -> "".
std::string strip_possessive(std::string_view word);

// Where an accepted mention lies, in characters of the searched text, and
// which term (index into the finder's list) it is: all that counting needs.
struct MentionSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t term = 0;
    bool operator==(const MentionSpan&) const = default;
};

// The matcher built once over a list of terms, to search many texts. A search
// takes time linear in the text, whatever the terms.
class MentionFinder {
public:
    explicit MentionFinder(std::vector<EntityTerm> terms);

    // The accepted mentions in `text`, ascending `start`, each with its
    // context.
    std::vector<TermMatch> find(std::string_view text) const;

    // The same over a text already taken apart; `text.text()` is searched.
    std::vector<TermMatch> find(const unicode::CharText& text) const;

    // The accepted mentions' places only.
    std::vector<MentionSpan> spans(const unicode::CharText& text) const;

    const std::vector<EntityTerm>& terms() const { return terms_; }

private:
    std::vector<EntityTerm> terms_;
    PatternAutomaton automaton_;
};

// Several term lists searched in one pass over each text, every list on its
// own: list k finds exactly what a MentionFinder of list k alone would find,
// so two entities whose names overlap ("Ann", "Ann Smith") are both found.
class MentionFinderSet {
public:
    explicit MentionFinderSet(const std::vector<std::vector<EntityTerm>>& lists);

    // Per list, its accepted mentions in `text`; `term` indexes that list.
    std::vector<std::vector<MentionSpan>> spans(const unicode::CharText& text) const;

private:
    std::size_t lists_ = 0;
    std::vector<std::size_t> term_in_list_;  // per pattern, its index within its list
    PatternAutomaton automaton_;
};

// One-shot form: builds the matcher and searches one text.
std::vector<TermMatch> find_term_matches(std::string_view text, const std::vector<EntityTerm>& terms);

// A passage around [start, end) cut at white space: from just after the first
// white space among the `before` characters before `start` (or `before` back;
// 0 when start <= before) to just before the last white space among the
// `after` characters from `end` on (or `after` on; n when end + after >= n).
std::pair<std::size_t, std::size_t> cut_context(const unicode::CharText& text, std::size_t start, std::size_t end,
                                               std::size_t before, std::size_t after);

// The context of a mention [start, end) in a text of n characters: from just
// after the first white space among the 150 characters before it (or 150
// back; 0 when start <= 150) to just before the last white space among the
// 150 characters after it (or 150 on; n when end + 150 >= n).
std::pair<std::size_t, std::size_t> mention_context(const unicode::CharText& text, std::size_t start,
                                                    std::size_t end);

Json term_match_json(const TermMatch& m);

}  // namespace qwl::scanner
