// Flow charts and family trees at the dispatcher: the records keep their field
// order with the document sent as a string, the two kinds live apart and are
// shared by every book, and a row that cannot be read fails the whole read.
#include <gtest/gtest.h>

#include <string>

#include "db/project_fixture.h"

namespace qwl::testing {
namespace {

class Diagrams : public ProjectTest {};

void expect_keys_in_order(const std::string& text, std::initializer_list<const char*> keys) {
    std::size_t prev = 0;
    for (const char* key : keys) {
        std::size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos) << key << " in " << text;
        EXPECT_GE(at, prev) << key;
        prev = at;
    }
}

TEST_F(Diagrams, RecordsCarryTheirFieldsInOrderWithTheDocumentAsText) {
    struct Case {
        const char* create;
        const char* get;
        const char* list;
        const char* update;
    };
    for (const Case& c : {Case{"create_flowchart", "get_flowchart", "list_flowcharts", "update_flowchart_data"},
                          Case{"create_family_tree", "get_family_tree", "list_family_trees", "update_family_tree_data"}}) {
        SCOPED_TRACE(c.create);
        std::int64_t id = app().ok(c.create, R"({"name": "Web"})").get<std::int64_t>();
        app().ok(c.update, fmt::format(R"({{"id": {}, "data": "{{\"nodes\":[1]}}"}})", id));
        Reply one = app().call(c.get, fmt::format(R"({{"id": {}}})", id));
        ASSERT_EQ(one.kind, Reply::Kind::Json) << one.text;
        expect_keys_in_order(one.text, {R"("id":)", R"("name":)", R"("data":)", R"("sort_order":)", R"("created_at":)",
                                        R"("updated_at":)"});
        // The document travels as a JSON string, never as an embedded object.
        EXPECT_NE(one.text.find(R"("data":"{\"nodes\":[1]}")"), std::string::npos) << one.text;
        JsonIn rec = app().ok(c.get, fmt::format(R"({{"id": {}}})", id));
        EXPECT_EQ(rec["created_at"].get<std::string>().size(), 19u);
        EXPECT_EQ(rec.size(), 6u);
        Reply list = app().call(c.list);
        ASSERT_EQ(list.kind, Reply::Kind::Json) << list.text;
        expect_keys_in_order(list.text, {R"("id":)", R"("name":)", R"("sort_order":)", R"("updated_at":)"});
        EXPECT_EQ(list.text.find(R"("data":)"), std::string::npos) << "a summary carries no document";
        EXPECT_EQ(app().ok(c.list)[0].size(), 4u);
    }
}

// The store belongs to the project file: switching books shows the same
// diagrams, and each kind's ids and positions are its own.
TEST_F(Diagrams, KindsAreSeparateAndSharedByEveryBook) {
    app().ok("create_flowchart", R"({"name": "F"})");
    app().ok("create_flowchart", R"({"name": "G"})");
    EXPECT_EQ(app().ok("create_family_tree", R"({"name": "T"})"), 1);
    std::int64_t book = app().ok("create_book", R"({"title": "Second"})").get<std::int64_t>();
    app().ok("set_active_book", fmt::format(R"({{"bookId": {}}})", book));
    EXPECT_EQ(app().ok("list_flowcharts").size(), 2u);
    JsonIn trees = app().ok("list_family_trees");
    ASSERT_EQ(trees.size(), 1u);
    EXPECT_EQ(trees[0]["sort_order"], 0);
    app().ok("delete_flowchart", R"({"id": 1})");
    EXPECT_EQ(app().ok("get_family_tree", R"({"id": 1})")["name"], "T");
}

// A position that is not an integer cannot be read: the list fails as a whole
// with the reader's message instead of leaving the row out, and a new diagram
// is not appended after it.
TEST_F(Diagrams, AnUnreadableRowFailsTheWholeRead) {
    app().ok("create_family_tree", R"({"name": "good"})");
    app().ok("create_family_tree", R"({"name": "bad"})");
    exec("UPDATE family_trees SET sort_order = 'late' WHERE id = 2");
    std::string err = app().fail("list_family_trees");
    EXPECT_EQ(err.rfind("Invalid column type Text at index: 2", 0), 0u) << err;
    EXPECT_EQ(app().fail("get_family_tree", R"({"id": 2})").rfind("Invalid column type Text at index: 3", 0), 0u);
    EXPECT_EQ(app().ok("get_family_tree", R"({"id": 1})")["name"], "good");
    // The highest position is now a text, so the append stops before its insert.
    EXPECT_EQ(app().fail("create_family_tree", R"({"name": "third"})").rfind("Invalid column type Text", 0), 0u);
    EXPECT_EQ(strings("SELECT count(*) FROM family_trees").at(0), "2");
    EXPECT_EQ(app().ok("list_flowcharts").size(), 0u);
}

}  // namespace
}  // namespace qwl::testing
