// Commands of writing sprints: create, start, pause, resume, report progress,
// finish, read, list and delete. Each decodes, calls db/sprints inside the
// project frame and encodes; the timing itself belongs to the front end.
#include "commands_gen.h"
#include "db/project.h"
#include "db/sprints.h"

namespace qwl::cmd {

Result<Json> create_sprint(db::AppState& state, std::int64_t targetMinutes, std::optional<std::int64_t> targetWords) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // targetWords stays optional all the way down, so a sprint without a word target is not
        // turned into one with a target of 0.
        return Json(QWL_TRY(db::insert_sprint(conn, targetMinutes, targetWords)));
    });
}

Result<Json> start_sprint(db::AppState& state, std::int64_t id) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Only the id is handed over. Whether the sprint may start from its present state is not
        // tested here but left to the row function, as for pause and resume.
        QWL_TRY(db::start_sprint_row(conn, id));
        return Json(nullptr);
    });
}

Result<Json> pause_sprint(db::AppState& state, std::int64_t id) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::pause_sprint_row(conn, id));
        return Json(nullptr);
    });
}

Result<Json> resume_sprint(db::AppState& state, std::int64_t id, std::int64_t pausedSecondsTotal) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The paused time comes from the caller and is passed through unchanged; nothing in this
        // command measures or adds up the pause.
        QWL_TRY(db::resume_sprint_row(conn, id, pausedSecondsTotal));
        return Json(nullptr);
    });
}

Result<Json> update_sprint_progress(db::AppState& state, std::int64_t id, std::int64_t wordsWritten,
                                    std::int64_t actualSeconds, std::int64_t pausedSeconds, std::string paceSamples,
                                    std::string chapterBreakdown) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The figures are filled by position, and the first three are all integers, so a swap
        // would compile unnoticed: 500 words, 1500 actual and 60 paused seconds become {500, 1500,
        // 60, ...}. The two strings are moved out of the parameters through the reference capture,
        // so the lambda must not run twice.
        QWL_TRY(db::update_sprint_figures(
            conn, id, {wordsWritten, actualSeconds, pausedSeconds, std::move(paceSamples), std::move(chapterBreakdown)}));
        return Json(nullptr);
    });
}

Result<Json> finalize_sprint(db::AppState& state, std::int64_t id, std::string finalStatus, std::int64_t wordsWritten,
                             std::int64_t actualSeconds, std::int64_t pausedSeconds, std::string paceSamples,
                             std::string chapterBreakdown) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Takes the same figures in the same order as update_sprint_progress, plus the final
        // status, which goes on as text without a check here. A change to the figures struct has
        // to be made in both commands.
        QWL_TRY(db::finish_sprint_row(
            conn, id, finalStatus,
            {wordsWritten, actualSeconds, pausedSeconds, std::move(paceSamples), std::move(chapterBreakdown)}));
        return Json(nullptr);
    });
}

Result<Json> get_sprint(db::AppState& state, std::int64_t id) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The row is encoded directly, with no null branch: unlike get_active_sprint, this command
        // has no "none" answer of its own.
        return db::sprint_json(QWL_TRY(db::get_sprint_row(conn, id)));
    });
}

Result<Json> get_active_sprint(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        auto active = QWL_TRY(db::get_active_sprint_row(conn));
        // No active sprint is an ordinary state and answers null; only a failed query is an error.
        return active ? db::sprint_json(*active) : Json(nullptr);
    });
}

Result<Json> list_sprints(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        Json out = Json::array();
        // The rows come from list_finished_sprints, so the list is limited to what that query
        // returns and is not a dump of every sprint. With no rows the answer is [].
        for (const auto& s : QWL_TRY(db::list_finished_sprints(conn))) out.push_back(db::sprint_json(s));
        return out;
    });
}

Result<Json> delete_sprint(db::AppState& state, std::int64_t id) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::delete_sprint_row(conn, id));
        return Json(nullptr);
    });
}

}  // namespace qwl::cmd
