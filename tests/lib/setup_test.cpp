// Start-up on a fresh data folder, the log file's format and size rule, and
// the fatal failures of the setup hook as the command-line program shows them.
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "db/app_state.h"
#include "famous_books/library_state.h"
#include "format/engine/format_state.h"
#include "palettes/palette_state.h"
#include "spellcheck/spell_state.h"
#include "support/test_app.h"
#include "synonyms/synonym_state.h"
#include "util/log.h"

namespace qwl {
namespace {

using testing::read_file;

// Checks start-up from two sides: in process, where the app is built and its registered states and
// databases are read back, and from outside, where the command-line program runs and its exit
// status, output and panic record are judged. The log tests call the logger directly. Its settings
// are shared by the whole process, so each log::init governs the log calls that follow it, and
// their order matters. Data folders are temporary, and files that start-up should find there are
// written before it runs.
TEST(Setup, FreshDataFolderGetsDatabasesStatesAndALog) {
    testing::TestApp t;
    auto data = t.data_dir() / "data";
    EXPECT_TRUE(std::filesystem::is_regular_file(data / "palettes.db"));
    EXPECT_TRUE(std::filesystem::is_regular_file(data / "famous_books_user.db"));
    auto& states = t.app().states;
    // The six are the states looked up below, so registering another one means changing this
    // number and adding a lookup.
    EXPECT_EQ(states.size(), 6u);
    ASSERT_NE(states.try_get<spellcheck::SpellState>(), nullptr);
    EXPECT_EQ(**states.try_get<spellcheck::SpellState>()->language.lock(), "en_US");
    ASSERT_NE(states.try_get<format::FormatState>(), nullptr);
    EXPECT_EQ(states.try_get<format::FormatState>()->packages->user_agent(), "qwl/0.1.0");
    EXPECT_EQ(states.try_get<format::FormatState>()->packages->cache_root(), data / "qwl" / "typst-packages");
    EXPECT_NE(states.try_get<db::AppState>(), nullptr);
    EXPECT_NE(states.try_get<synonyms::SynonymState>(), nullptr);
    EXPECT_NE(states.try_get<palettes::PaletteState>(), nullptr);
    auto* lib = states.try_get<famous_books::LibraryState>();
    ASSERT_NE(lib, nullptr);
    auto user = lib->user.lock();
    // The query succeeds only if start-up has created the table; a count of 0 then shows that no
    // rows were put into it.
    auto count = (*user)->query_value<std::int64_t>("SELECT count(*) FROM famous_books");
    ASSERT_TRUE(count.ok()) << count.error();
    EXPECT_EQ(count.value(), 0);
    // The installed seed is opened read-only.
    auto seed = lib->seed.lock();
    EXPECT_FALSE((*seed)->exec("INSERT INTO famous_books(title) VALUES('x')").ok());

    std::string log = read_file(data / "logs" / "Quirewell.log");
    // Without this check an empty log would pass, because the loop below would have no lines to
    // test.
    ASSERT_FALSE(log.empty());
    // regex_match needs the whole line to fit, so a message that spilled onto a second line would
    // fail, as would a level other than these three.
    std::regex line(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[app_lib(::[a-z_:]+)?\]\[(ERROR|WARN|INFO)\] .*)");
    std::istringstream lines(log);
    for (std::string l; std::getline(lines, l);) EXPECT_TRUE(std::regex_match(l, line)) << l;
}

TEST(Setup, ExistingUserLibraryKeepsItsRows) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "data");
    {
        // The inner scope closes this connection before start_core opens the same file.
        auto db = sql::Database::open((dir / "data" / "famous_books_user.db").string()).take();
        // Using the app's own table definition makes start-up meet a table it would otherwise
        // create, with a row that recreating the table would lose.
        ASSERT_TRUE(db.exec(famous_books::kFamousBooksTableSql).ok());
        ASSERT_TRUE(db.exec("INSERT INTO famous_books(title) VALUES('Kept')").ok());
    }
    App app;
    app.paths = resolve_app_paths(dir / "data", testing::bin_dir());
    start_core(app, SetupOptions{false});
    auto user = app.states.try_get<famous_books::LibraryState>()->user.lock();
    EXPECT_EQ((*user)->query_value<std::string>("SELECT title FROM famous_books").take(), "Kept");
}

