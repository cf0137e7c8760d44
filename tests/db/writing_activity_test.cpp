// The writing record through the real commands, with the clock pinned (SQL's
// 'now' reads it through the clock VFS) and TZ set to a fixed offset, so every
// stamp, day and pause is exact.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "db/project_fixture.h"
#include "db/writing_activity.h"
#include "util/clock.h"

namespace qwl {
namespace {

using testing::ProjectTest;

// Local time is UTC+3 all year (no daylight saving) while a test runs.
constexpr const char* kZone = "QWL-3";
constexpr std::int64_t kZoneOffsetSeconds = 3 * 3600;

class WritingActivityTest : public ProjectTest {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        saved_tz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", kZone, 1);
        tzset();
        now_ = std::make_shared<std::atomic<std::int64_t>>(0);
        auto now = now_;
        clock::set_for_testing([now] { return clock::TimePoint(std::chrono::milliseconds(now->load())); });
        at("2024-03-05 09:00:00");
        ProjectTest::SetUp();
    }
    void TearDown() override {
        clock::set_for_testing(nullptr);
        if (saved_tz_) setenv("TZ", saved_tz_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

    // Sets the clock to a local time "YYYY-MM-DD HH:MM:SS".
    void at(const std::string& local) {
        std::tm tm{};
        ASSERT_NE(strptime(local.c_str(), "%Y-%m-%d %H:%M:%S", &tm), nullptr) << local;
        std::int64_t utc = static_cast<std::int64_t>(timegm(&tm)) - kZoneOffsetSeconds;
        now_->store(utc * 1000);
    }
    void advance(std::int64_t seconds) { now_->fetch_add(seconds * 1000); }

    void log(std::optional<std::int64_t> chapter, std::int64_t delta, std::int64_t chapter_words = 100,
             std::int64_t manuscript_words = 1000) {
        Json a = Json::object();
        a["chapterId"] = chapter ? Json(*chapter) : Json(nullptr);
        a["chapterWords"] = chapter_words;
        a["manuscriptWords"] = manuscript_words;
        a["wordsDelta"] = delta;
        app().ok("log_writing_activity", a.dump());
    }
    void settings(std::int64_t goal, std::int64_t gap) {
        app().ok("update_writing_settings",
                 Json({{"dailyGoal", goal}, {"sessionGapMinutes", gap}}).dump());
    }
    std::int64_t minutes(const std::string& day) {
        return count("SELECT COALESCE((SELECT active_minutes FROM daily_stats WHERE date = '" + day + "'), -1)");
    }
    // Today by the pinned clock, read on the project's own connection.
    std::int64_t today_minutes() {
        return count("SELECT active_minutes FROM daily_stats WHERE date = strftime('%Y-%m-%d', 'now', 'localtime')");
    }
    JsonIn day_row(const std::string& day) {
        for (const auto& d : app().ok("get_all_daily_stats"))
            if (d["date"] == day) return d;
        return JsonIn();
    }

    std::shared_ptr<std::atomic<std::int64_t>> now_;
    std::optional<std::string> saved_tz_;
};

TEST_F(WritingActivityTest, StampsAndDaysAreLocalTimeOfThePinnedClock) {
    at("2024-03-05 23:30:15");
    log(4, 10);
    EXPECT_EQ(strings("SELECT timestamp FROM writing_activity"), std::vector<std::string>{"2024-03-05T23:30:15"});
    // 20:30 UTC: the day is the local one.
    EXPECT_EQ(strings("SELECT date FROM daily_stats"), std::vector<std::string>{"2024-03-05"});
}

TEST_F(WritingActivityTest, WorkedExampleOfTheSessionGap) {
    // Pauses of none, 40, 90, 2570 and 90 seconds add 0, 1, 2, 0 and 2 minutes.
    for (const char* t : {"2024-03-05 10:00:00", "2024-03-05 10:00:40", "2024-03-05 10:02:10",
                          "2024-03-05 10:45:00", "2024-03-05 10:46:30"}) {
        at(t);
        log(1, 5);
    }
    EXPECT_EQ(minutes("2024-03-05"), 5);
    JsonIn d = day_row("2024-03-05");
    EXPECT_EQ(d["words_added"], 25);
    EXPECT_EQ(d["net_words"], 25);
    EXPECT_EQ(d["chapters_touched"], "[1]");
}

TEST_F(WritingActivityTest, MinutesAddedByOnePause) {
    struct Case {
        std::int64_t gap_minutes;
        std::int64_t pause_seconds;  // negative: the clock was set back
        std::int64_t added;
    };
    const Case cases[] = {
        {30, 0, 0},      // same second
        {30, 1, 1},      {30, 29, 1},   {30, 30, 1},  {30, 89, 1},  // rounded, at least 1
        {30, 90, 2},     {30, 149, 2},  {30, 150, 3}, {30, 209, 3},
        {30, 1799, 30},  // one second under the gap
        {30, 1800, 0},   // the gap exactly
        {30, -40, 0},    // clock set back
        {0, 60, 0},      {-1, 60, 0},   // no gap: never a session
        {500, 29000, 483},
        {std::int64_t{1} << 62, 40000, 667},  // the gap in seconds saturates: every pause counts
        {LLONG_MAX, 90, 2},
        {LLONG_MIN, 90, 0},
    };
    std::int64_t day = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "gap " << c.gap_minutes << " pause " << c.pause_seconds);
        settings(1000, c.gap_minutes);
        // Each case at noon of a day of its own.
        at("2023-01-01 12:00:00");
        advance(2 * 86400 * ++day);
        log(1, 1);
        std::int64_t before = today_minutes();
        advance(c.pause_seconds);
        log(1, 1);
        EXPECT_EQ(today_minutes() - before, c.added);
    }
}

TEST(ActiveMinutesRule, SaturatesInsteadOfOverflowing) {
    EXPECT_EQ(db::active_minutes_for_pause(LLONG_MAX, LLONG_MAX), 0);  // not below the saturated gap
    EXPECT_EQ(db::active_minutes_for_pause(LLONG_MAX - 1, LLONG_MAX), LLONG_MAX / 60);
    EXPECT_EQ(db::active_minutes_for_pause(LLONG_MIN, 30), 0);
    EXPECT_EQ(db::active_minutes_for_pause(1, LLONG_MIN), 0);
}

TEST_F(WritingActivityTest, APauseOverMidnightCountsForTheNewDay) {
    at("2024-03-05 23:59:59");
    log(1, 3);
    at("2024-03-06 00:00:30");
    log(1, 4);
    EXPECT_EQ(minutes("2024-03-05"), 0);
    EXPECT_EQ(minutes("2024-03-06"), 1);
    EXPECT_EQ(day_row("2024-03-06")["net_words"], 4);
}

TEST_F(WritingActivityTest, ChangesFoldIntoTheDay) {
    log(12, -40);
    JsonIn d = day_row("2024-03-05");
    EXPECT_EQ(d["words_added"], 0);
    EXPECT_EQ(d["words_deleted"], 40);
    EXPECT_EQ(d["net_words"], -40);
    log(12, 25);
    log(12, 0);  // still an entry
    d = day_row("2024-03-05");
    EXPECT_EQ(d["words_added"], 25);
    EXPECT_EQ(d["words_deleted"], 40);
    EXPECT_EQ(d["net_words"], -15);
    EXPECT_EQ(count("SELECT COUNT(*) FROM writing_activity"), 3);
}

TEST_F(WritingActivityTest, ChaptersTouchedInFirstOrderOnceEach) {
    log(12, 1);
    log(1, 1);
    EXPECT_EQ(day_row("2024-03-05")["chapters_touched"], "[12, 1]");
    log(12, 1);
    log(1, 1);
    log(std::nullopt, 1);  // no chapter: list untouched, entry without one
    EXPECT_EQ(day_row("2024-03-05")["chapters_touched"], "[12, 1]");
    EXPECT_EQ(strings("SELECT quote(chapter_id) FROM writing_activity ORDER BY id DESC LIMIT 1"),
              std::vector<std::string>{"NULL"});
    log(-7, 1);
    EXPECT_EQ(day_row("2024-03-05")["chapters_touched"], "[12, 1, -7]");
}

TEST_F(WritingActivityTest, MembershipIsByElementAndAForeignListReadsEmpty) {
    struct Case {
        const char* stored;
        std::int64_t chapter;
        const char* after;
    };
    const Case cases[] = {
        {"[12]", 1, "[12, 1]"},      // "1" is inside the text but not an element
        {"[12]", 12, "[12]"},
        {"[3, 21]", 1, "[3, 21, 1]"},
        {"[3,21]", 21, "[3,21]"},    // already there: nothing written
        {"", 5, "[5]"},
        {"oops", 5, "[5]"},
        {"[1, x]", 1, "[1]"},
        {"[", 2, "[2]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        exec(fmt::format("DELETE FROM daily_stats; INSERT INTO daily_stats (date, chapters_touched) VALUES "
                         "('2024-03-05', '{}')",
                         c.stored));
        log(c.chapter, 1);
        EXPECT_EQ(strings("SELECT chapters_touched FROM daily_stats"), std::vector<std::string>{c.after});
    }
}

