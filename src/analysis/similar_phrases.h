// Sentences of the active book that say nearly the same thing in nearly the
// same words, answered as groups linked by strong pairwise similarity.
//
// Similarity of two sentences' word lists (lower-cased runs of letters,
// digits and U+0027): 0.6 × sequence similarity + 0.4 × Jaccard similarity,
// capped at 1. Only sentences of at least `min_words` words take part, and
// only pairs that share a word of at least 4 bytes used by at most 100
// sentence entries are measured, with lengths at most 2:1 apart; pairs of at
// least `min_similarity` link their sentences, and linked sentences form a
// group (transitively).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::analysis {

struct PhraseOccurrence {
    std::string sentence;
    std::int64_t chapter_id = 0;
    std::string chapter_title;
    std::uint64_t char_position = 0;
    double similarity = 0;  // to the representative
};

struct SimilarPhraseCluster {
    std::string representative;
    std::uint64_t count = 0;
    double avg_similarity = 0;
    std::vector<PhraseOccurrence> occurrences;  // book order
};

struct SimilarPhraseOptions {
    std::uint64_t min_words = 5;
    double min_similarity = 0.6;
};

inline constexpr std::size_t kMaxPhraseGroups = 100;

// 2 × the longest common subsequence / the summed lengths; the Jaccard
// similarity when either list is longer than 200 words; 0 when one is empty.
double sequence_similarity(const std::vector<std::string>& a, const std::vector<std::string>& b);
// Distinct words in both / distinct words in either; 0 when one is empty.
double jaccard_similarity(const std::vector<std::string>& a, const std::vector<std::string>& b);
// min(1, 0.6 × sequence + 0.4 × Jaccard).
double phrase_similarity(const std::vector<std::string>& a, const std::vector<std::string>& b);

// Collects candidate sentences chapter by chapter, then groups them.
class SimilarPhraseFinder {
public:
    explicit SimilarPhraseFinder(SimilarPhraseOptions options) : options_(options) {}
    void add_chapter(std::int64_t chapter_id, const std::string& chapter_title, std::string_view text);

    // The 100 largest groups: by member count, then mean similarity, then
    // book order of their first member.
    std::vector<SimilarPhraseCluster> result() const;

private:
    struct Candidate {
        std::string text;
        std::vector<std::string> words;
        std::size_t chapter;  // index into chapters_
        std::uint64_t start;
    };
    SimilarPhraseOptions options_;
    std::vector<std::pair<std::int64_t, std::string>> chapters_;
    std::vector<Candidate> candidates_;
};

Result<std::vector<SimilarPhraseCluster>> find_similar_phrases(sql::Database& db, const SimilarPhraseOptions& options);

Json similar_phrase_cluster_json(const SimilarPhraseCluster& c);

}  // namespace qwl::analysis
