// Whole copies under a temporary name: a finished copy takes its name, a
// failed or cut-off one leaves nothing behind, and temporary files of copies
// that no longer run are removed while those still being written stay.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "db/db_test_util.h"
#include "db/whole_copy.h"
#include "support/test_app.h"

namespace qwl::testing {
namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

void touch(const fs::path& p) { std::ofstream(p.string()) << "x"; }

// A database of a few hundred pages, so a copy takes many steps.
fs::path make_source(const TempDir& dir) {
    fs::path p = dir / "source.db";
    build_from_sql(p, "CREATE TABLE t (v BLOB);"
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                      "INSERT INTO t SELECT randomblob(800) FROM n;");
    return p;
}

TEST(WholeCopy, AFinishedCopyTakesItsNameAndNeverAnExistingOne) {
    TempDir dir;
    auto source = open_raw(make_source(dir));
    fs::create_directories(dir / "out");
    const fs::path target = dir / "out" / "copy.db";
    ASSERT_TRUE(db::write_whole_copy(source, target.string()).ok());
    EXPECT_EQ(names_in(dir / "out"), std::set<std::string>{"copy.db"});
    auto copy = open_raw(target);
    EXPECT_EQ(strings(copy, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(count(copy, "SELECT COUNT(*) FROM t"), 2000);

    // Whatever holds the name stays as it is, an empty file too.
    const fs::path empty = dir / "out" / "empty.db";
    { std::ofstream(empty.string()); }
    for (const fs::path& taken : {target, empty}) {
        auto before = fs::file_size(taken);
        auto r = db::write_whole_copy(source, taken.string());
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "output file already exists");
        EXPECT_EQ(fs::file_size(taken), before);
    }
    EXPECT_EQ(names_in(dir / "out"), (std::set<std::string>{"copy.db", "empty.db"}));
}

TEST(WholeCopy, ACopyCutShortOrFailedLeavesNothing) {
    TempDir dir;
    auto source = open_raw(make_source(dir));
    fs::create_directories(dir / "out");
    const fs::path target = dir / "out" / "copy.db";

    // Cut short while it waits for another program's lock on the source: it
    // stops waiting at once instead of after its ten seconds.
    db::CopyInterrupt control;
    {
        auto writer = open_raw(dir / "source.db");
        ASSERT_TRUE(writer.exec("BEGIN EXCLUSIVE").ok());
        std::thread stop([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            control.interrupt();
        });
        auto started = std::chrono::steady_clock::now();
        auto r = db::write_whole_copy(source, target.string(), &control);
        stop.join();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), db::kCopyCutShort);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_TRUE(names_in(dir / "out").empty());
        ASSERT_TRUE(writer.exec("COMMIT").ok());
    }

    // Asked to stop before it began: it does not begin.
    auto r = db::write_whole_copy(source, target.string(), &control);
    EXPECT_EQ(r.error(), db::kCopyCutShort);
    EXPECT_TRUE(names_in(dir / "out").empty());

    // A folder that is not there: SQLite's reason, and nothing made.
    r = db::write_whole_copy(source, (dir / "missing" / "copy.db").string());
    ASSERT_FALSE(r.ok());
    // SQLite names the file it could not make ("unable to open database: …").
    EXPECT_EQ(r.error().rfind("unable to open database", 0), 0u) << r.error();
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(WholeCopy, OnlyTemporaryFilesOfCopiesThatNoLongerRunAreRemoved) {
    TempDir dir;
    // A process that has ended.
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    const std::string dead = std::to_string(child), self = std::to_string(::getpid());

    const std::vector<std::pair<std::string, bool>> files = {
        {"N-1.qwl.partial-" + dead + "-1", false},          // its owner has ended
        {"N-1.qwl.partial-" + dead + "-1-journal", false},  // and the journal beside it
        {"N-2.qwl.partial-" + self + "-77", false},         // this process, no copy running
        {"N-3.qwl.partial-1-5", true},                      // a running process, written just now
        {"N-4.qwl.partial-1-6", false},                     // a running process, untouched for hours
        {"N-5.qwl.partial99-1", false},                     // an older build's name, untouched for hours
        {"N-6.qwl", true},                                  // finished copies are never touched
        {"N-7.qwl.partial", true},
        {"notes.partial-x-1", true},
        {"Other-1.qwl.partial-" + dead + "-1", true},        // another prefix
    };
    for (const auto& [name, kept] : files) touch(dir / name);
    for (const char* old : {"N-4.qwl.partial-1-6", "N-5.qwl.partial99-1"})
        fs::last_write_time(dir / old, fs::file_time_type::clock::now() - std::chrono::hours(2));

    auto removed = db::remove_abandoned_copies(dir.path(), "N-");
    std::set<std::string> want;
    for (const auto& [name, kept] : files)
        if (kept) want.insert(name);
    EXPECT_EQ(names_in(dir.path()), want);
    EXPECT_EQ(removed.size(), 5u);
    EXPECT_TRUE(db::is_temporary_copy_name("a.bak.partial-12-3-journal"));
    EXPECT_FALSE(db::is_temporary_copy_name("a.bak.partial-12"));
    EXPECT_TRUE(db::remove_abandoned_copies(dir / "missing", "").empty());
}

}  // namespace
}  // namespace qwl::testing