TEST_F(WritingActivityTest, TypedWordsNeedAPositiveCount) {
    app().ok("log_typed_words", R"({"count":0})");
    app().ok("log_typed_words", R"({"count":-3})");
    EXPECT_EQ(count("SELECT COUNT(*) FROM daily_stats"), 0);
    app().ok("log_typed_words", R"({"count":7})");
    JsonIn d = day_row("2024-03-05");
    EXPECT_EQ(d.dump(),
              R"({"active_minutes":0,"chapters_touched":"[]","date":"2024-03-05","net_words":0,"words_added":0,)"
              R"("words_deleted":0,"words_typed":7})");
    app().ok("log_typed_words", R"({"count":5})");
    log(2, 4);  // the words typed stay as they are
    EXPECT_EQ(day_row("2024-03-05")["words_typed"], 12);
    EXPECT_EQ(count("SELECT COUNT(*) FROM daily_stats"), 1);
}

TEST_F(WritingActivityTest, StoredGapsAtTheExtremesDoNotBreakLogging) {
    for (const char* gap : {"4611686018427387904", "-1", "9223372036854775807", "-9223372036854775808"}) {
        SCOPED_TRACE(gap);
        exec(std::string("UPDATE writing_settings SET session_gap_minutes = ") + gap);
        log(1, 1);
        advance(45);
        log(1, 1);
    }
    // 2^62 and the largest gap count the pause, -1 and the smallest do not.
    EXPECT_EQ(minutes("2024-03-05"), 2);
}