TEST(Log, LineFormatIsUtcWithTargetAndLevel) {
    // 2026-01-05 09:03:07 UTC
    EXPECT_EQ(log::format_line(log::Level::Info, "app_lib::db", "opened", 1767603787),
              "[2026-01-05][09:03:07][app_lib::db][INFO] opened");
    EXPECT_EQ(log::format_line(log::Level::Warn, "app_lib", "x", 0), "[1970-01-01][00:00:00][app_lib][WARN] x");
}

TEST(Log, FileIsRestartedRatherThanGrownPastTheLimit) {
    testing::TempDir dir;
    auto file = dir / "logs" / "Quirewell.log";
    std::filesystem::create_directories(file.parent_path());
    {
        // The scope flushes and closes the stream, so all 5,000,000 bytes are on disk when
        // log::init runs.
        std::ofstream f(file, std::ios::binary);
        f << std::string(5'000'000, 'x');
    }
    log::Config c;
    c.file = file;
    ASSERT_TRUE(log::init(c).ok());
    log::info("app_lib", "fresh start");
    log::debug("app_lib", "dropped below Info");
    std::string after = read_file(file);
    // Neither the new message nor the line prefix contains an x, so finding one would mean old
    // content survived.
    EXPECT_EQ(after.find('x'), std::string::npos);
    EXPECT_NE(after.find("fresh start"), std::string::npos);
    EXPECT_EQ(after.find("dropped"), std::string::npos);

    // While running: the line that would pass the limit starts a new file.
    c.max_bytes = 200;
    ASSERT_TRUE(log::init(c).ok());
    // One line here takes about 52 bytes with its line feed: three make 156, a fourth would make
    // 208 and pass 200. Ten lines therefore force restarts.
    for (int i = 0; i < 10; ++i) log::info("app_lib", "line number {}", i);
    auto size = std::filesystem::file_size(file);
    EXPECT_LE(size, 200u);
    // The newest line must be in the current file, so a restart may drop older lines but not the
    // one that caused it.
    EXPECT_NE(read_file(file).find("line number 9"), std::string::npos);
    // The log file lies inside dir, so logging ends before dir goes out of scope.
    log::shutdown();
}

using testing::run_cli;

TEST(Setup, MissingSeedLibraryEndsWith101AndACrashRecord) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "empty-resources");
    int status = run_cli({"--data-dir", (dir / "data").string(), "--resource-dir", (dir / "empty-resources").string(),
                          "call", "ensure_app_data_dir"},
                         dir.path());
    EXPECT_EQ(status, 101);
    std::string record = read_file(dir / "quirewell-panic.log");
    // The closing line feed is part of the match, so the message must end right after the database
    // error.
    EXPECT_NE(record.find("message: Failed to open bundled seed library DB: unable to open database file\n"),
              std::string::npos)
        << record;
    EXPECT_FALSE(std::filesystem::exists(dir / "empty-resources" / "resources" / "famous_books_seed.db"));
}

TEST(Setup, UnusablePaletteDatabaseIsFatal) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "data" / "palettes.db");  // a folder where the file should be
    int status = run_cli({"--data-dir", (dir / "data").string(), "call", "ensure_app_data_dir"}, dir.path());
    EXPECT_EQ(status, 101);
    // Only the start of the message is compared, which leaves the database's own error text free
    // to vary.
    EXPECT_NE(read_file(dir / "quirewell-panic.log").find("message: Failed to init palettes DB: "), std::string::npos);
}

TEST(Cli, CallPrintsTheReplyAndCommandsListsAllNames) {
    testing::TempDir dir;
    std::string out;
    EXPECT_EQ(run_cli({"--data-dir", (dir / "data").string(), "call", "ensure_app_data_dir"}, dir.path(), &out), 0);
    // The reply is printed as JSON, hence the quotes around the path and the line feed after it.
    EXPECT_EQ(out, "\"" + (dir / "data").string() + "\"\n");
    // A call that fails after a good start-up ends with 1, which keeps it apart from the 101 of a
    // failed setup.
    EXPECT_EQ(run_cli({"--data-dir", (dir / "data").string(), "call", "get_chapters "}, dir.path(), &out), 1);
    EXPECT_EQ(run_cli({"commands"}, dir.path(), &out), 0);
    // Line feeds are counted to count the names, so adding or removing a command changes this
    // number.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 238);
}

}  // namespace
}  // namespace qwl
