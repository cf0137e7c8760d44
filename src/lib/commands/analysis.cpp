// Commands of the manuscript analyses. Each runs the analysis module inside
// the project frame (the lock is held until the reply value is built) and
// encodes; extract_dialogue_in_text needs no project.
#include "analysis/adverbs.h"
#include "analysis/heatmap.h"
#include "analysis/manuscript_stats.h"
#include "analysis/similar_phrases.h"
#include "analysis/weak_words.h"
#include "analysis/word_frequency.h"
#include "commands_gen.h"
#include "db/project.h"

namespace qwl::cmd {
// Runs read-only style reports over the open project and hands the results back as JSON. A command
// fills an options value first if it has tunable parameters, then calls the analysis with the
// connection and passes the outcome to that analysis's own encoder. A failed analysis skips the
// encoder and its error becomes the reply. Some reports reply with a Json value and others with
// JsonText, so the declared return type, the lambda's return type and the encoder have to change
// together.
Result<Json> chapter_analysis(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return json_list(QWL_TRY(analysis::chapter_analysis(conn)), analysis::chapter_stats_json);
    });
}

Result<Json> paragraph_length_analysis(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return analysis::paragraph_report_json(QWL_TRY(analysis::paragraph_length_analysis(conn)));
    });
}

Result<Json> pacing_analysis(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return json_list(QWL_TRY(analysis::pacing_analysis(conn)), analysis::pacing_chapter_json);
    });
}

Result<JsonText> readability_analysis(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<JsonText> {
        // The encoder yields JsonText, so the lambda has to name Result<JsonText> as well;
        // with_project returns what the lambda returns.
        return analysis::readability_report_text(QWL_TRY(analysis::readability_analysis(conn)));
    });
}

Result<JsonText> generate_heatmap(db::AppState& state, std::vector<std::int64_t> entityIds) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<JsonText> {
        return analysis::heatmap_json_text(QWL_TRY(analysis::generate_heatmap(conn, entityIds)));
    });
}

Result<Json> find_similar_phrases(db::AppState& state, std::optional<std::uint64_t> minWords,
                                  std::optional<double> minSimilarity) {
    // Options are settled before with_project is entered, so this work does not lengthen the time
    // the lock is held.
    analysis::SimilarPhraseOptions options;
    // Tests whether a value was given, not whether it is nonzero: an explicit 0 replaces the
    // default, while a missing or null argument leaves the default from SimilarPhraseOptions in
    // place.
    if (minWords) options.min_words = *minWords;
    if (minSimilarity) options.min_similarity = *minSimilarity;
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return json_list(QWL_TRY(analysis::find_similar_phrases(conn, options)), analysis::similar_phrase_cluster_json);
    });
}

Result<JsonText> word_frequency(db::AppState& state, std::optional<std::uint64_t> minLength,
                                std::optional<std::uint64_t> minCount, std::optional<std::uint64_t> windowSize) {
    analysis::WordFrequencyOptions options;
    if (minLength) options.min_length = *minLength;
    if (minCount) options.min_count = *minCount;
    // Assigned without a test, unlike the two fields above: an absent windowSize is passed on as
    // absent, and the analysis sees that no window was asked for. With minLength 4 and nothing
    // else, only min_length changes from its default.
    options.window = windowSize;
    return db::with_project(state, [&](sql::Database& conn) -> Result<JsonText> {
        return analysis::word_frequency_json(QWL_TRY(analysis::word_frequency(conn, options)));
    });
}

Result<Json> weak_word_analysis(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return analysis::weak_word_report_json(QWL_TRY(analysis::weak_word_analysis(conn)));
    });
}

Result<Json> adverb_analysis(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return analysis::adverb_report_json(QWL_TRY(analysis::adverb_analysis(conn)));
    });
}

Result<Json> get_chapter_dialogue(db::AppState& state, std::int64_t chapterId) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return json_list(QWL_TRY(analysis::chapter_dialogue(conn, chapterId)), analysis::dialogue_span_json);
    });
}

Result<Json> debug_dialogue_spans(db::AppState& state, std::int64_t chapterId, std::uint64_t aroundPos) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The analysis result is returned as the reply without a separate encoder, so its layout
        // is decided in debug_dialogue_spans of the analysis module.
        return QWL_TRY(analysis::debug_dialogue_spans(conn, chapterId, aroundPos));
    });
}

// Works on the text it is given, so it needs neither AppState nor the lock. It shares
// dialogue_span_json with get_chapter_dialogue, which keeps the entries of both replies in one
// shape.
Result<Json> extract_dialogue_in_text(std::string text) {
    return json_list(text_utils::find_dialogue_spans(text), analysis::dialogue_span_json);
}

}  // namespace qwl::cmd
