// The crash record: its exact form, where it goes, and that a failure on a
// worker thread never ends the process.
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "lib/panic.h"
#include "support/test_app.h"
#include "util/clock.h"
#include "util/guarded.h"

namespace qwl {
namespace {

using testing::read_file;

// Points the temporary folder at a test folder and puts the clock back after.
class TmpDirOverride : public testing::TmpDirOverride {
public:
    using testing::TmpDirOverride::TmpDirOverride;
    // A destructor also runs when an ASSERT leaves the test early, so a fixed clock cannot leak
    // into later tests.
    ~TmpDirOverride() { clock::set_for_testing(nullptr); }
};

TEST(PanicRecord, ExactTemplate) {
    // The backtrace goes in without a final newline; the template adds it, along with the blank
    // line that closes the record.
    EXPECT_EQ(format_panic_record(1767603787, "src/x.cpp:10:5", "boom", "  0: a\n  1: b"),
              "=== PANIC @ unix:1767603787 ===\nlocation: src/x.cpp:10:5\nmessage: boom\n\nbacktrace:\n  0: a\n  1: "
              "b\n\n");
}

TEST(PanicRecord, RecordsAppendInOrderWithLocationAndBacktrace) {
    // Declared before the override so that it is destroyed after it, and the temporary folder
    // never points at a folder already gone.
    testing::TempDir dir;
    TmpDirOverride tmp(dir.path());
    clock::set_for_testing([] { return clock::TimePoint(std::chrono::seconds(1767603787)); });
    EXPECT_EQ(launch([]() -> int { panic("first failure: disk full"); }), kPanicExitStatus);
    // A time before the epoch is recorded as 0, not as -5; found[1] checks that below.
    clock::set_for_testing([] { return clock::TimePoint(std::chrono::seconds(-5)); });  // before 1970
    // An int carries no message, so the record has to fall back on kNonStringPayload.
    EXPECT_EQ(launch([]() -> int { throw 42; }), kPanicExitStatus);

    std::string log = read_file(dir / "quirewell-panic.log");
    // Each field is held to one line, and the backtrace needs at least one non-empty line before
    // the blank one. That blank line separates the records, so the search finds both in one file.
    std::regex record(
        "=== PANIC @ unix:([0-9]+) ===\nlocation: [^\n]+:[0-9]+:[0-9]+\nmessage: ([^\n]*)\n\nbacktrace:\n(?:[^\n]+\n)+\n");
    std::vector<std::pair<std::string, std::string>> found;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), record); it != std::sregex_iterator(); ++it)
        found.emplace_back((*it)[1], (*it)[2]);
    ASSERT_EQ(found.size(), 2u) << log;
    EXPECT_EQ(found[0], std::make_pair(std::string("1767603787"), std::string("first failure: disk full")));
    EXPECT_EQ(found[1], std::make_pair(std::string("0"), std::string(kNonStringPayload)));
    EXPECT_NE(log.find("panic_test.cpp"), std::string::npos);  // the failing location
    // Owner-only permissions on a file in a shared folder.
    auto perms = std::filesystem::status(dir / "quirewell-panic.log").permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
}

TEST(PanicRecord, UnwritableFolderStillEndsWith101AndWritesNothing) {
    testing::TempDir dir;
    std::ofstream(dir / "not-a-folder") << "x";
    // The temporary folder is a regular file here, so no log can be created beneath it, and the
    // exit status must stay the same regardless.
    TmpDirOverride tmp(dir / "not-a-folder");
    EXPECT_EQ(launch([]() -> int { panic("nowhere to write"); }), kPanicExitStatus);
    EXPECT_FALSE(std::filesystem::exists(dir / "quirewell-panic.log"));
}

TEST(PanicRecord, NeverFollowsASymbolicLink) {
    testing::TempDir dir;
    std::ofstream(dir / "victim") << "keep";
    // The link sits at the log's own path, so a plain open for appending would write the record
    // into victim.
    std::filesystem::create_symlink(dir / "victim", dir / "quirewell-panic.log");
    TmpDirOverride tmp(dir.path());
    EXPECT_EQ(launch([]() -> int { panic("x"); }), kPanicExitStatus);
    EXPECT_EQ(read_file(dir / "victim"), "keep");
}

TEST(PanicRecord, WorkerFailureIsRecordedAndTheProcessGoesOn) {
    testing::TempDir dir;
    TmpDirOverride tmp(dir.path());
    std::atomic<bool> done{false};
    spawn_worker([&] {
        // Nothing after panic runs, so the flag is set by a destructor as the lambda unwinds.
        struct Flag {
            std::atomic<bool>& d;
            ~Flag() { d = true; }
        } flag{done};
        panic("backup worker failed");
    });
    for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(done);
    // The flag shows only that the lambda has unwound, not that the record is on disk, hence the
    // extra wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(read_file(dir / "quirewell-panic.log").find("message: backup worker failed\n"), std::string::npos);
}

TEST(GuardedState, FailureInsideALockPoisonsIt) {
    Guarded<int> g(1);
    {
        auto l = g.lock();
        ASSERT_TRUE(l.ok());
        **l = 2;
    }
    EXPECT_FALSE(g.poisoned());
    try {
        auto l = g.lock();
        **l = 3;
        // The lock is still held when this is thrown, so it is released by unwinding, and that
        // poisons the state. The first block left its scope normally and did not.
        throw std::runtime_error("inside");
    } catch (const std::runtime_error&) {
    }
    // Locking a poisoned state neither throws nor hangs; it returns a result that carries the
    // error text.
    auto again = g.lock();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace qwl