TEST_F(WritingActivityTest, AStrictRowMappingFailsTheWholeQuery) {
    exec("INSERT INTO writing_activity (timestamp, words_delta) VALUES ('garbage', 3)");
    // No hour and no date can be read from the stamp.
    EXPECT_EQ(app().fail("get_hourly_breakdown", R"({"date":"garb"})"),
              "Invalid column type Null at index: 0, name: hour");
    EXPECT_EQ(app().fail("get_manuscript_word_history"), "Invalid column type Null at index: 0, name: d");
    exec("INSERT INTO daily_stats (date, words_added) VALUES ('2024-01-01', 'many')");
    EXPECT_EQ(app().fail("get_all_daily_stats"), "Invalid column type Text at index: 1, name: words_added");
    // Logging measures no pause from an unreadable stamp and goes on.
    log(3, 2);
    EXPECT_EQ(minutes("2024-03-05"), 0);
    EXPECT_EQ(strings("SELECT net_words || ' ' || chapters_touched FROM daily_stats WHERE date = '2024-03-05'"),
              std::vector<std::string>{"2 [3]"});
}

// SQLite's integer addition gives a REAL where it overflows, a REAL stored in
// a day row used to fail every later statistics read for good, and SQL's SUM
// fails outright on overflow. Every sum and count holds at the 64-bit range
// instead, and what is stored stays an integer.
TEST_F(WritingActivityTest, SumsAndCountsSaturateAtThe64BitRange) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> deltas;  // logged in one hour of one day
        std::int64_t added, deleted, net;
    };
    const Case cases[] = {
        {"two huge additions", {LLONG_MAX, LLONG_MAX}, LLONG_MAX, 0, LLONG_MAX},
        {"huge, then small", {LLONG_MAX - 5, 10}, LLONG_MAX, 0, LLONG_MAX},
        {"two huge deletions", {LLONG_MIN, LLONG_MIN}, 0, LLONG_MAX, LLONG_MIN},
        {"the smallest change counts as the largest deletion", {LLONG_MIN}, 0, LLONG_MAX, LLONG_MIN},
        {"down from the top", {LLONG_MAX, LLONG_MAX, -7}, LLONG_MAX, 7, LLONG_MAX - 7},
        {"ordinary changes are exact", {120, -20, 5}, 125, 20, 105},
    };
    std::int64_t day = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        at("2023-01-01 12:00:00");
        advance(86400 * ++day);
        const std::string date = strings("SELECT strftime('%Y-%m-%d', 'now', 'localtime')").at(0);
        for (std::int64_t d : c.deltas) log(1, d);
        JsonIn row = day_row(date);
        EXPECT_EQ(row["words_added"], c.added);
        EXPECT_EQ(row["words_deleted"], c.deleted);
        EXPECT_EQ(row["net_words"], c.net);
        JsonIn hours = app().ok("get_hourly_breakdown", Json({{"date", date}}).dump());
        ASSERT_EQ(hours.size(), 1u);
        EXPECT_EQ(hours[0]["words_added"], c.added);
        EXPECT_EQ(hours[0]["words_deleted"], c.deleted);
        EXPECT_EQ(hours[0]["net_words"], c.net);
        EXPECT_EQ(hours[0]["events"], c.deltas.size());
    }
    // Typed words and active minutes hold at the top as well.
    for (int i = 0; i < 2; ++i) app().ok("log_typed_words", Json({{"count", LLONG_MAX}}).dump());
    exec("UPDATE daily_stats SET active_minutes = 9223372036854775806");
    advance(120);
    log(1, 1);
    JsonIn today = app().ok("get_daily_stats", R"({"days":0})");
    ASSERT_EQ(today.size(), 1u);
    EXPECT_EQ(today[0]["words_typed"], LLONG_MAX);
    EXPECT_EQ(today[0]["active_minutes"], LLONG_MAX);
    EXPECT_EQ(count("SELECT COUNT(*) FROM daily_stats WHERE typeof(words_added) != 'integer' OR "
                    "typeof(words_deleted) != 'integer' OR typeof(net_words) != 'integer' OR "
                    "typeof(active_minutes) != 'integer' OR typeof(words_typed) != 'integer'"),
              0);
    EXPECT_EQ(app().ok("get_all_daily_stats").size(), static_cast<std::size_t>(day));
}

