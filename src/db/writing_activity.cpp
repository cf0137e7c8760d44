#include "db/writing_activity.h"

#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "db/journal.h"

namespace qwl::db {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) return (a < 0) == (b < 0) ? kMax : kMin;
    return r;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
    return r;
}

// SQL for `column` + `addend` held to the 64-bit range. SQLite's own integer
// addition turns into a REAL where it overflows, and a day row holding a REAL
// would fail every later read of the statistics. A value an older version let
// become a REAL counts as its clamped integer (CAST clamps a REAL).
std::string saturating_sum_sql(std::string_view column, std::string_view addend) {
    return fmt::format(
        "CASE WHEN {1} > 0 AND CAST({0} AS INTEGER) > 9223372036854775807 - {1} THEN 9223372036854775807\n"
        "        WHEN {1} < 0 AND CAST({0} AS INTEGER) < -9223372036854775807 - 1 - {1} THEN -9223372036854775807 - 1\n"
        "        ELSE CAST({0} AS INTEGER) + {1} END",
        column, addend);
}

// The counts of the statistics are read through sql::ClampedInt64 (see
// get_int64_clamped): a value SQLite stored as a REAL is its clamped integer.
using Count = sql::ClampedInt64;

Result<std::string> local_today(sql::Database& db) {
    return db.query_value<std::string>("SELECT strftime('%Y-%m-%d', 'now', 'localtime')");
}

// Whole seconds from `previous` (a stored local stamp) to now, truncated
// towards zero. Both instants are whole milliseconds apart, so the difference
// is rounded to milliseconds first: multiplying the raw difference of two
// Julian day numbers by 86400 lands a hair below the whole second about one
// time in six (90 s reads as 89), which would shift pauses across the minute
// boundaries. An unreadable stamp gives NULL, which fails the read.
Result<std::int64_t> seconds_since(sql::Database& db, const std::string& previous) {
    return db.query_value<std::int64_t>(
        "SELECT CAST(round((julianday('now', 'localtime') - julianday(?1)) * 86400000.0) AS INTEGER) / 1000",
        previous);
}

constexpr const char* kDailyColumns =
    "SELECT date, words_added, words_deleted, net_words, active_minutes, chapters_touched, words_typed\n"
    "    FROM daily_stats";

Result<DailyStats> read_daily(const sql::Statement& st) {
    auto [date, added, deleted, net, minutes, chapters, typed] =
        QWL_TRY((sql::read_row<std::string, Count, Count, Count, Count, std::string, Count>(st)));
    return DailyStats{std::move(date), added.value,       deleted.value, net.value, minutes.value,
                      std::move(chapters), typed.value};
}

std::string day_pattern(std::string_view date) { return std::string(date) + "%"; }

}  // namespace

Json writing_settings_json(const WritingSettings& s) {
    Json j = Json::object();
    j["daily_goal"] = s.daily_goal;
    j["session_gap_minutes"] = s.session_gap_minutes;
    return j;
}

Json daily_stats_json(const DailyStats& d) {
    Json j = Json::object();
    j["date"] = d.date;
    j["words_added"] = d.words_added;
    j["words_deleted"] = d.words_deleted;
    j["net_words"] = d.net_words;
    j["active_minutes"] = d.active_minutes;
    j["chapters_touched"] = d.chapters_touched;
    j["words_typed"] = d.words_typed;
    return j;
}

Json activity_entry_json(const WritingActivityEntry& e) {
    Json j = Json::object();
    j["id"] = e.id;
    j["timestamp"] = e.timestamp;
    j["chapter_id"] = e.chapter_id ? Json(*e.chapter_id) : Json(nullptr);
    j["chapter_words"] = e.chapter_words;
    j["manuscript_words"] = e.manuscript_words;
    j["words_delta"] = e.words_delta;
    return j;
}

Json hourly_activity_json(const HourlyActivity& h) {
    Json j = Json::object();
    j["hour"] = h.hour;
    j["words_added"] = h.words_added;
    j["words_deleted"] = h.words_deleted;
    j["net_words"] = h.net_words;
    j["events"] = h.events;
    return j;
}

Json word_history_json(const WordHistoryPoint& p) { return Json::array({p.first, p.second}); }

// ---- logging ---------------------------------------------------------------------------

std::int64_t active_minutes_for_pause(std::int64_t pause_seconds, std::int64_t session_gap_minutes) {
    if (pause_seconds < 1 || pause_seconds >= saturating_mul(session_gap_minutes, 60)) return 0;
    std::int64_t minutes = saturating_add(pause_seconds, 30) / 60;
    return minutes < 1 ? 1 : minutes;
}

