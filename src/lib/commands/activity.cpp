// Commands of the writing record: logging changes and typed words, the
// statistics the Stats page reads, and the two writing settings. Each decodes,
// calls db/writing_activity inside the project frame and encodes.
#include "commands_gen.h"
#include "db/project.h"
#include "db/writing_activity.h"

namespace qwl::cmd {
// Passes the page's writing figures to the database and turns stored rows back into JSON replies.
// The logging commands and the settings update reply null on success, the settings read replies
// with one encoded value, and the statistics reads reply with lists. Arguments reach the db call
// unchanged, so no range or format check happens at this level. When a db call fails, QWL_TRY
// leaves the lambda early and the error takes the place of the encoded reply.
Result<Json> log_writing_activity(db::AppState& state, std::optional<std::int64_t> chapterId,
                                  std::int64_t chapterWords, std::int64_t manuscriptWords, std::int64_t wordsDelta) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::record_writing_activity(conn, chapterId, chapterWords, manuscriptWords, wordsDelta));
        return Json(nullptr);
    });
}

// Carries a bare count with no chapter or totals, so typed words go in separately from the figures
// log_writing_activity sends.
Result<Json> log_typed_words(db::AppState& state, std::int64_t count) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::add_words_typed(conn, count));
        return Json(nullptr);
    });
}

Result<Json> get_writing_settings(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return db::writing_settings_json(QWL_TRY(db::read_writing_settings(conn)));
    });
}

Result<Json> update_writing_settings(db::AppState& state, std::int64_t dailyGoal, std::int64_t sessionGapMinutes) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Both settings go down in one call and neither parameter is optional, so a caller
        // changing one must send the other too.
        QWL_TRY(db::write_writing_settings(conn, dailyGoal, sessionGapMinutes));
        return Json(nullptr);
    });
}

Result<Json> get_daily_stats(db::AppState& state, std::int64_t days) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The encoder is passed as a function for json_list to apply to the rows.
        // get_all_daily_stats passes the same one, so a change to daily_stats_json alters both
        // replies.
        return json_list(QWL_TRY(db::list_daily_stats_since(conn, days)), db::daily_stats_json);
    });
}

Result<Json> get_all_daily_stats(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return json_list(QWL_TRY(db::list_all_daily_stats(conn)), db::daily_stats_json);
    });
}

Result<Json> get_writing_activity(db::AppState& state, std::string date) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The date stays text all the way to the query; nothing here parses it.
        return json_list(QWL_TRY(db::list_activity_for_day(conn, date)), db::activity_entry_json);
    });
}

Result<Json> get_hourly_breakdown(db::AppState& state, std::string date) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return json_list(QWL_TRY(db::list_hourly_activity(conn, date)), db::hourly_activity_json);
    });
}

Result<Json> get_manuscript_word_history(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return json_list(QWL_TRY(db::list_manuscript_word_history(conn)), db::word_history_json);
    });
}

}  // namespace qwl::cmd
