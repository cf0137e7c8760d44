// Automatic backups: stamps and the date arithmetic behind them, the trigger's
// decision, the copy (read-only source, temporary name, an existing name left
// alone, waiting for a writer), the kept failure, and pruning by real dates.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>

#include "db/backups.h"
#include "db/chapter_test_util.h"
#include "db/project.h"
#include "util/clock.h"

namespace qwl::testing::chapters {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

clock::TimePoint utc(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
    auto days = std::chrono::sys_days(std::chrono::year(y) / std::chrono::month(m) / std::chrono::day(d));
    return clock::TimePoint(days) + std::chrono::hours(hh) + std::chrono::minutes(mm) + std::chrono::seconds(ss);
}

// Pins the clock for one test.
class PinnedClock {
public:
    explicit PinnedClock(clock::TimePoint t) : now_(std::make_shared<std::atomic<std::int64_t>>(millis(t))) {
        auto now = now_;
        clock::set_for_testing([now] { return clock::TimePoint(std::chrono::milliseconds(now->load())); });
    }
    ~PinnedClock() { clock::set_for_testing(nullptr); }
    void set(clock::TimePoint t) { now_->store(millis(t)); }

private:
    static std::int64_t millis(clock::TimePoint t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    }
    std::shared_ptr<std::atomic<std::int64_t>> now_;
};

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
    return out;
}

void touch(const fs::path& p, const std::string& content = "x") {
    std::ofstream(p, std::ios::binary) << content;
}

// ---- stamps and date arithmetic -----------------------------------------------------------

TEST(BackupStamp, IsZeroPaddedUtcAndNeverBefore1970) {
    EXPECT_EQ(db::backup_stamp(utc(2026, 3, 9, 7, 5, 0)), "2026-03-09-07-05-00");
    EXPECT_EQ(db::backup_stamp(utc(1900, 1, 2, 3, 4, 5)), "1970-01-01-00-00-00");
    EXPECT_EQ(db::backup_stamp(utc(1969, 12, 31, 23, 59, 59)), "1970-01-01-00-00-00");
    EXPECT_EQ(db::backup_stamp(utc(2024, 2, 29, 23, 59, 59) + 999ms), "2024-02-29-23-59-59");
    EXPECT_EQ(db::backup_stamp(clock::TimePoint{}), "1970-01-01-00-00-00");
    PinnedClock pin(utc(2030, 12, 31, 12, 0, 1));
    EXPECT_EQ(db::backup_timestamp(), "2030-12-31-12-00-01");
}

