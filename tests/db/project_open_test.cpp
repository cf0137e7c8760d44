// Opening and closing through the real commands: what a failed open leaves
// open, the texts of every failure, replacing the open project, and the busy
// timeout that lets a command wait for another connection's lock.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <fmt/ranges.h>

#include "db/journal.h"
#include "db/project_fixture.h"
#include "lib/dispatch.h"

namespace qwl {
namespace {

namespace fs = std::filesystem;
using OpenTest = testing::ProjectTest;

// Every project command of this store with valid arguments.
const std::vector<std::pair<const char*, const char*>> kProjectCommands = {
    {"get_project_setting", R"({"key":"a"})"},
    {"set_project_setting", R"({"key":"a","value":"b"})"},
    {"list_books", "{}"},
    {"get_active_book", "{}"},
    {"set_active_book", R"({"bookId":1})"},
    {"create_book", R"({"title":"T"})"},
    {"rename_book", R"({"bookId":1,"title":"T"})"},
    {"reorder_books", R"({"ids":[1]})"},
    {"delete_book", R"({"bookId":1})"},
    {"get_book_setting", R"({"key":"a"})"},
    {"set_book_setting", R"({"key":"a","value":"b"})"},
    {"delete_book_setting", R"({"key":"a"})"},
};

TEST_F(OpenTest, AfterCloseEveryProjectCommandAnswersNoProjectOpen) {
    EXPECT_TRUE(app().ok("close_project").is_null());
    EXPECT_TRUE(app().ok("close_project").is_null());  // closing with nothing open is fine
    for (const auto& [name, args] : kProjectCommands) EXPECT_EQ(app().fail(name, args), "No project open") << name;
    {
        auto path = state().path.lock();
        EXPECT_TRUE(path.value()->empty());
    }
    // Opening again brings everything back, with the data kept.
    app().ok("open_project", open_args(file_));
    EXPECT_EQ(app().ok("list_books").size(), 1u);
    for (const auto& [name, args] : kProjectCommands) {
        Reply r = app().call(name, args);
        EXPECT_NE(r.text, "No project open") << name;
    }
}

TEST_F(OpenTest, AFailedOpenLeavesThePreviousProjectOpenAndWorking) {
    app().ok("set_project_setting", R"({"key":"marker","value":"still here"})");
    fs::path text_file = dir_ / "bad.qwl";
    std::ofstream(text_file) << "This is a plain text file, not a database.\n" << std::string(2000, 'x');
    fs::path other_app = dir_ / "other.qwl";
    testing::build_from_sql(other_app, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('mine');");

    const std::string folder_error = "cannot open " + dir_.path().string() + ": it is a folder, not a project file";
    const std::string nul_path = (dir_ / "emb").string() + std::string("\0edded.qwl", 10);
    const std::string nul_error = "cannot open " + (dir_ / "emb").string() + "\\0edded.qwl: the path contains a NUL byte";
    struct {
        std::string path;
        std::string error;
    } const cases[] = {
        {text_file.string(), "file is not a database"},
        {(dir_ / "no" / "such" / "folder" / "x.qwl").string(), "unable to open database file"},
        {other_app.string(), "not a project file"},
        {dir_.path().string(), folder_error},
        {nul_path, nul_error},
        {"/dev/null", "cannot open /dev/null: it is not a regular file"},
        {"relative.qwl", "cannot open relative.qwl: the path is not absolute"},
        {"file:" + file_ + "?mode=memory", "cannot open file:" + file_ + "?mode=memory: the path is a URI, not a file path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(app().fail("open_project", open_args(c.path)), c.error);
        EXPECT_EQ(app().ok("get_project_setting", R"({"key":"marker"})"), "still here");
        auto path = state().path.lock();
        EXPECT_EQ(*path.value(), file_);
    }
    EXPECT_FALSE(fs::exists(dir_ / "emb"));
    EXPECT_EQ(testing::read_file(text_file).rfind("This is a plain text file", 0), 0u);
}

TEST_F(OpenTest, OpeningAnotherFileReplacesTheProjectAndKeepsThePathAsGiven) {
    app().ok("set_project_setting", R"({"key":"which","value":"first"})");
    std::string second = (dir_ / "sub" / ".." / "The Second.v2.qwl").string();
    fs::create_directories(dir_ / "sub");
    app().ok("open_project", open_args(second));
    EXPECT_TRUE(app().ok("get_project_setting", R"({"key":"which"})").is_null());
    EXPECT_EQ(app().ok("get_active_book")["title"], "The Second.v2");
    auto path = state().path.lock();
    EXPECT_EQ(*path.value(), second);  // not normalised
}

TEST_F(OpenTest, ReopeningTheOpenFileKeepsItsData) {
    app().ok("create_book", R"({"title":"Two"})");
    app().ok("set_active_book", R"({"bookId":2})");
    std::string books = fmt::format("{}", fmt::join(strings("SELECT quote(id) || quote(title) || quote(sort_order) || "
                                                            "quote(created_at) FROM books"), ";"));
    app().ok("open_project", open_args(file_));
    // The only change the schema step makes: the new book's chapter gets its
    // version number.
    EXPECT_EQ(strings("SELECT version_seq FROM chapters"), std::vector<std::string>{"1"});
    EXPECT_EQ(fmt::format("{}", fmt::join(strings("SELECT quote(id) || quote(title) || quote(sort_order) || "
                                                  "quote(created_at) FROM books"), ";")),
              books);
    EXPECT_EQ(app().ok("get_active_book")["id"], 2);
    std::string before = dump();
    app().ok("open_project", open_args(file_));
    EXPECT_EQ(dump(), before);
}

TEST_F(OpenTest, APoisonedLockGivesItsFixedText) {
    EXPECT_THROW((void)db::with_project(state(), [](sql::Database&) -> Result<int> { throw std::runtime_error("x"); }),
                 std::runtime_error);
    for (const auto& [name, args] : kProjectCommands)
        EXPECT_EQ(app().fail(name, args), "poisoned lock: another task failed inside") << name;
    EXPECT_EQ(app().fail("open_project", open_args(file_)), "poisoned lock: another task failed inside");
    EXPECT_EQ(app().fail("close_project"), "poisoned lock: another task failed inside");
}

// A backup holds a lock on the file for a moment; a save must wait for it
// instead of failing with "database is locked".
TEST_F(OpenTest, CommandsWaitForAnotherConnectionsLock) {
    auto other = testing::open_raw(file_);
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE; INSERT INTO project_settings (key, value) VALUES ('other', '1');").ok());
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        (void)other.exec("COMMIT");
    });
    auto started = std::chrono::steady_clock::now();
    Reply r = app().call("set_project_setting", R"({"key":"mine","value":"2"})");
    auto waited = std::chrono::steady_clock::now() - started;
    release.join();
    EXPECT_TRUE(r.ok()) << r.text;
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_EQ(setting("other"), "1");
    EXPECT_EQ(setting("mine"), "2");
}

// Reads the journal mode stored in a closed file's header: bytes 18 and 19
// are 1 for a rollback journal and 2 for the write-ahead log.
std::pair<int, int> header_journal_bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    char header[20] = {};
    in.read(header, sizeof header);
    return {header[18], header[19]};
}

// While open the project writes ahead to a log; once closed it is one
// self-contained file again, whichever way the connection went: closed,
// replaced by another project, or dropped with the application.
TEST_F(OpenTest, AnOpenProjectWritesAheadAndAClosedOneIsASingleFileAgain) {
    EXPECT_EQ(strings("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(strings("PRAGMA synchronous"), std::vector<std::string>{"2"});  // every commit synced
    app().ok("set_project_setting", R"({"key":"kept","value":"through the close"})");
    EXPECT_TRUE(fs::exists(file_ + "-wal"));

    const std::string second = (dir_ / "Second.qwl").string();
    struct Step {
        const char* what;
        std::function<void()> close;
    };
    const std::vector<Step> closes = {
        {"close_project", [&] { app().ok("close_project"); }},
        {"another project opened", [&] { app().ok("open_project", open_args(second)); }},
        {"application ended", [&] { app_.reset(); }},
    };
    for (const auto& step : closes) {
        if (!app_) app_ = std::make_unique<testing::TestApp>();
        app().ok("open_project", open_args(file_));
        app().ok("set_project_setting", fmt::format(R"({{"key":"last","value":"{}"}})", step.what));
        step.close();
        EXPECT_FALSE(fs::exists(file_ + "-wal")) << step.what;
        EXPECT_EQ(header_journal_bytes(file_), std::make_pair(1, 1)) << step.what;
        // Everything committed is in the file itself.
        auto raw = testing::open_raw(file_);
        auto last = raw.query_value<std::string>("SELECT value FROM project_settings WHERE key = 'last'");
        ASSERT_TRUE(last.ok()) << step.what;
        EXPECT_EQ(last.value(), step.what);
        auto kept = raw.query_value<std::string>("SELECT value FROM project_settings WHERE key = 'kept'");
        EXPECT_EQ(kept.ok() ? kept.value() : kept.error(), "through the close") << step.what;
    }
}

// The writing record commits without a sync of its own, and only that
// record: the next save is synced again.
TEST_F(OpenTest, OnlyTheWritingRecordRelaxesTheSync) {
    app().ok("log_writing_activity", R"({"chapterId":null,"chapterWords":10,"manuscriptWords":10,"wordsDelta":3})");
    app().ok("log_typed_words", R"({"count":3})");
    EXPECT_EQ(strings("PRAGMA synchronous"), std::vector<std::string>{"2"});
    EXPECT_EQ(strings("SELECT words_typed FROM daily_stats"), std::vector<std::string>{"3"});
}

// The lowered level holds while the guard lives, on the write-ahead log only:
// under a rollback journal a lowered level could damage the file.
TEST_F(OpenTest, TheRelaxedSyncLowersTheLevelOnlyInTheLogAndOnlyWhileItLives) {
    auto level = [](sql::Database& d) { return testing::strings(d, "PRAGMA synchronous"); };
    with_db([&](sql::Database& d) {
        {
            db::RelaxedSync relaxed(d);
            EXPECT_EQ(level(d), std::vector<std::string>{"1"});
        }
        EXPECT_EQ(level(d), std::vector<std::string>{"2"});
    });
    auto rollback = testing::open_raw(dir_ / "Rollback.qwl");
    ASSERT_TRUE(rollback.exec("PRAGMA synchronous = FULL; CREATE TABLE t (x)").ok());
    {
        db::RelaxedSync relaxed(rollback);
        EXPECT_EQ(level(rollback), std::vector<std::string>{"2"});
    }
}

TEST(OpenNewFile, ANewFileGetsOneBookTitledAfterIt) {
    testing::TestApp app;
    testing::TempDir dir;
    struct Case {
        std::string name;
        const char* title;
    };
    const Case cases[] = {
        {"My Novel.qwl", "My Novel"},
        {"archive.tar.qwl", "archive.tar"},
        {".hidden", ".hidden"},
        {"no_extension", "no_extension"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json a = Json::object();
        a["filepath"] = (dir / c.name).string();
        app.ok("open_project", a.dump());
        auto books = app.ok("list_books");
        ASSERT_EQ(books.size(), 1u);
        EXPECT_EQ(books[0]["title"], c.title);
        EXPECT_EQ(books[0]["sort_order"], 0);
        EXPECT_EQ(books[0]["chapter_count"], 0);
        EXPECT_TRUE(fs::exists(dir / c.name));
        // The file the command made has exactly the project format.
        auto checked = db::with_project(*app.app().states.try_get<db::AppState>(), [](sql::Database& d) -> Result<int> {
            testing::expect_project_schema(d, /*same_order=*/true);
            return 0;
        });
        EXPECT_TRUE(checked.ok());
    }
}

}  // namespace
}  // namespace qwl