// A project written before the sums saturated may hold REALs where counts
// belong; each is read as its integer, held to the 64-bit range, and the next
// change folds into it as an integer.
TEST_F(WritingActivityTest, StoredRealsReadAsClampedIntegers) {
    exec("INSERT INTO daily_stats (date, words_added, words_deleted, net_words, active_minutes, words_typed) "
         "VALUES ('2024-03-05', 1.8446744073709552e19, 1e300, -1.8446744073709552e19, 12.9, -0.5)");
    exec("INSERT INTO writing_activity (timestamp, chapter_id, chapter_words, manuscript_words, words_delta) "
         "VALUES ('2024-03-05T08:00:00', 1, 1e19, -1e19, 9.3e18)");
    exec("UPDATE writing_settings SET daily_goal = 1e30, session_gap_minutes = 30.7");
    JsonIn d = day_row("2024-03-05");
    EXPECT_EQ(d["words_added"], LLONG_MAX);
    EXPECT_EQ(d["words_deleted"], LLONG_MAX);
    EXPECT_EQ(d["net_words"], LLONG_MIN);
    EXPECT_EQ(d["active_minutes"], 12);
    EXPECT_EQ(d["words_typed"], 0);
    JsonIn entry = app().ok("get_writing_activity", R"({"date":"2024-03-05"})").at(0);
    EXPECT_EQ(entry["chapter_words"], LLONG_MAX);
    EXPECT_EQ(entry["manuscript_words"], LLONG_MIN);
    EXPECT_EQ(entry["words_delta"], LLONG_MAX);
    EXPECT_EQ(app().ok("get_manuscript_word_history").at(0).at(1), LLONG_MIN);
    EXPECT_EQ(app().ok("get_hourly_breakdown", R"({"date":"2024-03-05"})").at(0)["words_added"], LLONG_MAX);
    EXPECT_EQ(app().ok("get_writing_settings").dump(), R"({"daily_goal":9223372036854775807,"session_gap_minutes":30})");
    // Logging reads the settings and folds into the REAL row.
    log(1, 3);
    d = day_row("2024-03-05");
    EXPECT_EQ(d["words_added"], LLONG_MAX);
    EXPECT_EQ(d["net_words"], LLONG_MIN + 3);
    EXPECT_EQ(strings("SELECT typeof(words_added) || typeof(net_words) FROM daily_stats"),
              std::vector<std::string>{"integerinteger"});
    // Other storage classes are still refused.
    exec("UPDATE daily_stats SET words_typed = x'00'");
    EXPECT_EQ(app().fail("get_all_daily_stats"), "Invalid column type Blob at index: 6, name: words_typed");
}

TEST_F(WritingActivityTest, MissingSettingsRow) {
    exec("DELETE FROM writing_settings");
    EXPECT_EQ(app().fail("get_writing_settings"), "Query returned no rows");
    app().ok("update_writing_settings", R"({"dailyGoal":5,"sessionGapMinutes":5})");  // no row, no error
    // The first entry needs no settings; the second fails reading them after
    // the entry and the day's words are in.
    log(1, 3);
    advance(10);
    EXPECT_EQ(app().fail("log_writing_activity", R"({"chapterId":1,"chapterWords":1,"manuscriptWords":1,"wordsDelta":2})"),
              "Query returned no rows");
    EXPECT_EQ(count("SELECT COUNT(*) FROM writing_activity"), 2);
    EXPECT_EQ(count("SELECT net_words FROM daily_stats"), 5);
}

}  // namespace
}  // namespace qwl
