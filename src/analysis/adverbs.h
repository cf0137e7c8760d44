// Adverbs in dialogue attributions: the manner adverbs that qualify a speech
// verb in the narration around a piece of dialogue ("Go," she said softly),
// each reported with its verb, the dialogue and the text around it, and
// flagged redundant when the verb already says it (whispered quietly).
//
// Narration is everything outside the dialogue spans; words inside quotation
// marks are never looked at. A span has an attribution when a speech verb
// starts within 60 characters of it; the adverbs of that stretch are then
// reported when a speech verb stands within five narrative words of them.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/adverb_lists.h"
#include "util/json.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::analysis {

struct AdverbInstance {
    std::string adverb;       // as written
    std::string speech_verb;  // as written
    std::string dialogue_snippet;
    std::string context;
    std::int64_t chapter_id = 0;
    std::string chapter_title;
    std::uint64_t char_position = 0;
    bool redundant = false;
};

struct AdverbCount {
    std::string word;
    std::uint64_t count = 0;
};

struct AdverbReport {
    std::uint64_t total_dialogue_spans = 0;
    std::uint64_t attributions_with_adverbs = 0;
    std::uint64_t total_instances = 0;
    std::uint64_t redundant_count = 0;
    std::vector<AdverbCount> top_adverbs;  // most used first, then by word
    std::vector<AdverbInstance> instances;
};

// Collects the report chapter by chapter.
class AdverbCounter {
public:
    void add_chapter(std::int64_t chapter_id, const std::string& chapter_title, std::string_view text);
    AdverbReport report() &&;

private:
    AdverbLexicon lexicon_;
    std::uint64_t spans_ = 0;
    std::map<std::string, std::uint64_t> counts_;
    std::set<std::pair<std::int64_t, std::uint64_t>> blocks_;  // (chapter, position / 100)
    std::vector<AdverbInstance> instances_;
};

Result<AdverbReport> adverb_analysis(sql::Database& db);

Json adverb_report_json(const AdverbReport& r);

}  // namespace qwl::analysis
