// The manuscript analyses over chapter plain texts: chapter statistics,
// paragraph lengths, sentence pacing, the readability grade and dialogue
// spans. The per-chapter measures are pure functions of a chapter's text;
// the book-wide functions run them in the analysis frame (frame.h) on a
// connection whose project lock the caller holds.
//
// Every position counts characters (Unicode scalar values) of the chapter
// plain text. Words are the runs of text_utils (letters, digits and the
// straight apostrophe), sentences and dialogue spans are text_utils' too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text_utils/text_utils.h"
#include "util/json.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::analysis {

// ---- chapter statistics ------------------------------------------------------------

struct ChapterStats {
    std::int64_t chapter_id = 0;
    std::string chapter_title;
    std::uint64_t total_words = 0;
    std::uint64_t dialogue_words = 0;
    std::uint64_t narrative_words = 0;
    std::uint64_t sentence_count = 0;
    std::uint64_t paragraph_count = 0;  // top-level nodes, at least 1 unless the text is blank
    double avg_sentence_length = 0;
    double avg_paragraph_length = 0;
    std::uint64_t longest_sentence = 0;
    std::uint64_t shortest_sentence = 0;
    std::uint64_t unique_words = 0;  // distinct lower-cased pieces of two bytes or more
    double vocabulary_density = 0;
};

// The measures of one chapter's text with `top_level_nodes` nodes in its document.
ChapterStats chapter_stats(std::string_view text, std::uint64_t top_level_nodes);

// ---- paragraph lengths ---------------------------------------------------------------

struct ParagraphLength {
    std::uint64_t word_count = 0;
    std::uint64_t char_start = 0;  // start of the piece before trimming
    std::string preview;           // first 80 characters of the trimmed text
    bool monotonous = false;
};

struct ParagraphLengthChapter {
    std::int64_t chapter_id = 0;
    std::string chapter_title;
    std::vector<ParagraphLength> paragraphs;
    std::uint64_t total_paragraphs = 0;
    double avg_length = 0;     // one decimal
    double std_dev = 0;        // population, one decimal
    double variation_pct = 0;  // from the unrounded values, one decimal
};

// The paragraphs of a text cut at "\n\n", those with a word, monotony and the statistics.
ParagraphLengthChapter paragraph_lengths(std::string_view text);

// Marks every paragraph of a run of 3 or more neighbours whose word counts
// differ by at most 15 % (larger / smaller <= 1.15); needs 3 paragraphs.
void mark_monotony(std::vector<ParagraphLength>& paragraphs);

// ---- pacing --------------------------------------------------------------------------

struct PacingChapter {
    std::int64_t chapter_id = 0;
    std::string chapter_title;
    std::vector<std::uint64_t> sentence_lengths;
    std::vector<std::uint64_t> sentence_starts;
    std::vector<std::string> sentence_texts;  // first 60 characters
};

PacingChapter pacing(std::string_view text);

// ---- readability ---------------------------------------------------------------------

struct ChapterReadability {
    std::int64_t chapter_id = 0;
    std::string chapter_title;
    double grade_level = 0;
    std::uint64_t total_words = 0;
    std::uint64_t total_sentences = 0;
    std::uint64_t total_syllables = 0;
    double avg_words_per_sentence = 0;
    double avg_syllables_per_word = 0;
    std::vector<double> sentence_grades;
    std::vector<std::uint64_t> sentence_starts;
    std::vector<std::string> sentence_texts;
};

struct ReadabilityReport {
    double manuscript_grade = 0;
    std::uint64_t manuscript_words = 0;
    std::uint64_t manuscript_sentences = 0;
    std::uint64_t manuscript_syllables = 0;
    std::vector<ChapterReadability> chapters;
};

// The grade of W words, N sentences and S syllables, evaluated in this exact
// order: 0.39 × (W / N) + 11.8 × (S / W) − 15.59. N and W must be positive.
double flesch_kincaid_grade(std::uint64_t words, std::uint64_t sentences, std::uint64_t syllables);

// The tokens of a text: maximal runs of letters, digits and U+0027.
std::vector<std::string_view> split_alnum_words(std::string_view text);

ChapterReadability readability(std::string_view text);

// The manuscript totals and rounded grade over chapters already measured.
void total_readability(ReadabilityReport& report);

// ---- dialogue ------------------------------------------------------------------------

// The diagnostic object about the spans around `pos` of a text; keys in byte order.
Json dialogue_debug_info(std::string_view text, std::uint64_t pos);

// "12:U+201C(\u201c)": position, code point (at least four hex digits), the character.
std::string char_code_label(std::uint64_t position, char32_t c);

// ---- over the active book ------------------------------------------------------------

Result<std::vector<ChapterStats>> chapter_analysis(sql::Database& db);
Result<std::vector<ParagraphLengthChapter>> paragraph_length_analysis(sql::Database& db);
Result<std::vector<PacingChapter>> pacing_analysis(sql::Database& db);
Result<ReadabilityReport> readability_analysis(sql::Database& db);
Result<std::vector<text_utils::QuotedSpan>> chapter_dialogue(sql::Database& db, std::int64_t chapter_id);
Result<Json> debug_dialogue_spans(sql::Database& db, std::int64_t chapter_id, std::uint64_t pos);

// ---- replies -------------------------------------------------------------------------

Json chapter_stats_json(const ChapterStats& s);
Json paragraph_report_json(const std::vector<ParagraphLengthChapter>& chapters);
Json pacing_chapter_json(const PacingChapter& p);
JsonText readability_report_text(const ReadabilityReport& r);
Json dialogue_span_json(const text_utils::QuotedSpan& s);  // {char_start, char_end}

}  // namespace qwl::analysis
