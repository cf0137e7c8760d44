// Writing sprints of a project (`sprints`, one row per sprint). The back end
// keeps the record and guards the status changes; the front end's sprint
// timer does the timing and counting and reports its figures, which are
// stored as sent (the two JSON texts are never parsed here).
//
// Every function runs one statement in autocommit mode on a connection whose
// lock the caller holds. A guard that matches no row (an unknown id, or a
// status the statement excludes) changes nothing and is no error. Instants
// are Unix milliseconds from qwl::clock, 0 before 1970.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

struct Sprint {
    std::int64_t id = 0;
    std::int64_t created_at = 0;
    std::optional<std::int64_t> started_at;
    std::optional<std::int64_t> completed_at;
    std::int64_t target_minutes = 0;
    std::optional<std::int64_t> target_words;
    std::int64_t actual_seconds = 0;
    std::int64_t paused_seconds = 0;
    std::int64_t words_written = 0;
    std::string pace_samples;       // JSON text, as the timer sent it
    std::string chapter_breakdown;  // JSON text, as the timer sent it
    std::string status;
};

// The figures the timer reports with a progress update or a finish.
struct SprintFigures {
    std::int64_t words_written = 0;
    std::int64_t actual_seconds = 0;
    std::int64_t paused_seconds = 0;
    std::string pace_samples;
    std::string chapter_breakdown;
};

// The list of finished sprints never holds more than this many rows.
inline constexpr std::int64_t kSprintListLimit = 1000;

// The reply form: the twelve members in column order.
Json sprint_json(const Sprint& s);

// A new "pending" sprint stamped now; gives its id.
Result<std::int64_t> insert_sprint(sql::Database& db, std::int64_t target_minutes,
                                   std::optional<std::int64_t> target_words);
// "pending"/"running" -> "running"; the first start's instant is kept.
Status start_sprint_row(sql::Database& db, std::int64_t id);
// "running" -> "paused".
Status pause_sprint_row(sql::Database& db, std::int64_t id);
// "paused" -> "running" with the paused total replaced (not added to).
Status resume_sprint_row(sql::Database& db, std::int64_t id, std::int64_t paused_seconds_total);
// Replaces the figures of a running or paused sprint; the status stays.
Status update_sprint_figures(sql::Database& db, std::int64_t id, const SprintFigures& f);
// Whatever the status: sets the status sent and completed_at = now, replaces
// the figures. Gives the number of rows changed.
Result<std::int64_t> finish_sprint_row(sql::Database& db, std::int64_t id, std::string_view status,
                                       const SprintFigures& f);
Status delete_sprint_row(sql::Database& db, std::int64_t id);

// One sprint by id; "Query returned no rows" without it.
Result<Sprint> get_sprint_row(sql::Database& db, std::int64_t id);
// The running or paused sprint created last, or none.
Result<std::optional<Sprint>> get_active_sprint_row(sql::Database& db);
// Completed and aborted sprints, newest first, at most kSprintListLimit.
Result<std::vector<Sprint>> list_finished_sprints(sql::Database& db);

}  // namespace qwl::db
