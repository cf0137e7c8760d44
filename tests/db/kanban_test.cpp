// The freeform board's reorders are all or nothing: a failure part-way
// reports the failing statement's error and leaves every position as it was.
// The records keep their field order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/project_fixture.h"

namespace qwl::testing {
namespace {

class Kanban : public ProjectTest {
protected:
    std::int64_t add_column(const std::string& title) {
        return app().ok("add_kanban_column", fmt::format(R"({{"title": {}}})", JsonIn(title).dump())).get<std::int64_t>();
    }
    std::int64_t add_card(std::int64_t column, const std::string& text) {
        return app()
            .ok("add_kanban_card",
                fmt::format(R"({{"columnId": {}, "title": "", "description": {}}})", column, JsonIn(text).dump()))
            .get<std::int64_t>();
    }
    std::vector<std::string> positions(const std::string& table) {
        return strings(fmt::format("SELECT id || ':' || sort_order FROM {} ORDER BY id", table));
    }
};

// A trigger on the test's own connection refuses the update of one id, so the
// third statement of the walk fails after the first two ran: they are undone.
TEST_F(Kanban, AReorderStoppedByAFailureChangesNoPosition) {
    struct Case {
        const char* table;
        const char* command;
    };
    for (const Case& c : {Case{"kanban_columns", "reorder_kanban_columns"}, Case{"kanban_cards", "reorder_kanban_cards"}}) {
        SCOPED_TRACE(c.table);
        std::vector<std::int64_t> ids;
        std::int64_t column = add_column("host");
        for (int i = 0; i < 4; ++i) {
            ids.push_back(std::string(c.table) == "kanban_columns" ? add_column("c") : add_card(column, "c"));
        }
        exec(fmt::format("UPDATE {} SET sort_order = 9 WHERE id IN ({}, {}, {}, {})", c.table, ids[0], ids[1], ids[2],
                         ids[3]));
        exec(fmt::format("CREATE TEMP TRIGGER refuse_one BEFORE UPDATE OF sort_order ON {} WHEN NEW.id = {} "
                         "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END",
                         c.table, ids[1]));
        // New order: ids[3], ids[2], ids[1] (refused), ids[0].
        std::string err = app().fail(c.command, fmt::format(R"({{"ids": [{}, {}, {}, {}]}})", ids[3], ids[2], ids[1],
                                                            ids[0]));
        EXPECT_EQ(err, "refused by the test");
        auto order_of = [&](std::int64_t id) {
            return strings(fmt::format("SELECT sort_order FROM {} WHERE id = {}", c.table, id)).at(0);
        };
        EXPECT_EQ(order_of(ids[3]), "9");
        EXPECT_EQ(order_of(ids[2]), "9");
        EXPECT_EQ(order_of(ids[1]), "9");
        EXPECT_EQ(order_of(ids[0]), "9");
        exec("DROP TRIGGER refuse_one");
    }
}

TEST_F(Kanban, RecordsCarryTheirFieldsInOrder) {
    std::int64_t column = add_column("Plot");
    add_card(column, "text");
    Reply cols = app().call("get_kanban_columns");
    ASSERT_EQ(cols.kind, Reply::Kind::Json) << cols.text;
    std::size_t prev = 0;
    for (const char* key : {R"("id":)", R"("title":)", R"("sort_order":)", R"("created_at":)"}) {
        std::size_t at = cols.text.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GE(at, prev) << key;
        prev = at;
    }
    Reply cards = app().call("get_all_kanban_cards");
    ASSERT_EQ(cards.kind, Reply::Kind::Json) << cards.text;
    prev = 0;
    for (const char* key : {R"("id":)", R"("column_id":)", R"("title":)", R"("description":)", R"("sort_order":)",
                            R"("created_at":)", R"("status":)"}) {
        std::size_t at = cards.text.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GE(at, prev) << key;
        prev = at;
    }
    // The stored creation time is SQLite's UTC stamp, "YYYY-MM-DD HH:MM:SS".
    JsonIn card = app().ok("get_all_kanban_cards")[0];
    EXPECT_EQ(card["created_at"].get<std::string>().size(), 19u);
}

// Cards of a deleted column go with it; the board is the project's, not a
// book's, so switching the active book shows the same board.
TEST_F(Kanban, TheBoardIsSharedByEveryBookAndCascadesFromItsColumns) {
    std::int64_t keep = add_column("Keep");
    std::int64_t drop = add_column("Drop");
    add_card(keep, "stays");
    add_card(drop, "goes");
    std::int64_t book = app().ok("create_book", R"({"title": "Second"})").get<std::int64_t>();
    app().ok("set_active_book", fmt::format(R"({{"bookId": {}}})", book));
    EXPECT_EQ(app().ok("get_kanban_columns").size(), 2u);
    app().ok("delete_kanban_column", fmt::format(R"({{"id": {}}})", drop));
    JsonIn cards = app().ok("get_all_kanban_cards");
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0]["description"], "stays");
}

}  // namespace
}  // namespace qwl::testing
