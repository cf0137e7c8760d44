// Sprints through the real commands: the reply's exact text, the cap of the
// list of finished sprints and the instants of a clock set before 1970.
#include <gtest/gtest.h>

#include <chrono>

#include "db/project_fixture.h"
#include "db/sprints.h"
#include "util/clock.h"

namespace qwl {
namespace {

using testing::ProjectTest;

class SprintsTest : public ProjectTest {
protected:
    void TearDown() override { clock::set_for_testing(nullptr); }
    void pin(std::int64_t millis) {
        clock::set_for_testing([millis] { return clock::TimePoint(std::chrono::milliseconds(millis)); });
    }
};

TEST_F(SprintsTest, ANewSprintReadsBackInColumnOrderWithItsDefaults) {
    pin(1'700'000'000'123);
    app().ok("create_sprint", R"({"targetMinutes":25,"targetWords":500})");
    Reply r = app().call("get_sprint", R"({"id":1})");
    ASSERT_TRUE(r.ok()) << r.text;
    EXPECT_EQ(r.text,
              R"({"id":1,"created_at":1700000000123,"started_at":null,"completed_at":null,"target_minutes":25,)"
              R"("target_words":500,"actual_seconds":0,"paused_seconds":0,"words_written":0,"pace_samples":"{}",)"
              R"("chapter_breakdown":"[]","status":"pending"})");
}

TEST_F(SprintsTest, TheListKeepsTheThousandNewestFinishedSprints) {
    // 1,001 completed sprints, one millisecond apart, and an active one that
    // is never listed.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1001) "
         "INSERT INTO sprints (created_at, target_minutes, status) SELECT i, 5, "
         "CASE WHEN i % 2 = 0 THEN 'completed' ELSE 'aborted' END FROM n");
    exec("INSERT INTO sprints (created_at, target_minutes, status) VALUES (5000, 5, 'running')");
    JsonIn list = app().ok("list_sprints");
    ASSERT_EQ(list.size(), 1000u);
    EXPECT_EQ(list[0]["created_at"], 1001);
    EXPECT_EQ(list[999]["created_at"], 2);  // the oldest (created at 1) is left out
    for (std::size_t i = 1; i < list.size(); ++i)
        ASSERT_GT(list[i - 1]["created_at"].get<std::int64_t>(), list[i]["created_at"].get<std::int64_t>()) << i;
    EXPECT_EQ(app().ok("get_active_sprint")["created_at"], 5000);
}

TEST_F(SprintsTest, AClockBeforeNineteenSeventyStampsZero) {
    struct Case {
        std::int64_t clock_ms;
        std::int64_t stamped;
    };
    const Case cases[] = {
        {-86'400'000, 0},  // a day before the epoch
        {-1, 0},           // a millisecond before it
        {0, 0},            // the epoch itself
        {1, 1},            // milliseconds are kept, not rounded to seconds
        {1'234'567, 1'234'567},
    };
    std::int64_t id = 0;
    for (const Case& c : cases) {
        pin(c.clock_ms);
        id = app().ok("create_sprint", R"({"targetMinutes":1})").get<std::int64_t>();
        const std::string by_id = R"({"id":)" + std::to_string(id) + "}";
        app().ok("start_sprint", by_id);
        app().ok("finalize_sprint", R"({"id":)" + std::to_string(id) +
                                        R"(,"finalStatus":"completed","wordsWritten":0,"actualSeconds":0,)"
                                        R"("pausedSeconds":0,"paceSamples":"{}","chapterBreakdown":"[]"})");
        JsonIn s = app().ok("get_sprint", by_id);
        EXPECT_EQ(s["created_at"], c.stamped) << c.clock_ms;
        EXPECT_EQ(s["started_at"], c.stamped) << c.clock_ms;
        EXPECT_EQ(s["completed_at"], c.stamped) << c.clock_ms;
    }
}

TEST_F(SprintsTest, SqlTimeStillSeesAClockBeforeTheEpoch) {
    // The stamp stops at 0, SQL's 'now' does not: days before 1970 stay days.
    pin(-86'400'000);
    EXPECT_EQ(strings("SELECT date('now')"), std::vector<std::string>{"1969-12-31"});
}

}  // namespace
}  // namespace qwl
