// The settings store and book-scoped settings through the real commands: null
// versus empty, upserts, the plain-key fallback, and what a delete removes.
#include <gtest/gtest.h>

#include "db/project_fixture.h"

namespace qwl {
namespace {

using SettingsTest = testing::ProjectTest;

std::string kv(const std::string& key, const std::string& value) {
    Json a = Json::object();
    a["key"] = key;
    a["value"] = value;
    return a.dump();
}
std::string k(const std::string& key) { return kv(key, "").substr(0, kv(key, "").find(",\"value\"")) + "}"; }

TEST_F(SettingsTest, AMissingKeyIsNullAnEmptyValueIsEmptyAndWritesReplaceInPlace) {
    EXPECT_TRUE(app().ok("get_project_setting", k("never_written")).is_null());
    app().ok("set_project_setting", kv("jot_pad", ""));
    EXPECT_EQ(app().ok("get_project_setting", k("jot_pad")), "");
    app().ok("set_project_setting", kv("jot_pad", "ferry at dawn"));
    app().ok("set_project_setting", kv("jot_pad", "ferry at dusk ✓"));
    EXPECT_EQ(app().ok("get_project_setting", k("jot_pad")), "ferry at dusk ✓");
    EXPECT_EQ(count("SELECT COUNT(*) FROM project_settings WHERE key = 'jot_pad'"), 1);
    // Keys are case-sensitive and free-form.
    EXPECT_TRUE(app().ok("get_project_setting", k("Jot_Pad")).is_null());
    app().ok("set_project_setting", kv("it's; DROP TABLE books; --", "x"));
    EXPECT_EQ(app().ok("get_project_setting", k("it's; DROP TABLE books; --")), "x");
    EXPECT_EQ(count("SELECT COUNT(*) FROM books"), 1);
}

TEST_F(SettingsTest, BookSettingsFallBackToThePlainKeyOnlyWhenTheBookHasNoRow) {
    exec("INSERT INTO project_settings (key, value) VALUES ('author_name', 'A')");
    EXPECT_EQ(app().ok("get_book_setting", k("author_name")), "A");
    app().ok("set_book_setting", kv("author_name", ""));
    EXPECT_EQ(app().ok("get_book_setting", k("author_name")), "");
    EXPECT_EQ(setting("book:1:author_name"), "");
    EXPECT_EQ(setting("author_name"), "A");  // set never touches the plain key

    // Another active book reads its own row, else the plain key.
    app().ok("create_book", R"({"title":"Two"})");
    app().ok("set_active_book", R"({"bookId":2})");
    EXPECT_EQ(app().ok("get_book_setting", k("author_name")), "A");
    app().ok("set_book_setting", kv("author_name", "B"));
    EXPECT_EQ(app().ok("get_book_setting", k("author_name")), "B");
    app().ok("set_active_book", R"({"bookId":1})");
    EXPECT_EQ(app().ok("get_book_setting", k("author_name")), "");
    EXPECT_TRUE(app().ok("get_book_setting", k("publisher")).is_null());
}

TEST_F(SettingsTest, DeletingABookSettingRemovesTheBooksRowAndThePlainFallback) {
    app().ok("create_book", R"({"title":"Two"})");
    exec("INSERT INTO project_settings (key, value) VALUES ('author_name', 'A'), ('book:1:author_name', 'one'), "
         "('book:2:author_name', 'two')");
    app().ok("delete_book_setting", k("author_name"));
    EXPECT_FALSE(setting("book:1:author_name"));
    EXPECT_FALSE(setting("author_name"));
    EXPECT_EQ(setting("book:2:author_name"), "two");
    // Deleting what is not there succeeds.
    app().ok("delete_book_setting", k("author_name"));
    // Book 3 relied on the plain value and now reads null.
    app().ok("create_book", R"({"title":"Three"})");
    app().ok("set_active_book", R"({"bookId":3})");
    EXPECT_TRUE(app().ok("get_book_setting", k("author_name")).is_null());
}

TEST_F(SettingsTest, BookScopedCommandsFollowTheActiveBookOnEveryCall) {
    app().ok("create_book", R"({"title":"Two"})");
    app().ok("set_book_setting", kv("isbn", "one"));
    // The active book changes behind the commands' back: nothing is cached.
    exec("UPDATE project_settings SET value = '2' WHERE key = 'active_book_id'");
    app().ok("set_book_setting", kv("isbn", "two"));
    EXPECT_EQ(setting("book:1:isbn"), "one");
    EXPECT_EQ(setting("book:2:isbn"), "two");
    EXPECT_EQ(app().ok("get_active_book")["id"], 2);
}

TEST_F(SettingsTest, WithoutAnyBookTheBookCommandsGiveTheNoRowsText) {
    // Only a file nobody prepared can lack books; the text is the database layer's.
    exec("DELETE FROM books");
    for (const char* cmd : {"get_book_setting", "delete_book_setting"})
        EXPECT_EQ(app().fail(cmd, k("author_name")), "Query returned no rows") << cmd;
    EXPECT_EQ(app().fail("set_book_setting", kv("author_name", "x")), "Query returned no rows");
    EXPECT_EQ(app().fail("get_active_book"), "Query returned no rows");
    EXPECT_EQ(app().ok("list_books").size(), 0u);
}

}  // namespace
}  // namespace qwl
