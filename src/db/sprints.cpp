/*
 * Stores sprints as rows of `sprints` and moves them between states with single UPDATE statements.
 * Which move is allowed is decided in the WHERE clauses, so starting, pausing or resuming a sprint
 * in the wrong state changes no row and still succeeds. Finishing has no such condition and
 * accepts a sprint in whatever state it is. The reads share one column list and one row reader,
 * which must agree in order.
 */
#include "db/sprints.h"

#include "util/clock.h"

namespace qwl::db {
namespace {

constexpr const char* kSprintColumns =
    "SELECT id, created_at, started_at, completed_at, target_minutes, target_words, actual_seconds, "
    "paused_seconds, words_written, pace_samples, chapter_breakdown, status FROM sprints";

Result<Sprint> read_sprint(const sql::Statement& st) {
    // Columns are unpacked by position in the order of kSprintColumns. Several neighbours share
    // the integer type, so swapping two, such as actual and paused seconds, would still compile
    // and mix up the figures.
    auto [id, created, started, completed, minutes, words, actual, paused, written, pace, chapters, status] =
        QWL_TRY((sql::read_row<std::int64_t, std::int64_t, std::optional<std::int64_t>, std::optional<std::int64_t>,
                               std::int64_t, std::optional<std::int64_t>, std::int64_t, std::int64_t, std::int64_t,
                               std::string, std::string, std::string>(st)));
    return Sprint{id,     created, started, completed,          minutes,           words,
                  actual, paused,  written, std::move(pace), std::move(chapters), std::move(status)};
}

// Read once, right before the statement that stores it.
std::int64_t now_millis() { return clock::unix_millis(clock::now()); }

Json optional_json(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

Json sprint_json(const Sprint& s) {
    Json j = Json::object();
    j["id"] = s.id;
    j["created_at"] = s.created_at;
    j["started_at"] = optional_json(s.started_at);
    j["completed_at"] = optional_json(s.completed_at);
    j["target_minutes"] = s.target_minutes;
    j["target_words"] = optional_json(s.target_words);
    j["actual_seconds"] = s.actual_seconds;
    j["paused_seconds"] = s.paused_seconds;
    j["words_written"] = s.words_written;
    j["pace_samples"] = s.pace_samples;
    j["chapter_breakdown"] = s.chapter_breakdown;
    j["status"] = s.status;
    return j;
}

Result<std::int64_t> insert_sprint(sql::Database& db, std::int64_t target_minutes,
                                   std::optional<std::int64_t> target_words) {
    // Columns not named here take the table's defaults. start_sprint_row later accepts the row
    // only if its status is 'pending' or 'running'.
    QWL_TRY(db.execute("INSERT INTO sprints (created_at, target_minutes, target_words) VALUES (?1, ?2, ?3)",
                       now_millis(), target_minutes, target_words));
    // The rowid belongs to the connection's latest insert, so no other insert may come between.
    return db.last_insert_rowid();
}

Status start_sprint_row(sql::Database& db, std::int64_t id) {
    // COALESCE keeps the first start time: a row started at 1000 and started again at 5000 stays
    // at 1000. A paused sprint is left to resume_sprint_row.
    QWL_TRY(db.execute("UPDATE sprints SET status = 'running', started_at = COALESCE(started_at, ?1) "
                       "WHERE id = ?2 AND status IN ('pending', 'running')",
                       now_millis(), id));
    return {};
}

Status pause_sprint_row(sql::Database& db, std::int64_t id) {
    QWL_TRY(db.execute("UPDATE sprints SET status = 'paused' WHERE id = ?1 AND status = 'running'", id));
    return {};
}

Status resume_sprint_row(sql::Database& db, std::int64_t id, std::int64_t paused_seconds_total) {
    // The total replaces the stored one and is not added to it: after pauses of 30 and 20 seconds
    // the caller passes 50.
    QWL_TRY(db.execute("UPDATE sprints SET status = 'running', paused_seconds = ?1 WHERE id = ?2 AND status = 'paused'",
                       paused_seconds_total, id));
    return {};
}

Status update_sprint_figures(sql::Database& db, std::int64_t id, const SprintFigures& f) {
    // The figures are running totals that overwrite the old ones. The status condition keeps a
    // late update from changing a sprint already finished.
    QWL_TRY(db.execute("UPDATE sprints SET words_written = ?1, actual_seconds = ?2, paused_seconds = ?3, "
                       "pace_samples = ?4, chapter_breakdown = ?5 WHERE id = ?6 AND status IN ('running', 'paused')",
                       f.words_written, f.actual_seconds, f.paused_seconds, f.pace_samples, f.chapter_breakdown, id));
    return {};
}

Result<std::int64_t> finish_sprint_row(sql::Database& db, std::int64_t id, std::string_view status,
                                       const SprintFigures& f) {
    // A second call overwrites the completion time and the figures. The status is stored as given,
    // and list_finished_sprints finds only 'completed' and 'aborted'.
    return db.execute("UPDATE sprints SET status = ?1, completed_at = ?2, words_written = ?3, actual_seconds = ?4, "
                      "paused_seconds = ?5, pace_samples = ?6, chapter_breakdown = ?7 WHERE id = ?8",
                      status, now_millis(), f.words_written, f.actual_seconds, f.paused_seconds, f.pace_samples,
                      f.chapter_breakdown, id);
}

Status delete_sprint_row(sql::Database& db, std::int64_t id) {
    QWL_TRY(db.execute("DELETE FROM sprints WHERE id = ?1", id));
    return {};
}

Result<Sprint> get_sprint_row(sql::Database& db, std::int64_t id) {
    sql::Statement st = QWL_TRY(db.prepare(std::string(kSprintColumns) + " WHERE id = ?1"));
    QWL_TRY(st.bind_all(id));
    // An unknown id is an error here, while get_active_sprint_row answers none when nothing
    // matches.
    if (!QWL_TRY(st.step())) return err(sql::kNoRows);
    return read_sprint(st);
}

Result<std::optional<Sprint>> get_active_sprint_row(sql::Database& db) {
    // A pending sprint does not count as active. Should several rows match, the latest created
    // wins.
    sql::Statement st = QWL_TRY(db.prepare(std::string(kSprintColumns) +
                                           " WHERE status IN ('running', 'paused') ORDER BY created_at DESC LIMIT 1"));
    if (!QWL_TRY(st.step())) return std::optional<Sprint>{};
    return std::optional<Sprint>(QWL_TRY(read_sprint(st)));
}

Result<std::vector<Sprint>> list_finished_sprints(sql::Database& db) {
    // Sorted by creation, not completion: a sprint created earlier but finished later still comes
    // after a newer one.
    return db.query_map<Sprint>(std::string(kSprintColumns) +
                                    " WHERE status IN ('completed', 'aborted') ORDER BY created_at DESC LIMIT ?1",
                                read_sprint, kSprintListLimit);
}

}  // namespace qwl::db
