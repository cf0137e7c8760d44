// The project command frame: the lock, the no-project answer, the poisoned
// lock, and errors passing through unchanged.
#include <gtest/gtest.h>

#include <stdexcept>

#include "db/project.h"

namespace qwl::db {
namespace {

// Each test builds its own AppState, so a connection or a poisoned lock from one test never
// reaches the next. A project counts as open once an in-memory database has been put into
// state.conn under its lock. That happens in a block that ends before the frame is called, because
// the frame needs the same lock. The checks then look at what came back through the Result, or at
// the exception that escaped.
TEST(ProjectFrame, AnswersNoProjectOpenWhenNothingIsOpen) {
    AppState state;
    bool ran = false;
    auto r = with_project(state, [&](sql::Database&) -> Result<int> {
        ran = true;
        return 1;
    });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "No project open");
    EXPECT_FALSE(ran);
}

TEST(ProjectFrame, RunsTheBodyOnTheOpenConnectionAndPassesErrorsThrough) {
    AppState state;
    {
        auto lock = state.conn.lock();
        **lock = sql::Database::open(":memory:").take();
    }
    auto v = with_project(state, [](sql::Database& db) { return db.query_value<std::int64_t>("SELECT 6 * 7"); });
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v.value(), 42);

    // The expected text is SQLite's own message, so this fails if the frame adds a prefix or wraps
    // the error.
    auto bad = with_project(state, [](sql::Database& db) { return db.query_value<std::int64_t>("SELECT x FROM nowhere"); });
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "no such table: nowhere");

    // The SQL is valid but yields zero rows, which must come back as an error and not as a default
    // value such as 0.
    auto none = with_project(state, [](sql::Database& db) { return db.query_value<std::int64_t>("SELECT 1 WHERE 0"); });
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "Query returned no rows");

    // The lock is released on every way out: a second frame gets in.
    auto again = with_project(state, [](sql::Database&) -> Result<int> { return 3; });
    EXPECT_TRUE(again.ok());
}

TEST(ProjectFrame, AFaultInsideTheBodyPoisonsTheLockForGood) {
    AppState state;
    {
        auto lock = state.conn.lock();
        **lock = sql::Database::open(":memory:").take();
    }
    // The exception leaves with_project as it is, without becoming a Result; the failure inside
    // the locked section marks the lock.
    EXPECT_THROW((void)with_project(state, [](sql::Database&) -> Result<int> { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    // This body would return 1, so the error can only come from the lock left by the call above.
    auto r = with_project(state, [](sql::Database&) -> Result<int> { return 1; });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "poisoned lock: another task failed inside");
}

TEST(ProjectFrame, PathVariantHandsOverThePathAndRespectsBothLocks) {
    AppState state;
    auto none = with_project_and_path(state, [](sql::Database&, const std::string&) -> Result<int> { return 1; });
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "No project open");
    {
        auto lock = state.conn.lock();
        **lock = sql::Database::open(":memory:").take();
        // Both guards live until the block ends, then both locks are free for the call below.
        auto path = state.path.lock();
        **path = "/some/where.qwl";
    }
    auto p = with_project_and_path(state, [](sql::Database&, const std::string& path) -> Result<std::string> {
        return path;
    });
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.value(), "/some/where.qwl");
}

}  // namespace
}  // namespace qwl::db
