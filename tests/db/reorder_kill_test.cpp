// A reorder killed part-way leaves the old order or the new one, never a mix:
// the program is killed with SIGKILL while it rewrites the positions of 2,000
// board cards, and the file is then read afresh. Two ways: the real command
// line program killed from outside at times spread over the reorder, and a
// child process that kills itself at a chosen update of the walk (or as it
// commits), so that some kills surely land in the middle.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "db/app_state.h"
#include "db/db_test_util.h"
#include "db/kanban.h"
#include "db/project.h"
#include "support/test_app.h"

extern char** environ;

namespace qwl::testing {
namespace {

constexpr int kCards = 2000;

// A project whose one column holds kCards cards at positions 0..n-1 (by id).
std::vector<std::int64_t> make_board(const std::filesystem::path& file) {
    TestApp app;
    app.ok("open_project", JsonIn({{"filepath", file.string()}}).dump());
    app.ok("set_backup_interval", R"({"minutes": 0})");
    std::vector<std::int64_t> ids;
    auto r = db::with_project(*app.app().states.try_get<db::AppState>(), [&](sql::Database& d) -> Result<int> {
        auto tx = QWL_TRY(d.transaction());
        auto column = QWL_TRY(db::insert_kanban_column(d, "Plot"));
        for (int i = 0; i < kCards; ++i) ids.push_back(QWL_TRY(db::insert_kanban_card(d, column, "", fmt::format("Card {}", i))));
        QWL_TRY(tx.commit());
        return 0;
    });
    EXPECT_TRUE(r.ok()) << r.error();
    app.ok("close_project");
    return ids;
}

// The cards' ids by stored position, read through a new connection (which
// also recovers whatever a killed writer left behind), and the file's check.
std::vector<std::int64_t> stored_order(const std::filesystem::path& file) {
    auto d = open_raw(file);
    EXPECT_EQ(strings(d, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    std::vector<std::int64_t> out;
    for (const auto& s : strings(d, "SELECT id FROM kanban_cards ORDER BY sort_order, id")) out.push_back(std::stoll(s));
    // Every position distinct: a mix of two orders would repeat some.
    EXPECT_EQ(count(d, "SELECT COUNT(DISTINCT sort_order) FROM kanban_cards"), kCards);
    return out;
}

// quirewell-cli run, fed and read through pipes.
struct Cli {
    pid_t pid = -1;
    FILE* in = nullptr;
    FILE* out = nullptr;

    explicit Cli(const std::filesystem::path& data_dir) {
        int to_child[2], from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, to_child[0], 0);
        posix_spawn_file_actions_adddup2(&fa, from_child[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) posix_spawn_file_actions_addclose(&fa, fd);
        const std::string program = (bin_dir() / "quirewell-cli").string();
        const std::string data = data_dir.string();
        std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("--data-dir"),
                                const_cast<char*>(data.c_str()), const_cast<char*>("run"), const_cast<char*>("-"),
                                nullptr};
        if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(to_child[0]);
        close(from_child[1]);
        in = fdopen(to_child[1], "w");
        out = fdopen(from_child[0], "r");
    }
    ~Cli() {
        if (in) fclose(in);
        if (out) fclose(out);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    void send(const std::string& line) {
        fputs((line + "\n").c_str(), in);
        fflush(in);
    }
    std::string reply() {
        char buf[4096];
        return fgets(buf, sizeof buf, out) ? std::string(buf) : std::string();
    }
    // Kills the program and waits for it; true when SIGKILL ended it.
    bool kill_now() {
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }
};

std::string reorder_line(const std::vector<std::int64_t>& ids) {
    return JsonIn({{"cmd", "reorder_kanban_cards"}, {"args", {{"ids", ids}}}}).dump();
}

TEST(ReorderKill, TheRealProgramKilledDuringAReorderLeavesOneWholeOrder) {
    TempDir dir;
    const auto file = dir.path() / "Board.qwl";
    std::vector<std::int64_t> current = make_board(file);
    const std::string open_line = JsonIn({{"cmd", "open_project"}, {"args", {{"filepath", file.string()}}}}).dump();

    // How long one whole reorder takes here, so the kills can be spread over it.
    auto reversed = [](std::vector<std::int64_t> v) {
        std::reverse(v.begin(), v.end());
        return v;
    };
    std::chrono::microseconds full{0};
    {
        Cli cli(dir.path() / "data");
        ASSERT_GT(cli.pid, 0);
        cli.send(open_line);
        ASSERT_EQ(cli.reply(), "{\"ok\":null}\n");
        const auto t0 = std::chrono::steady_clock::now();
        cli.send(reorder_line(reversed(current)));
        ASSERT_EQ(cli.reply(), "{\"ok\":null}\n");
        full = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
        current = reversed(current);
        ASSERT_EQ(stored_order(file), current);
    }

    int old_kept = 0, new_kept = 0;
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE(run);
        Cli cli(dir.path() / "data");
        ASSERT_GT(cli.pid, 0);
        cli.send(open_line);
        ASSERT_EQ(cli.reply(), "{\"ok\":null}\n");
        // A new order each time: the old one turned around, then one card moved.
        std::vector<std::int64_t> wanted = reversed(current);
        std::rotate(wanted.begin(), wanted.begin() + run + 1, wanted.begin() + run + 2);
        cli.send(reorder_line(wanted));
        std::this_thread::sleep_for(full * run / 9);
        ASSERT_TRUE(cli.kill_now());
        const auto stored = stored_order(file);
        if (stored == current) {
            ++old_kept;
        } else {
            ASSERT_EQ(stored, wanted) << "neither the old order nor the new one";
            ++new_kept;
            current = wanted;
        }
    }
    RecordProperty("old_kept", old_kept);
    RecordProperty("new_kept", new_kept);
}

// Inside a child: the reorder of `ids` through the store, killed by the
// child itself when SQLite reports the `kill_at`-th changed row (0: as the
// transaction commits).
[[noreturn]] void reorder_and_die(const std::filesystem::path& file, const std::vector<std::int64_t>& ids, int kill_at) {
    auto d = sql::Database::open(file.string());
    if (!d) _exit(3);
    static int changed = 0;
    static int at = 0;
    at = kill_at;
    if (kill_at > 0)
        sqlite3_update_hook(
            d->handle(),
            [](void*, int, const char*, const char*, sqlite3_int64) {
                if (++changed == at) kill(getpid(), SIGKILL);
            },
            nullptr);
    else
        sqlite3_commit_hook(
            d->handle(),
            [](void*) -> int {
                kill(getpid(), SIGKILL);
                return 0;
            },
            nullptr);
    (void)db::reorder_kanban_cards(*d, ids);
    _exit(0);  // not reached when the kill came
}

TEST(ReorderKill, KilledAtAnyUpdateOfTheWalkOrAtItsCommitTheOldOrderStays) {
    TempDir dir;
    const auto file = dir.path() / "Board.qwl";
    const std::vector<std::int64_t> old_order = make_board(file);
    std::vector<std::int64_t> new_order = old_order;
    std::reverse(new_order.begin(), new_order.end());
    for (int kill_at : {1, 2, 250, 500, 999, 1000, 1500, 1999, 2000, 0}) {
        SCOPED_TRACE(kill_at);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) reorder_and_die(file, new_order, kill_at);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        EXPECT_EQ(stored_order(file), old_order);
    }
    // The file takes the reorder afterwards.
    {
        auto d = sql::Database::open(file.string());
        ASSERT_TRUE(d);
        ASSERT_TRUE(db::reorder_kanban_cards(*d, new_order).ok());
    }
    EXPECT_EQ(stored_order(file), new_order);
}

}  // namespace
}  // namespace qwl::testing
