// The writer's searches over the manuscript: full text (`text_search`),
// inside dialogue only (`dialogue_search`) and where two entities meet or one
// goes without the other (`relationship_search`). Read-only, computed afresh
// from the stored chapter documents on each call, on the caller's connection
// while it holds the project lock. Positions and lengths count characters of
// a chapter's plain text.
//
// A query becomes one pattern through `build_search_pattern`: placeholders
// of the word lists expanded, then a fuzzy, regular-expression, expanded or
// escaped literal body, word boundaries for whole words or placeholders, and
// caseless matching unless asked otherwise.
//
// Each search runs under one time budget (kSearchBudget) for all of its
// chapters: commands run one at a time, so a search that ran on would hold
// up every other command, the writer's saves among them. Out of time, it
// fails with "This search pattern takes too long: …" and returns nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/regex.h"
#include "util/result.h"
#include "util/sqlite.h"
#include "util/unicode.h"

namespace qwl::scanner {

struct SearchOptions {
    bool case_sensitive = false;
    bool whole_word = false;
    bool use_regex = false;
    bool fuzzy = false;
};

inline constexpr std::string_view kInvalidPattern = "Invalid search pattern: ";
inline constexpr std::string_view kTakesTooLong = "This search pattern takes too long: ";

// The time a whole search may take.
inline constexpr std::chrono::milliseconds kSearchBudget{2000};

// The longest word a fuzzy query may hold, in characters: a word's pattern
// grows with the square of its length (3n + 1 variants of n characters).
inline constexpr std::size_t kFuzzyWordMaxChars = 64;

// The error of a search stopped by its budget: "This search pattern takes
// too long: stopped after 2 seconds".
Error search_took_too_long(const regex::Budget& budget);

// The pattern text of `query` (before compiling). A fuzzy query with a word
// longer than kFuzzyWordMaxChars (placeholders aside) is refused with
// "Invalid search pattern: …" before any of it is built.
Result<std::string> search_pattern_text(std::string_view query, const SearchOptions& o);

// The compiled pattern, or "Invalid search pattern: " and the engine's message.
Result<regex::Regex> build_search_pattern(std::string_view query, const SearchOptions& o);

// One word of a fuzzy query: the word itself, then per character a
// substitution, a deletion and an insertion after it, as one group. Words of
// fewer than three characters stay literal.
std::string fuzzy_term_pattern(std::string_view term);

struct RawHit {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string text;
};

// The successive leftmost matches over a whole text, in characters. With a
// budget, running out of time fails with search_took_too_long.
Result<std::vector<RawHit>> collect_regex_hits(const unicode::CharText& text, const regex::Regex& re,
                                               regex::Budget* budget = nullptr);

struct MergedSearchHit {
    std::int64_t chapter_id = 0;
    std::string chapter_title;
    std::string matched_text;  // the row's first hit
    std::string context;
    std::string anchor;        // up to 25 characters before the first hit, then the hit
    std::uint64_t char_position = 0;
    std::uint64_t match_count = 0;  // raw hits of the whole chapter
};

struct TextSearchResult {
    std::uint64_t total_matches = 0;
    std::vector<MergedSearchHit> results;
};

// One chapter's rows: hits at most 150 characters apart form one row when
// `merge` is on; each row carries a context cut at white space.
std::vector<MergedSearchHit> merge_hits(const unicode::CharText& text, const std::vector<RawHit>& hits, bool merge,
                                        std::int64_t chapter_id, const std::string& chapter_title);

Result<TextSearchResult> text_search(sql::Database& db, std::string_view query, const SearchOptions& o,
                                     bool merge_nearby, std::chrono::milliseconds budget = kSearchBudget);

struct DialogueSearchHit {
    std::int64_t chapter_id = 0;
    std::string chapter_title;
    std::string dialogue;      // the passage with its quotes
    std::string matched_text;  // the first match in the passage's inner text
    std::string context;
    std::uint64_t char_position = 0;  // the opening quote
};

Result<std::vector<DialogueSearchHit>> dialogue_search(sql::Database& db, std::string_view query,
                                                       const SearchOptions& o,
                                                       std::chrono::milliseconds budget = kSearchBudget);

struct RelationshipHit {
    std::int64_t chapter_id = 0;
    std::string chapter_title;
    std::string lead_in;
    std::string middle;
    std::string lead_out;
    std::string entity_a_match;
    std::string entity_b_match;
    std::uint64_t distance = 0;
    std::uint64_t char_position = 0;
};

inline constexpr std::string_view kEntityANotFound = "Entity A not found";
inline constexpr std::string_view kEntityBNotFound = "Entity B not found";

// "near": every pair of a mention of A and one of B at most `max_distance`
// characters apart; "without": every mention of A with no mention of B that
// near; any other type: nothing. Sorted by distance, stable.
Result<std::vector<RelationshipHit>> relationship_search(sql::Database& db, std::int64_t entity_a,
                                                         std::int64_t entity_b, std::string_view search_type,
                                                         std::uint64_t max_distance,
                                                         std::chrono::milliseconds budget = kSearchBudget);

Json text_search_result_json(const TextSearchResult& r);
Json dialogue_search_hit_json(const DialogueSearchHit& h);
Json relationship_hit_json(const RelationshipHit& h);

}  // namespace qwl::scanner
