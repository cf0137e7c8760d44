// New-name detection: capitalised words and runs of capitalised words in the
// manuscript that are neither entity names or aliases, words the writer told
// the spell checker to ignore, nor common capitalised words, counted and
// proposed as new entities.
//
// A run is a sequence of words of name characters (letters, digits, U+0027,
// U+2019), each starting with an uppercase letter, joined by single spaces.
// At a sentence start (nothing but quotes, brackets, white space and such
// between the run and a . ! ? : or em dash, or the text's start) the run's
// first word is dropped and each further word is a candidate of its own;
// elsewhere the whole run is one candidate. Candidates are possessive-
// stripped, must be at least 2 bytes, must not be excluded (compared
// lower-cased, also without a trailing 's) and must not overlap a known
// mention; every candidate of a run is placed at the run's first character.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "db/entities.h"
#include "scanner/mentions.h"
#include "util/json.h"
#include "util/result.h"
#include "util/sqlite.h"
#include "util/unicode.h"

namespace qwl::scanner {

// Common capitalised words never proposed as names, in their list order
// ("May" stands twice). Apostrophes are U+0027; the exclusion set holds each
// also with U+2019.
extern const std::array<std::string_view, 219> kNameStopWords;

// Lower-cased texts that are no new names.
using ExclusionSet = std::unordered_set<std::string>;

// Entity names and aliases (untrimmed, empty ones too) and ignored words,
// lower-cased; then the possessive-stripped form of each of those; then the
// stop words in both apostrophe forms.
ExclusionSet build_exclusion_set(const std::vector<db::Entity>& entities, const std::vector<std::string>& ignored);

// Whether `word` would be proposed: at least 2 bytes, an uppercase first
// character, and neither its lower-cased form nor that form
// possessive-stripped in the set.
bool is_new_entity_candidate(std::string_view word, const ExclusionSet& set);

struct DetectedEntityLocation {
    std::int64_t chapter_id = 0;
    std::string chapter_title;
    std::string context;              // from after the 20th white space before the run to after the 20th after it
    std::uint64_t char_position = 0;  // the run's first character
};

struct DetectedEntity {
    std::string text;  // possessive-stripped, in its own letter case
    std::uint64_t count = 0;
    std::vector<DetectedEntityLocation> locations;  // the first 20 in scan order
};

// The counting core, fed chapter by chapter.
class NameDetector {
public:
    NameDetector(ExclusionSet exclusions, std::vector<EntityTerm> known_terms);

    void scan(std::int64_t chapter_id, const std::string& chapter_title, std::string_view text);

    // Names seen at least `min_count` times, most frequent first; equal
    // counts in the order the names were first seen.
    std::vector<DetectedEntity> result(std::uint64_t min_count) const;

private:
    void add(const std::string& name, std::size_t run_start, std::size_t run_end, const unicode::CharText& c,
             std::int64_t chapter_id, const std::string& chapter_title);

    ExclusionSet exclusions_;
    MentionFinder known_;
    std::unordered_map<std::string, std::size_t> index_;  // name -> entry in found_
    std::vector<DetectedEntity> found_;
};

// The proposals over the active book's live chapters.
Result<std::vector<DetectedEntity>> detect_entities(sql::Database& db, std::uint64_t min_count);

// Whether one word, exactly as given, would be proposed (no chapter is read).
Result<bool> check_word(sql::Database& db, std::string_view word);

Json detected_entity_json(const DetectedEntity& d);

}  // namespace qwl::scanner
