// How often each word occurs in the active book, chapter by chapter, and its
// repeat clusters: places in one chapter where the word comes back at least
// `min_count` times within a run of `window` words.
//
// Words are the pieces of the lower-cased text between separators (anything
// but letters, digits and U+0027; U+2019 separates), with apostrophes at
// their ends removed. Every non-empty word takes the chapter's next word
// index; only words of at least `min_length` UTF-8 bytes are counted.
//
// Positions count characters of the chapter plain text as the editor shows
// it. Full lower-casing can lengthen a letter (U+0130 becomes "i" and a
// combining dot), so every position found in the lower-cased copy is mapped
// back onto the plain text: a word after such a letter keeps its place, and
// no position or context runs past the end of the text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/json.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::analysis {

struct WordChapterCount {
    std::int64_t chapter_id = 0;
    std::string chapter_title;
    std::uint64_t count = 0;
};

struct RepeatCluster {
    std::int64_t chapter_id = 0;
    std::string chapter_title;
    std::uint64_t count = 0;         // members
    std::uint64_t window_words = 0;  // the window asked for
    std::string context;             // 50 characters either side, cut at white space
    std::uint64_t char_start = 0;    // earliest member
    std::uint64_t char_end = 0;      // end of the latest member
};

struct WordFrequencyEntry {
    std::string word;
    std::uint64_t total_count = 0;
    std::vector<WordChapterCount> chapters;
    std::vector<RepeatCluster> clusters;
};

struct WordFrequencyOptions {
    std::uint64_t min_length = 4;
    std::uint64_t min_count = 2;
    std::optional<std::uint64_t> window;  // none: no clusters sought
};

// Collects the counts chapter by chapter. Clusters of a chapter are found
// while its text is at hand; they only exist where the chapter alone holds
// `min_count` occurrences, so no word they belong to is dropped later.
class WordFrequencyCounter {
public:
    explicit WordFrequencyCounter(WordFrequencyOptions options) : options_(options) {}
    void add_chapter(std::int64_t chapter_id, const std::string& chapter_title, std::string_view text);

    // Without a window: most frequent first. With one: words without a
    // cluster dropped, the largest cluster first, then the most frequent.
    // Words equal in those come in byte order.
    std::vector<WordFrequencyEntry> result() &&;

private:
    struct ChapterRecord {
        std::size_t chapter;  // index into chapters_
        std::uint64_t count;
        std::vector<RepeatCluster> clusters;
    };
    WordFrequencyOptions options_;
    std::vector<std::pair<std::int64_t, std::string>> chapters_;
    std::unordered_map<std::string, std::vector<ChapterRecord>> words_;
};

Result<std::vector<WordFrequencyEntry>> word_frequency(sql::Database& db, const WordFrequencyOptions& options);

// The reply, written as text: with a window it runs to megabytes of
// contexts, which a value tree would only copy once more.
JsonText word_frequency_json(const std::vector<WordFrequencyEntry>& entries);

}  // namespace qwl::analysis