TEST(BackupStamp, DayNumbersAreRealCalendarDays) {
    struct Case {
        const char* a;
        const char* b;
        std::int64_t days;  // b - a
    } cases[] = {
        {"2026-01-31", "2026-02-01", 1},   // a month of 31 days ends
        {"2026-02-28", "2026-03-01", 1},
        {"2024-02-28", "2024-03-01", 2},   // leap day
        {"2025-12-31", "2026-01-01", 1},
        {"2026-03-13", "2026-03-20", 7},
        {"+2026-3-1", "2026-03-01", 0},    // signs and missing zeros read as integers
        {"2026-03-01-anything-more", "2026-03-01", 0},
    };
    for (const auto& c : cases) {
        auto a = db::stamp_day_number(c.a), b = db::stamp_day_number(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        EXPECT_EQ(*b - *a, c.days) << c.a << " " << c.b;
    }
    EXPECT_EQ(db::stamp_day_number("1970-01-01"), 0);
    for (const char* bad : {"2026-02-29", "2026-02-30", "2026-13-01", "2026-00-10", "2026-01-00", "2026-01",
                            "20x6-01-01", "2026- 1-01", "", "--", "99999999999999999999-01-01"})
        EXPECT_FALSE(db::stamp_day_number(bad).has_value()) << bad;
}

TEST(BackupStamp, MinutesBetweenReadsFivePartsAndFailsWide) {
    EXPECT_EQ(db::minutes_between("2026-03-09-07-05-00", "2026-03-09-08-05-59"), 60);
    EXPECT_EQ(db::minutes_between("2026-03-09-08-05-00", "2026-03-09-07-05-00"), 60);  // absolute
    EXPECT_EQ(db::minutes_between("2026-01-31-10-00-00", "2026-02-01-10-00-00"), 1440);
    EXPECT_EQ(db::minutes_between("2026-03-09-07-05-xx", "2026-03-09-07-06-00"), 1);  // seconds not read
    for (const char* bad : {"", "not a stamp", "2026-03-09-07-05", "2026-03-09-24-00-00", "2026-03-09-07-60-00",
                            "2026-02-30-00-00-00"})
        EXPECT_EQ(db::minutes_between(bad, "2026-03-09-07-05-00"), INT64_MAX) << bad;
}

TEST(BackupPaths, FolderAndStemFollowTheProjectFile) {
    EXPECT_EQ(db::backup_folder("/w/Novel.qwl").value(), fs::path("/w/backups/Novel"));
    EXPECT_EQ(db::backup_folder("/w/Sea-Tales.qwl").value(), fs::path("/w/backups/Sea-Tales"));
    EXPECT_EQ(db::backup_folder("Novel.qwl").value(), fs::path("backups/Novel"));
    EXPECT_EQ(db::backup_stem("/w/\xff\xfe.qwl"), "project");
    EXPECT_EQ(db::backup_stem("/w/"), "project");
    EXPECT_EQ(db::backup_folder("/").error(), "No parent directory");
    EXPECT_EQ(db::backup_folder("").error(), "No parent directory");
}

// ---- the trigger ---------------------------------------------------------------------------

class BackupTrigger : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = (dir_ / "Novel.qwl").string();
        auto conn = state_.conn.lock();
        **conn = db::open_project_file(path_).take();
        **state_.path.lock() = path_;
    }
    // Runs the trigger; returns the paths of the jobs it started.
    std::vector<std::string> trigger() {
        std::vector<std::string> started;
        auto r = db::with_project(state_, [&](sql::Database& conn) -> Result<int> {
            db::start_backup_if_due(conn, state_, [&](std::function<void()>) { started.push_back(path_); });
            return 0;
        });
        EXPECT_TRUE(r.ok());
        return started;
    }
    void set(const std::string& sql) {
        auto r = db::with_project(state_, [&](sql::Database& conn) -> Result<int> {
            QWL_TRY(conn.exec(sql));
            return 0;
        });
        ASSERT_TRUE(r.ok()) << r.error();
    }
    db::BackupSettings settings() {
        return db::with_project(state_, [](sql::Database& conn) { return db::get_backup_settings(conn); }).take();
    }

    TempDir dir_;
    std::string path_;
    db::AppState state_;
};

TEST_F(BackupTrigger, ABackupIsDueFromTheLastCompleteOneAndTheTriggerRecordsNothing) {
    PinnedClock pin(utc(2026, 3, 9, 7, 5, 0));
    EXPECT_EQ(settings().interval_minutes, 60);
    EXPECT_EQ(settings().last_backup_at, "");
    EXPECT_EQ(trigger().size(), 1u);
    // The time is the job's to record, once its copy is complete.
    EXPECT_EQ(settings().last_backup_at, "");
    set("UPDATE writing_settings SET last_backup_at = '2026-03-09-07-05-00'");
    pin.set(utc(2026, 3, 9, 8, 4, 59));
    EXPECT_TRUE(trigger().empty());
    pin.set(utc(2026, 3, 9, 8, 5, 0));
    EXPECT_EQ(trigger().size(), 1u);
    // A clock set back by at least the interval counts too: the difference is absolute.
    pin.set(utc(2026, 3, 9, 6, 0, 0));
    EXPECT_EQ(trigger().size(), 1u);
    // Over a month's end the gap is a real day, not nothing.
    set("UPDATE writing_settings SET backup_interval_minutes = 600, last_backup_at = '2026-01-31-10-00-00'");
    pin.set(utc(2026, 2, 1, 10, 0, 0));
    EXPECT_EQ(trigger().size(), 1u);
}

