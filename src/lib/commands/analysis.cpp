// Commands of the manuscript analyses. Each runs the analysis module inside
// the project frame (the lock is held until the reply value is built) and
// encodes; extract_dialogue_in_text needs no project.
#include "analysis/manuscript_stats.h"
#include "commands_gen.h"
#include "db/project.h"

namespace qwl::cmd {
namespace {

template <class T, class Fn>
Json json_list(const std::vector<T>& items, Fn&& encode) {
    Json out = Json::array();
    for (const auto& item : items) out.push_back(encode(item));
    return out;
}

}  // namespace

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

Result<Json> readability_analysis(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return analysis::readability_report_json(QWL_TRY(analysis::readability_analysis(conn)));
    });
}

Result<Json> get_chapter_dialogue(db::AppState& state, std::int64_t chapterId) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return json_list(QWL_TRY(analysis::chapter_dialogue(conn, chapterId)), analysis::dialogue_span_json);
    });
}

Result<Json> debug_dialogue_spans(db::AppState& state, std::int64_t chapterId, std::uint64_t aroundPos) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return QWL_TRY(analysis::debug_dialogue_spans(conn, chapterId, aroundPos));
    });
}

Result<Json> extract_dialogue_in_text(std::string text) {
    return json_list(text_utils::find_dialogue_spans(text), analysis::dialogue_span_json);
}

}  // namespace qwl::cmd
