// Every reorder command stores its list whole or not at all: a failing update
// part-way leaves every position as it was, and a good list gives each id its
// place (an id given twice its later place, an unknown id nothing, the rows
// left out their old place). One table over all of them, so a reorder added
// later without the shared writer shows here.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "db/project_fixture.h"

namespace qwl::testing {
namespace {

class Reorders : public ProjectTest {
protected:
    std::int64_t id_of(const std::string& command, const Json& args) {
        return app().ok(command, args.dump()).get<std::int64_t>();
    }
};

TEST_F(Reorders, EveryReorderIsAllOrNothingAndKeepsItsListRules) {
    const std::int64_t entity = id_of("create_entity", {{"name", "Host"}, {"entityType", "character"}, {"description", ""}});
    const std::int64_t chapter = id_of("add_chapter", {{"title", "Host"}});
    const std::int64_t column = id_of("add_kanban_column", {{"title", "Host"}});
    struct Case {
        const char* command;
        const char* table;
        std::function<std::int64_t(int)> add;  // makes the k-th row, returns its id
    };
    const Case cases[] = {
        {"reorder_books", "books", [&](int k) { return id_of("create_book", {{"title", fmt::format("B{}", k)}}); }},
        {"reorder_chapters", "chapters", [&](int k) { return id_of("add_chapter", {{"title", fmt::format("C{}", k)}}); }},
        {"reorder_chapter_planning_notes", "chapter_planning_notes",
         [&](int k) {
             return id_of("add_chapter_planning_note",
                          {{"chapterId", chapter}, {"title", fmt::format("N{}", k)}, {"description", ""}});
         }},
        {"reorder_entities", "entities",
         [&](int k) {
             return id_of("create_entity", {{"name", fmt::format("E{}", k)}, {"entityType", "place"}, {"description", ""}});
         }},
        {"reorder_entity_photos", "entity_photos",
         [&](int k) { return id_of("add_entity_photo", {{"entityId", entity}, {"imageId", 40 + k}}); }},
        {"reorder_entity_notes", "entity_notes",
         [&](int) {
             return id_of("add_entity_note", {{"entityId", entity}, {"chapterId", nullptr}, {"yStart", {1}}, {"yEnd", {2}}});
         }},
        {"reorder_entity_free_notes", "entity_free_notes",
         [&](int k) { return id_of("add_entity_free_note", {{"entityId", entity}, {"title", fmt::format("F{}", k)}, {"text", ""}}); }},
        {"reorder_format_pages", "format_pages",
         [&](int k) {
             return id_of("add_format_page", {{"pageRole", "free-form"}, {"title", fmt::format("P{}", k)}, {"position", "front"}});
         }},
        {"reorder_kanban_columns", "kanban_columns",
         [&](int k) { return id_of("add_kanban_column", {{"title", fmt::format("K{}", k)}}); }},
        {"reorder_kanban_cards", "kanban_cards",
         [&](int k) {
             return id_of("add_kanban_card", {{"columnId", column}, {"title", fmt::format("D{}", k)}, {"description", ""}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::vector<std::int64_t> ids;
        for (int k = 0; k < 4; ++k) ids.push_back(c.add(k));
        exec(fmt::format("UPDATE {} SET sort_order = 9", c.table));
        auto order_of = [&](std::int64_t id) {
            return strings(fmt::format("SELECT sort_order FROM {} WHERE id = {}", c.table, id)).at(0);
        };

        // The third update of the walk is refused: nothing of it stays.
        const std::string before = dump();
        exec(fmt::format("CREATE TEMP TRIGGER refuse_one BEFORE UPDATE OF sort_order ON {} WHEN NEW.id = {} "
                         "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END",
                         c.table, ids[1]));
        EXPECT_EQ(app().fail(c.command, Json({{"ids", {ids[3], ids[2], ids[1], ids[0]}}}).dump()),
                  "refused by the test");
        exec("DROP TRIGGER refuse_one");
        EXPECT_EQ(dump(), before);

        // Places from 0; a repeated id ends at its later place; an unknown id
        // changes nothing; a row left out keeps its place.
        app().ok(c.command, Json({{"ids", {ids[3], ids[2], 4242424, ids[1], ids[3]}}}).dump());
        EXPECT_EQ(order_of(ids[3]), "4");
        EXPECT_EQ(order_of(ids[2]), "1");
        EXPECT_EQ(order_of(ids[1]), "3");
        EXPECT_EQ(order_of(ids[0]), "9");
        EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM {} WHERE id = 4242424", c.table)), 0);

        // An empty list writes nothing.
        const std::string after = dump();
        app().ok(c.command, R"({"ids": []})");
        EXPECT_EQ(dump(), after);
    }
}

}  // namespace
}  // namespace qwl::testing