std::vector<std::int64_t> parse_chapter_list(std::string_view stored) {
    std::vector<std::int64_t> ids;
    if (stored.size() < 2 || stored.front() != '[' || stored.back() != ']') return ids;
    std::string_view body = stored.substr(1, stored.size() - 2);
    auto trim = [](std::string_view s) {
        while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        return s;
    };
    if (trim(body).empty()) return ids;
    while (true) {
        std::size_t comma = body.find(',');
        std::string_view item = trim(body.substr(0, comma));
        std::int64_t id = 0;
        auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), id);
        if (item.empty() || ec != std::errc() || end != item.data() + item.size()) return {};
        ids.push_back(id);
        if (comma == std::string_view::npos) break;
        body.remove_prefix(comma + 1);
    }
    return ids;
}

std::string format_chapter_list(const std::vector<std::int64_t>& ids) {
    return fmt::format("[{}]", fmt::join(ids, ", "));
}

namespace {

Status record_steps(sql::Database& db, std::optional<std::int64_t> chapter_id, std::int64_t chapter_words,
                    std::int64_t manuscript_words, std::int64_t words_delta) {
    QWL_TRY(db.execute("INSERT INTO writing_activity (chapter_id, chapter_words, manuscript_words, words_delta) "
                       "VALUES (?1, ?2, ?3, ?4)",
                       chapter_id, chapter_words, manuscript_words, words_delta));
    const std::int64_t entry_id = db.last_insert_rowid();
    // Fixed once: an entry stamped 23:59:59 may still count towards the next
    // day when midnight passes between the statements.
    const std::string today = QWL_TRY(local_today(db));

    const std::int64_t added = words_delta > 0 ? words_delta : 0;
    // -INT64_MIN does not exist: such a change counts the largest deletion.
    const std::int64_t deleted = words_delta < 0 ? (words_delta == kMin ? kMax : -words_delta) : 0;
    static const std::string fold =
        "INSERT INTO daily_stats (date, words_added, words_deleted, net_words, active_minutes, "
        "chapters_touched) VALUES (?1, ?2, ?3, ?4, 0, '[]')\n"
        "ON CONFLICT(date) DO UPDATE SET words_added = " +
        saturating_sum_sql("words_added", "excluded.words_added") +
        ",\n    words_deleted = " + saturating_sum_sql("words_deleted", "excluded.words_deleted") +
        ",\n    net_words = " + saturating_sum_sql("net_words", "excluded.net_words");
    QWL_TRY(db.execute(fold, today, added, deleted, words_delta));

    // The pause since the entry before this one; without one (or when it
    // cannot be measured) this call adds no minutes.
    auto previous = db.query_optional<std::string>(
        "SELECT timestamp FROM writing_activity WHERE id < ?1 ORDER BY id DESC LIMIT 1", entry_id);
    if (previous.ok() && previous.value()) {
        auto pause = seconds_since(db, *previous.value());
        if (pause.ok()) {
            WritingSettings settings = QWL_TRY(read_writing_settings(db));
            std::int64_t minutes = active_minutes_for_pause(pause.value(), settings.session_gap_minutes);
            static const std::string add_minutes =
                "UPDATE daily_stats SET active_minutes = " + saturating_sum_sql("active_minutes", "?1") +
                " WHERE date = ?2";
            if (minutes > 0) QWL_TRY(db.execute(add_minutes, minutes, today));
        }
    }

    if (!chapter_id) return {};
    auto stored = db.query_value<std::string>("SELECT chapters_touched FROM daily_stats WHERE date = ?1", today);
    std::vector<std::int64_t> ids = stored.ok() ? parse_chapter_list(stored.value()) : std::vector<std::int64_t>{};
    for (std::int64_t id : ids)
        if (id == *chapter_id) return {};
    ids.push_back(*chapter_id);
    QWL_TRY(db.execute("UPDATE daily_stats SET chapters_touched = ?1 WHERE date = ?2", format_chapter_list(ids),
                       today));
    return {};
}

}  // namespace

Status record_writing_activity(sql::Database& db, std::optional<std::int64_t> chapter_id, std::int64_t chapter_words,
                               std::int64_t manuscript_words, std::int64_t words_delta) {
    // One commit for the whole call instead of one per statement, and that
    // commit without a sync of its own: the record is written after every
    // autosave, and a power cut may cost its last entries, never the text the
    // save before it synced. The steps keep their one-by-one outcome: the
    // transaction is committed after a failing step too, so what the steps
    // before it wrote stays, and a failed statement itself changed nothing.
    RelaxedSync relaxed(db);
    auto tx = QWL_TRY(db.transaction());
    Status steps = record_steps(db, chapter_id, chapter_words, manuscript_words, words_delta);
    Status committed = tx.commit();
    if (!steps.ok()) return steps;
    return committed;
}

