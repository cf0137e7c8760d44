// The writing record at the size of a year of work: 250 writing days of 120
// logged changes each (30,000 activity entries and 250 day rows). Measures
// the Stats page's four load commands together, one logged change (through
// the command, on the open project's write-ahead log, and on a file left in
// the rollback journal), and the word-history query alone at 27,000 and
// 110,000 entries.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include <fmt/format.h>

#include "db/project.h"
#include "db/writing_activity.h"
#include "support/test_app.h"

namespace {

// Writes `days` days of `per_day` entries each, from 2024-01-01 on, a day
// every 1.46 calendar days, entries from 08:00 a minute or so apart.
void fill(qwl::sql::Database& db, int days, int per_day) {
    (void)db.exec("BEGIN");
    std::int64_t manuscript = 0;
    for (int d = 0; d < days; ++d) {
        int day_of_span = d * 365 / days;
        std::int64_t added = 0, deleted = 0;
        for (int e = 0; e < per_day; ++e) {
            std::int64_t delta = (e % 7 == 6) ? -12 : 9;
            manuscript += delta;
            if (delta > 0) added += delta;
            else deleted -= delta;
            int seconds = 8 * 3600 + e * 67;
            auto r = db.execute(
                "INSERT INTO writing_activity (timestamp, chapter_id, chapter_words, manuscript_words, words_delta) "
                "VALUES (strftime('%Y-%m-%dT%H:%M:%S', '2024-01-01', ?1, ?2), ?3, ?4, ?5, ?6)",
                fmt::format("+{} days", day_of_span), fmt::format("+{} seconds", seconds),
                static_cast<std::int64_t>(1 + e % 12), manuscript / 12, manuscript, delta);
            if (!r.ok()) throw std::runtime_error(r.error());
        }
        auto r = db.execute(
            "INSERT OR REPLACE INTO daily_stats (date, words_added, words_deleted, net_words, active_minutes, "
            "chapters_touched, words_typed) VALUES (date('2024-01-01', ?1), ?2, ?3, ?4, 130, "
            "'[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]', ?5)",
            fmt::format("+{} days", day_of_span), added, deleted, added - deleted, added);
        if (!r.ok()) throw std::runtime_error(r.error());
    }
    (void)db.exec("COMMIT");
}

std::string make_project(const qwl::testing::TempDir& dir, const std::string& name, int days, int per_day) {
    std::string path = (dir.path() / name).string();
    auto db = qwl::db::open_project_file(path);
    if (!db.ok()) throw std::runtime_error(db.error());
    fill(db.value(), days, per_day);
    return path;
}

const std::string& year_project() {
    static qwl::testing::TempDir dir;
    static const std::string path = make_project(dir, "Year.qwl", 250, 120);
    return path;
}

qwl::testing::TestApp& app_on(const std::string& path) {
    static qwl::testing::TestApp app;
    static std::string open;
    if (open != path) {
        qwl::Json args = qwl::Json::object();
        args["filepath"] = path;
        if (!app.call("open_project", args.dump()).ok()) throw std::runtime_error("open_project failed");
        open = path;
    }
    return app;
}

void BM_StatsPageLoad(benchmark::State& state) {
    auto& app = app_on(year_project());
    for (auto _ : state) {
        for (const char* name : {"get_all_daily_stats", "get_writing_settings", "get_manuscript_word_history"}) {
            qwl::Reply r = app.call(name, "{}");
            if (!r.ok()) state.SkipWithError(r.text.c_str());
            benchmark::DoNotOptimize(r);
        }
        qwl::Reply r = app.call("get_project_setting", R"({"key":"stats_metric"})");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_StatsPageLoad)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_LogWritingActivity(benchmark::State& state) {
    auto& app = app_on(year_project());
    for (auto _ : state) {
        qwl::Reply r = app.call("log_writing_activity",
                                R"({"chapterId":4,"chapterWords":1200,"manuscriptWords":90000,"wordsDelta":3})");
        if (!r.ok()) state.SkipWithError(r.text.c_str());
    }
}
BENCHMARK(BM_LogWritingActivity)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_WordHistoryQuery(benchmark::State& state) {
    // Each repetition calls this function again: the file is made once per size.
    static qwl::testing::TempDir dir;
    static std::map<int, std::string> made;
    const int per_day = static_cast<int>(state.range(0));
    auto& path = made[per_day];
    if (path.empty()) path = make_project(dir, fmt::format("History{}.qwl", per_day), 250, per_day);
    auto db = qwl::db::open_project_file(path);
    if (!db.ok()) throw std::runtime_error(db.error());
    for (auto _ : state) {
        auto rows = qwl::db::list_manuscript_word_history(db.value());
        if (!rows.ok()) state.SkipWithError(rows.error().c_str());
        benchmark::DoNotOptimize(rows);
    }
    state.counters["entries"] = 250.0 * per_day;
}
BENCHMARK(BM_WordHistoryQuery)->Arg(108)->Arg(440)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

namespace {

// The same change on a file kept in the rollback journal, where every commit
// syncs the journal and the file: what the record cost before the project
// connection wrote ahead to a log.
void BM_RecordUnderRollbackJournal(benchmark::State& state) {
    static qwl::testing::TempDir dir;
    static int made = 0;
    std::string path = make_project(dir, fmt::format("Rollback{}.qwl", made++), 250, 120);
    auto db = qwl::db::open_project_file(path);
    if (!db.ok()) throw std::runtime_error(db.error());
    for (auto _ : state) {
        auto r = qwl::db::record_writing_activity(db.value(), std::int64_t{4}, 1200, 90000, 3);
        if (!r.ok()) state.SkipWithError(r.error().c_str());
    }
}
BENCHMARK(BM_RecordUnderRollbackJournal)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
