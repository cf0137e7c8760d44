// Commands of the entity scans and new-name detection. Each decodes, runs the
// scanner module inside the project frame (the lock is held until the reply
// value is built) and encodes.
#include "commands_gen.h"
#include "db/project.h"
#include "scanner/detect.h"
#include "scanner/scans.h"
#include "scanner/search.h"

namespace qwl::cmd {
Result<Json> scan_text(db::AppState& state, std::string text) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The matches are encoded one by one inside the lambda, so the reply is complete before
        // the project lock is released.
        return json_list(QWL_TRY(scanner::scan_text(conn, text)), scanner::term_match_json);
    });
}

Result<Json> scan_all_chapters(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return json_list(QWL_TRY(scanner::scan_all_chapters(conn)), scanner::chapter_entity_scan_json);
    });
}

Result<Json> find_references(db::AppState& state, std::int64_t entityId) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The report is a single object with its own encoder, unlike the list replies of the scans
        // above.
        return scanner::reference_report_json(QWL_TRY(scanner::find_references(conn, entityId)));
    });
}

Result<Json> debug_search_terms(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return Json(QWL_TRY(scanner::debug_search_terms(conn)));
    });
}

Result<Json> debug_stripped_text(db::AppState& state, std::int64_t chapterId, std::uint64_t start,
                                 std::uint64_t length) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The range goes on as given; start and length are unsigned, and neither is compared with
        // the text's length here.
        return Json(QWL_TRY(scanner::debug_stripped_text(conn, chapterId, start, length)));
    });
}

Result<Json> detect_entities(db::AppState& state, std::optional<std::uint64_t> minCount) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The threshold is 3 only when the caller leaves it out. An explicit value is kept, even
        // 0: absent gives 3, 0 gives 0, 5 gives 5.
        return json_list(QWL_TRY(scanner::detect_entities(conn, minCount.value_or(3))), scanner::detected_entity_json);
    });
}

Result<Json> check_word(db::AppState& state, std::string word) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return Json(QWL_TRY(scanner::check_word(conn, word)));
    });
}

Result<Json> dialogue_search(db::AppState& state, std::string query, bool caseSensitive, bool wholeWord,
                             bool useRegex, bool fuzzy) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The four flags are matched to the members of SearchOptions by position. All are bool, so
        // a swapped pair would still compile and silently change the search; keep this order in
        // step with the struct.
        const scanner::SearchOptions o{caseSensitive, wholeWord, useRegex, fuzzy};
        return json_list(QWL_TRY(scanner::dialogue_search(conn, query, o)), scanner::dialogue_search_hit_json);
    });
}

Result<Json> text_search(db::AppState& state, std::string query, bool caseSensitive, bool wholeWord, bool useRegex,
                         bool fuzzy, std::optional<bool> mergeNearby) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Same positional order as in dialogue_search; the two must change together if
        // SearchOptions does.
        const scanner::SearchOptions o{caseSensitive, wholeWord, useRegex, fuzzy};
        // Leaving mergeNearby out means true, so merging is turned off only by an explicit false.
        // The result is one object, not a bare list as in dialogue_search.
        return scanner::text_search_result_json(
            QWL_TRY(scanner::text_search(conn, query, o, mergeNearby.value_or(true))));
    });
}

Result<Json> relationship_search(db::AppState& state, std::int64_t entityAId, std::int64_t entityBId,
                                 std::string searchType, std::uint64_t maxDistance) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // searchType travels as plain text and is not checked here, so an unknown value is for
        // relationship_search to handle. The order of the two entity ids is kept.
        return json_list(QWL_TRY(scanner::relationship_search(conn, entityAId, entityBId, searchType, maxDistance)),
                         scanner::relationship_hit_json);
    });
}

}  // namespace qwl::cmd