Status add_words_typed(sql::Database& db, std::int64_t count) {
    if (count <= 0) return {};
    RelaxedSync relaxed(db);
    const std::string today = QWL_TRY(local_today(db));
    static const std::string add_typed =
        "INSERT INTO daily_stats (date, words_added, words_deleted, net_words, active_minutes, "
        "chapters_touched, words_typed) VALUES (?1, 0, 0, 0, 0, '[]', ?2)\n"
        "ON CONFLICT(date) DO UPDATE SET words_typed = " +
        saturating_sum_sql("words_typed", "excluded.words_typed");
    QWL_TRY(db.execute(add_typed, today, count));
    return {};
}

// ---- settings -------------------------------------------------------------------------

Result<WritingSettings> read_writing_settings(sql::Database& db) {
    auto [goal, gap] = QWL_TRY((db.query_row<Count, Count>(
        "SELECT daily_goal, session_gap_minutes FROM writing_settings WHERE id = 1")));
    return WritingSettings{goal.value, gap.value};
}

Status write_writing_settings(sql::Database& db, std::int64_t daily_goal, std::int64_t session_gap_minutes) {
    QWL_TRY(db.execute("UPDATE writing_settings SET daily_goal = ?1, session_gap_minutes = ?2 WHERE id = 1",
                       daily_goal, session_gap_minutes));
    return {};
}

// ---- statistics -----------------------------------------------------------------------

Result<std::vector<DailyStats>> list_daily_stats_since(sql::Database& db, std::int64_t days) {
    // A negative count makes "--5 days", which SQLite refuses: date() is then
    // NULL and no row compares true.
    return db.query_map<DailyStats>(std::string(kDailyColumns) +
                                        "\n    WHERE date >= date('now', 'localtime', ?1)\n    ORDER BY date ASC",
                                    read_daily, fmt::format("-{} days", days));
}

Result<std::vector<DailyStats>> list_all_daily_stats(sql::Database& db) {
    return db.query_map<DailyStats>(std::string(kDailyColumns) + " ORDER BY date ASC", read_daily);
}

Result<std::vector<WritingActivityEntry>> list_activity_for_day(sql::Database& db, std::string_view date) {
    return db.query_map<WritingActivityEntry>(
        "SELECT id, timestamp, chapter_id, chapter_words, manuscript_words, words_delta\n"
        "    FROM writing_activity\n"
        "    WHERE timestamp LIKE ?1\n"
        "    ORDER BY timestamp ASC",
        [](const sql::Statement& st) -> Result<WritingActivityEntry> {
            auto [id, stamp, chapter, chapter_words, manuscript_words, delta] =
                QWL_TRY((sql::read_row<std::int64_t, std::string, std::optional<std::int64_t>, Count, Count, Count>(
                    st)));
            return WritingActivityEntry{id,          std::move(stamp),       chapter,
                                        chapter_words.value, manuscript_words.value, delta.value};
        },
        day_pattern(date));
}

Result<std::vector<HourlyActivity>> list_hourly_activity(sql::Database& db, std::string_view date) {
    // Summed here rather than by SQL's SUM, which fails outright with
    // "integer overflow" once two huge changes meet in one hour (and negating
    // the smallest change gives a REAL): each sum saturates instead.
    struct Row {
        std::int64_t hour = 0, delta = 0;
    };
    auto rows = QWL_TRY(db.query_map<Row>(
        "SELECT CAST(strftime('%H', timestamp) AS INTEGER) as hour, words_delta\n"
        "    FROM writing_activity\n"
        "    WHERE timestamp LIKE ?1\n"
        "    ORDER BY hour ASC",
        [](const sql::Statement& st) -> Result<Row> {
            auto [hour, delta] = QWL_TRY((sql::read_row<std::int64_t, Count>(st)));
            return Row{hour, delta.value};
        },
        day_pattern(date)));
    std::vector<HourlyActivity> out;
    for (const Row& r : rows) {
        if (out.empty() || out.back().hour != r.hour) out.push_back(HourlyActivity{r.hour, 0, 0, 0, 0});
        HourlyActivity& h = out.back();
        if (r.delta > 0) h.words_added = saturating_add(h.words_added, r.delta);
        // The size of the smallest change does not exist: it counts as the largest.
        if (r.delta < 0) h.words_deleted = saturating_add(h.words_deleted, r.delta == kMin ? kMax : -r.delta);
        h.net_words = saturating_add(h.net_words, r.delta);
        h.events = saturating_add(h.events, 1);
    }
    return out;
}

Result<std::vector<WordHistoryPoint>> list_manuscript_word_history(sql::Database& db) {
    return db.query_map<WordHistoryPoint>(
        "SELECT date(timestamp) as d, manuscript_words\n"
        "    FROM writing_activity\n"
        "    WHERE id IN (SELECT MAX(id) FROM writing_activity GROUP BY date(timestamp))\n"
        "    ORDER BY d ASC",
        [](const sql::Statement& st) -> Result<WordHistoryPoint> {
            auto [day, words] = QWL_TRY((sql::read_row<std::string, Count>(st)));
            return WordHistoryPoint{std::move(day), words.value};
        });
}

}  // namespace qwl::db