TEST_F(BackupTrigger, NoIntervalMeansNoBackupWhateverTheLastStamp) {
    PinnedClock pin(utc(2026, 3, 9, 7, 5, 0));
    for (const char* sql : {"UPDATE writing_settings SET backup_interval_minutes = 0",
                            "UPDATE writing_settings SET backup_interval_minutes = -5, last_backup_at = ''",
                            "UPDATE writing_settings SET backup_interval_minutes = 0, last_backup_at = 'junk'"}) {
        set(sql);
        std::string before = settings().last_backup_at;
        EXPECT_TRUE(trigger().empty()) << sql;
        EXPECT_EQ(settings().last_backup_at, before);
    }
}

TEST_F(BackupTrigger, AnUnreadableStampMakesItDue) {
    PinnedClock pin(utc(2026, 3, 9, 7, 5, 0));
    set("UPDATE writing_settings SET last_backup_at = 'yesterday-ish'");
    EXPECT_EQ(trigger().size(), 1u);
}

TEST_F(BackupTrigger, WithoutPathOrWithAPoisonedPathLockNothingStartsOrIsRecorded) {
    PinnedClock pin(utc(2026, 3, 9, 7, 5, 0));
    **state_.path.lock() = "";
    EXPECT_TRUE(trigger().empty());
    EXPECT_EQ(settings().last_backup_at, "");

    **state_.path.lock() = path_;
    try {
        auto l = state_.path.lock();
        throw std::runtime_error("fault while holding the path");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(state_.path.poisoned());
    pin.set(utc(2026, 3, 9, 9, 0, 0));
    EXPECT_TRUE(trigger().empty());
    EXPECT_EQ(settings().last_backup_at, "");
}

TEST_F(BackupTrigger, OneCopyOfAProjectRunsAtATime) {
    PinnedClock pin(utc(2026, 3, 9, 7, 5, 0));
    // A job that has been started and not finished (held here until released).
    std::vector<std::function<void()>> held;
    auto r = db::with_project(state_, [&](sql::Database& conn) -> Result<int> {
        db::start_backup_if_due(conn, state_, [&](std::function<void()> job) { held.push_back(std::move(job)); });
        return 0;
    });
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(db::backups_in_flight(), 1);
    EXPECT_TRUE(trigger().empty());  // due, but its copy is still running
    held[0]();                       // the job runs and completes its copy
    EXPECT_EQ(db::backups_in_flight(), 0);
    EXPECT_EQ(settings().last_backup_at, "2026-03-09-07-05-00");
    EXPECT_TRUE(trigger().empty());  // now within the interval
}

TEST_F(BackupTrigger, AMissingSettingsRowOnlySkipsTheBackup) {
    set("DELETE FROM writing_settings");
    EXPECT_TRUE(trigger().empty());
}

// ---- the copy, through the real commands ------------------------------------------------------

class Backups : public ChapterProjectTest {
protected:
    fs::path folder() const { return dir_.path() / "backups" / "Novel"; }
    void save_and_wait(std::int64_t id) {
        save(id, {});
        ASSERT_TRUE(db::wait_for_backups(30s));
    }
    std::string log_text() {
        std::string out;
        for (const auto& f : fs::directory_iterator(app_.data_dir() / "data" / "logs")) out += read_file(f.path());
        return out;
    }
};

TEST_F(Backups, TheFirstSaveWritesACompleteCopyAndTheNextOneWithinTheIntervalNothing) {
    PinnedClock pin(utc(2026, 3, 9, 7, 5, 0));
    std::int64_t id = add_chapter("Kept in the copy");
    save_and_wait(id);
    EXPECT_EQ(names_in(folder()), std::set<std::string>{"Novel-2026-03-09-07-05-00.qwl"});
    {
        auto copy = open_raw(folder() / "Novel-2026-03-09-07-05-00.qwl");
        EXPECT_EQ(strings(copy, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        EXPECT_EQ(strings(copy, "SELECT title FROM chapters"), std::vector<std::string>{"Kept in the copy"});
        // The time of a backup is written only once its copy is complete.
        EXPECT_EQ(strings(copy, "SELECT last_backup_at FROM writing_settings"), std::vector<std::string>{""});
    }
    EXPECT_EQ(value("SELECT last_backup_at FROM writing_settings"), "2026-03-09-07-05-00");
    EXPECT_NE(log_text().find("[backup] created: " + (folder() / "Novel-2026-03-09-07-05-00.qwl").string()),
              std::string::npos);

    pin.set(utc(2026, 3, 9, 7, 40, 0));
    save_and_wait(id);
    EXPECT_EQ(names_in(folder()).size(), 1u);
    pin.set(utc(2026, 3, 9, 8, 5, 0));
    save_and_wait(id);
    EXPECT_EQ(names_in(folder()), (std::set<std::string>{"Novel-2026-03-09-07-05-00.qwl", "Novel-2026-03-09-08-05-00.qwl"}));
    EXPECT_TRUE(ok("get_project_setting", R"({"key": "backup_last_error"})").is_null());
}

TEST_F(Backups, IntervalCommandsStoreAnyInteger) {
    EXPECT_EQ(ok("get_backup_interval"), 60);
    for (std::int64_t m : {0, -5, 1440, 100000}) {
        ok("set_backup_interval", fmt::format(R"({{"minutes": {}}})", m));
        EXPECT_EQ(ok("get_backup_interval"), m);
    }
    EXPECT_EQ(fail("set_backup_interval", R"({"minutes": 5.5})").rfind("invalid args `minutes`", 0), 0u);
    ok("set_backup_interval", R"({"minutes": 0})");
    save_and_wait(add_chapter("a"));
    EXPECT_FALSE(fs::exists(dir_.path() / "backups"));
}

TEST_F(Backups, AFolderThatCannotBeMadeIsLoggedKeptAndClearedByTheNextGoodCopy) {
    PinnedClock pin(utc(2026, 3, 9, 7, 5, 0));
    fs::create_directories(dir_.path() / "backups");
    touch(folder());  // a plain file where the project's backup folder belongs
    std::int64_t id = add_chapter("a");
    save_and_wait(id);  // the save itself succeeds
    EXPECT_NE(log_text().find("[backup] failed: mkdir failed: "), std::string::npos) << log_text();
    JsonIn kept = JsonIn::parse(ok("get_project_setting", R"({"key": "backup_last_error"})").get<std::string>());
    EXPECT_EQ(kept["at"], "2026-03-09-07-05-00");
    EXPECT_EQ(kept["error"].get<std::string>().rfind("mkdir failed: ", 0), 0u);
    // No backup was made, so none is recorded: the next save tries again.
    EXPECT_EQ(value("SELECT last_backup_at FROM writing_settings"), "");

    fs::remove(folder());
    pin.set(utc(2026, 3, 9, 7, 6, 0));
    save_and_wait(id);
    EXPECT_EQ(names_in(folder()), std::set<std::string>{"Novel-2026-03-09-07-06-00.qwl"});
    EXPECT_EQ(value("SELECT last_backup_at FROM writing_settings"), "2026-03-09-07-06-00");
    EXPECT_TRUE(ok("get_project_setting", R"({"key": "backup_last_error"})").is_null());
}

TEST_F(Backups, AReadOnlyBackupsFolderIsLoggedAndTheSaveStillSucceeds) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root; the blocked-folder test covers this";
    PinnedClock pin(utc(2026, 3, 9, 7, 5, 0));
    fs::create_directories(dir_.path() / "backups");
    fs::permissions(dir_.path() / "backups", fs::perms::owner_read | fs::perms::owner_exec);
    save_and_wait(add_chapter("a"));
    fs::permissions(dir_.path() / "backups", fs::perms::owner_all);
    EXPECT_NE(log_text().find("[backup] failed: mkdir failed: "), std::string::npos);
}

TEST_F(Backups, ACopyIsNeverWrittenOverAnExistingFile) {
    PinnedClock pin(utc(2026, 3, 9, 7, 5, 0));
    fs::create_directories(folder());
    const fs::path taken = folder() / "Novel-2026-03-09-07-05-00.qwl";
    touch(taken, "someone else's file");
    EXPECT_EQ(db::create_backup(project_path().string()).error(), "vacuum into failed: output file already exists");
    EXPECT_EQ(read_file(taken), "someone else's file");
    EXPECT_EQ(names_in(folder()), std::set<std::string>{"Novel-2026-03-09-07-05-00.qwl"});
}

TEST_F(Backups, AProjectThatVanishedIsNeverRecreated) {
    const fs::path gone = dir_.path() / "Gone.qwl";
    auto r = db::create_backup(gone.string());
    EXPECT_EQ(r.error(), "open source: unable to open database file");
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_FALSE(fs::exists(dir_.path() / "backups"));
    db::run_backup_job(gone.string());  // the job logs and tries to keep the failure
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_NE(log_text().find("[backup] failed: open source: unable to open database file"), std::string::npos);
}

// The open project writes ahead to a log, so a copy and a save never wait
// for each other: the copy reads what was committed when it began.
TEST_F(Backups, TheCopyAndASaveDoNotWaitForEachOther) {
    PinnedClock pin(utc(2026, 3, 9, 7, 5, 0));
    std::int64_t id = add_chapter("a");
    ok("set_backup_interval", R"({"minutes": 0})");
    save(id, fixture_bytes("emoji"));

    // A writer is in the middle of a transaction: the copy holds what was
    // committed before it, not the unfinished change.
    auto writer = raw();
    ASSERT_TRUE(writer.exec("BEGIN IMMEDIATE; UPDATE chapters SET title = 'unfinished';").ok());
    auto copy = db::create_backup(project_path().string());
    ASSERT_TRUE(copy.ok()) << copy.error();
    ASSERT_TRUE(writer.exec("ROLLBACK").ok());
    auto copied = open_raw(folder() / "Novel-2026-03-09-07-05-00.qwl");
    EXPECT_EQ(strings(copied, "SELECT title FROM chapters"), std::vector<std::string>{"a"});
    EXPECT_EQ(strings(copied, fmt::format("SELECT hex(content) FROM chapters WHERE id = {}", id)),
              std::vector<std::string>{hex(fixture_bytes("emoji"))});

    // A reader (as a running copy is) keeps its view while a save goes through.
    auto reader = raw();
    ASSERT_TRUE(reader.exec("BEGIN; SELECT COUNT(*) FROM chapters;").ok());
    save(id, fixture_bytes("plain"));
    EXPECT_EQ(strings(reader, fmt::format("SELECT hex(content) FROM chapters WHERE id = {}", id)),
              std::vector<std::string>{hex(fixture_bytes("emoji"))});
    ASSERT_TRUE(reader.exec("COMMIT").ok());
    EXPECT_EQ(value(fmt::format("SELECT hex(content) FROM chapters WHERE id = {}", id)), hex(fixture_bytes("plain")));
}

TEST_F(Backups, ACopyStillRunningAtExitIsCutOffLeavesNothingAndIsKept) {
    PinnedClock pin(utc(2026, 3, 9, 7, 5, 0));
    add_chapter("a");
    // Another program holds the closed file (back in a rollback journal)
    // exclusively, so the copy cannot finish in time.
    ok("close_project");
    auto writer = raw();
    ASSERT_TRUE(writer.exec("BEGIN EXCLUSIVE").ok());
    std::thread job([&] { db::run_backup_job(project_path().string()); });
    while (db::backups_in_flight() == 0) std::this_thread::sleep_for(1ms);
    std::thread release([&] {
        std::this_thread::sleep_for(400ms);
        (void)writer.exec("COMMIT");
    });
    EXPECT_FALSE(db::finish_backups_before_exit(100ms));
    release.join();
    job.join();
    EXPECT_EQ(db::backups_in_flight(), 0);
    EXPECT_TRUE(names_in(folder()).empty());  // no copy, no temporary file, no journal
    open(project_path());
    JsonIn kept = JsonIn::parse(ok("get_project_setting", R"({"key": "backup_last_error"})").get<std::string>());
    EXPECT_EQ(kept["error"], db::kCopyCutShort);
    EXPECT_EQ(value("SELECT last_backup_at FROM writing_settings"), "");
    EXPECT_NE(log_text().find("[backup] cut off at exit: " + project_path().string()), std::string::npos);
    // With nothing running the wait is over at once.
    EXPECT_TRUE(db::finish_backups_before_exit(0ms));
}

// ---- pruning -------------------------------------------------------------------------------------

TEST_F(Backups, PruningKeepsAWeekInFullAndTheEarliestCopyOfEachOlderDay) {
    PinnedClock pin(utc(2026, 3, 20, 12, 0, 0));
    const fs::path dir = dir_.path() / "prune";
    fs::create_directories(dir);
    const std::vector<std::pair<std::string, bool>> files = {
        // within 7 days either way: all kept
        {"Novel-2026-03-13-10-00-00.qwl", true},
        {"Novel-2026-03-13-09-00-00.qwl", true},
        {"Novel-2026-03-27-10-00-00.qwl", true},
        {"Novel-2026-03-27-11-00-00.qwl", true},
        // 8 days back: the earliest of the day stays
        {"Novel-2026-03-12-10-00-00.qwl", false},
        {"Novel-2026-03-12-09-00-00.qwl", true},
        {"Novel-2026-03-12-23-59-59.qwl", false},
        // further ahead than a week: thinned the same way
        {"Novel-2026-04-01-08-00-00.qwl", true},
        {"Novel-2026-04-01-08-00-01.qwl", false},
        // the last day of a month and the first of the next are different days
        {"Novel-2026-01-31-10-00-00.qwl", true},
        {"Novel-2026-02-01-09-00-00.qwl", true},
        // a stem with dashes: the date is read from the last six parts
        {"Sea-Tales-2026-01-05-10-00-00.qwl", true},
        {"Sea-Tales-2026-01-05-11-00-00.qwl", false},
        // a repeated extension is stripped whole and joins its day
        {"Novel-2026-01-31-11-00-00.qwl.qwl", false},
        // never deleted: other names, other case, unreadable or impossible dates
        {"notes.qwl", true},
        {"backup.QWL", true},
        {"Novel-2026-01-05-10-00-00.QWL", true},
        {"x-aa-bb-cc-00-00-00.qwl", true},
        {"y-aa-bb-cc-00-00-01.qwl", true},
        {"Novel-2026-02-30-10-00-00.qwl", true},
        {"Novel-2026-02-30-11-00-00.qwl", true},
        {"readme.txt", true},
        {"Novel-2026-01-05.qwl", true},
    };
    for (const auto& [name, kept] : files) touch(dir / name);
    fs::create_directories(dir / "Novel-2026-01-31-08-00-00.qwl");  // a folder is not a copy
    // Unfinished copies are not the pruning's business (the copy removes abandoned ones).
    touch(dir / "Novel-2026-03-20-11-00-00.qwl.partial-1-1");

    db::prune_backups(dir);

    std::set<std::string> want = {"Novel-2026-01-31-08-00-00.qwl", "Novel-2026-03-20-11-00-00.qwl.partial-1-1"};
    for (const auto& [name, kept] : files)
        if (kept) want.insert(name);
    EXPECT_EQ(names_in(dir), want);
    const std::string log = log_text();
    EXPECT_NE(log.find("[backup] cleaned up old backup: " + (dir / "Novel-2026-03-12-10-00-00.qwl").string()),
              std::string::npos);

    // A folder that cannot be listed is no failure.
    db::prune_backups(dir / "missing");
}

}  // namespace
}  // namespace qwl::testing::chapters
