// The writing record of a project: the activity log (`writing_activity`, one
// row per logged change of a chapter's word count), the per-day totals folded
// from it (`daily_stats`), the words typed per day, the writing settings
// (`writing_settings`, one row) and the read-only statistics over them.
//
// Dates and stamps are local time taken by SQL ('now', 'localtime'), so they
// follow TZ and, on a project connection, qwl::clock (see clock_vfs). A
// failure keeps what the statements before it wrote. Nothing here takes a lock; the caller holds the
// project lock. Rows are read strictly: a NULL where an integer belongs fails
// the whole query.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/json.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

struct WritingSettings {
    std::int64_t daily_goal = 1000;
    std::int64_t session_gap_minutes = 30;
};

struct DailyStats {
    std::string date;  // YYYY-MM-DD, local
    std::int64_t words_added = 0;
    std::int64_t words_deleted = 0;
    std::int64_t net_words = 0;
    std::int64_t active_minutes = 0;
    std::string chapters_touched;  // the stored list text, e.g. "[12, 3]"
    std::int64_t words_typed = 0;
};

struct WritingActivityEntry {
    std::int64_t id = 0;
    std::string timestamp;  // YYYY-MM-DDTHH:MM:SS, local
    std::optional<std::int64_t> chapter_id;
    std::int64_t chapter_words = 0;
    std::int64_t manuscript_words = 0;
    std::int64_t words_delta = 0;
};

struct HourlyActivity {
    std::int64_t hour = 0;
    std::int64_t words_added = 0;
    std::int64_t words_deleted = 0;
    std::int64_t net_words = 0;
    std::int64_t events = 0;
};

// One point of the manuscript's growth: a day and the total of its last entry.
using WordHistoryPoint = std::pair<std::string, std::int64_t>;

// Replies, keys in declaration order; a history point is [date, words].
Json writing_settings_json(const WritingSettings& s);
Json daily_stats_json(const DailyStats& d);
Json activity_entry_json(const WritingActivityEntry& e);
Json hourly_activity_json(const HourlyActivity& h);
Json word_history_json(const WordHistoryPoint& p);

// ---- logging ---------------------------------------------------------------------------

// Appends an entry and folds it into today's row: words added/deleted/net,
// active minutes by the session-gap rule, and the chapter (when given) added
// to the day's chapter list. Up to nine statements under one commit; a
// failing step ends the call with its error and keeps what the steps before it
// wrote.
Status record_writing_activity(sql::Database& db, std::optional<std::int64_t> chapter_id, std::int64_t chapter_words,
                               std::int64_t manuscript_words, std::int64_t words_delta);

// Adds `count` to today's words typed; a count of 0 or less writes nothing.
Status add_words_typed(sql::Database& db, std::int64_t count);

// The minutes one pause adds to a day: pauses from 1 second up to (not
// including) the session gap count, rounded to the nearest minute and at
// least 1; anything else adds 0. The gap in seconds saturates, so a huge
// stored gap counts every pause and a gap of 0 or less none.
std::int64_t active_minutes_for_pause(std::int64_t pause_seconds, std::int64_t session_gap_minutes);

// The chapter ids of a stored `chapters_touched` text. A text that is not a
// bracketed, comma-separated list of integers reads as the empty list.
std::vector<std::int64_t> parse_chapter_list(std::string_view stored);
// "[]", or "[a, b, c]".
std::string format_chapter_list(const std::vector<std::int64_t>& ids);

// ---- settings -------------------------------------------------------------------------

// The one settings row; "Query returned no rows" without it.
Result<WritingSettings> read_writing_settings(sql::Database& db);
// Stores both values as given (no range check); no row, no change, no error.
Status write_writing_settings(sql::Database& db, std::int64_t daily_goal, std::int64_t session_gap_minutes);

// ---- statistics -----------------------------------------------------------------------

// Today's row and those of the `days` days before it, by date. A negative
// count matches nothing.
Result<std::vector<DailyStats>> list_daily_stats_since(sql::Database& db, std::int64_t days);
Result<std::vector<DailyStats>> list_all_daily_stats(sql::Database& db);
// Entries whose stamp starts with `date` (a LIKE prefix: "2024-03" is a month,
// and % or _ inside it act as wildcards), by stamp.
Result<std::vector<WritingActivityEntry>> list_activity_for_day(sql::Database& db, std::string_view date);
// The same entries grouped by local hour; hours without entries are absent.
Result<std::vector<HourlyActivity>> list_hourly_activity(sql::Database& db, std::string_view date);
// Per day with entries, the manuscript total of its last (highest-id) entry.
Result<std::vector<WordHistoryPoint>> list_manuscript_word_history(sql::Database& db);

}  // namespace qwl::db
