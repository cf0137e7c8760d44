// Word tokens and the weak-word report: the intensifiers, hedges and filler
// phrases of a fixed list ("very", "just", "began to", "at the end of the
// day" ...) found in every live chapter, each occurrence with its chapter,
// position and surrounding text, grouped by entry.
//
// Tokens are the maximal runs of letters, digits, U+0027 and U+2019, so a
// quotation mark or apostrophe at either end stays part of its token: the
// quoted 'just' is no match for "just". Phrases match consecutive tokens
// whatever stands between them ("in order. To" is "in order to").
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"
#include "util/sqlite.h"
#include "util/unicode.h"

namespace qwl::analysis {

struct WordToken {
    std::string text;     // as written
    std::string lower;    // full Unicode lower-casing of `text`
    std::uint64_t start;  // first character, plus the caller's base
    std::uint64_t length; // characters of `text`
};

// Letters, digits, U+0027 and U+2019.
bool is_token_char(char32_t c);

// The tokens of `text` in order; `base` is added to every start.
std::vector<WordToken> tokenize_words(std::string_view text, std::uint64_t base);

// The tokens of characters [from, to) of a text already taken apart; starts
// count from the text's first character.
std::vector<WordToken> tokenize_words(const unicode::CharText& text, std::size_t from, std::size_t to);

// The list, in order; entries of several words are phrases.
extern const std::array<std::string_view, 33> kWeakWords;

struct WeakWordMatch {
    std::string word;  // the entry
    std::int64_t chapter_id = 0;
    std::string chapter_title;
    std::uint64_t char_position = 0;
    std::string matched_text;  // first to last token as written, with what stands between
    std::string context;       // 60 characters either side, cut at white space
};

struct WeakWordResult {
    std::string word;
    std::uint64_t total_count = 0;
    std::vector<WeakWordMatch> matches;  // chapter order, then text order
};

struct WeakWordReport {
    std::uint64_t total_manuscript_words = 0;
    std::uint64_t total_weak_matches = 0;
    std::vector<WeakWordResult> results;  // most matches first, then by entry
};

// Collects the report chapter by chapter.
class WeakWordCounter {
public:
    WeakWordCounter();
    void add_chapter(std::int64_t chapter_id, const std::string& chapter_title, std::string_view text);
    WeakWordReport report() &&;

private:
    std::vector<std::vector<std::string_view>> entries_;  // each entry split into its words
    std::vector<std::vector<WeakWordMatch>> found_;      // per entry
    std::uint64_t words_ = 0;
};

Result<WeakWordReport> weak_word_analysis(sql::Database& db);

Json weak_word_report_json(const WeakWordReport& r);

}  // namespace qwl::analysis
