// Entities and aliases through the real commands: default and refused colours,
// list order and the whole record, alias trimming and removal, the entity
// words in the spell checker's list, custom fields and their pruning, the
// fixed errors, foreign keys, and all-or-nothing writes under forced failures.
#include <gtest/gtest.h>

#include <thread>

#include "db/project_fixture.h"

namespace qwl {
namespace {

using testing::ProjectTest;

// Runs entity commands through the app and checks both the replies and the rows beneath them, read
// with strings, count and dump. The helpers wrap the common commands, and words() shows the spell
// checker list that creating, updating and deleting entities and changing aliases rebuild as a
// side effect. Failures are forced with SQL triggers named boom, each dropped before the next is
// made. Towards the end a table of commands is run twice, first with the project closed and then
// with the connection lock poisoned as well, so the order of those two steps matters.
class EntitiesTest : public ProjectTest {
protected:
    // Leaving the colour out sends JSON null, which lets the type decide it. The description is
    // sent empty each time, and the new row's id is returned for later calls.
    std::int64_t create(const std::string& name, const std::string& type, const Json& color = nullptr) {
        Json a = {{"name", name}, {"entityType", type}, {"description", ""}, {"color", color}};
        return app().ok("create_entity", a.dump()).get<std::int64_t>();
    }
    // The command takes the whole set of fields, so this also resets the description to empty. An
    // empty colour is a valid value here and means that the colour follows the type.
    void update(std::int64_t id, const std::string& name, const std::string& type, const std::string& color) {
        Json a = {{"id", id}, {"name", name}, {"entityType", type}, {"description", ""}, {"color", color}};
        app().ok("update_entity", a.dump());
    }
    // Adding and removing take the same two arguments, so the command name is a parameter and one
    // helper serves both.
    void alias(std::int64_t id, const std::string& text, const char* cmd = "add_alias") {
        app().ok(cmd, Json({{"entityId", id}, {"alias", text}}).dump());
    }
    // "word:source" rows of the spell checker's list, by word.
    std::vector<std::string> words() { return strings("SELECT word || ':' || source FROM custom_words ORDER BY word"); }
    // Fetches the whole list on each call and searches it, so it reads what a client would see
    // after defaults are applied, not the raw row. A missing id records a failure and returns an
    // empty value, letting the test carry on.
    JsonIn entity(std::int64_t id) {
        for (const auto& e : app().ok("get_entities"))
            if (e["id"] == id) return e;
        ADD_FAILURE() << "no entity " << id;
        return {};
    }
};

// Separates the colour in the row from the colour in the list. On creation a null or empty colour
// is replaced by the type's default before it is stored; on update an empty colour is stored empty
// and filled in when the list is read.
TEST_F(EntitiesTest, ColoursDefaultByExactTypeAndAreReadBackAsStored) {
    struct Case {
        const char* type;
        Json color;            // sent to create_entity
        const char* stored;    // in the row
        const char* listed;    // in get_entities
    };
    // Types are compared exactly: "Character" with a capital and " place" with a leading space
    // both miss their entries and get the fallback #666666, as the empty type does. The third case
    // sends an empty string in place of null and must get the default as well.
    const Case cases[] = {
        {"character", nullptr, "#2d6a5e", "#2d6a5e"},
        {"place", nullptr, "#6a4c2d", "#6a4c2d"},
        {"thing", "", "#4c2d6a", "#4c2d6a"},
        {"other", nullptr, "#2d4c6a", "#2d4c6a"},
        {"Character", nullptr, "#666666", "#666666"},
        {" place", nullptr, "#666666", "#666666"},
        {"", nullptr, "#666666", "#666666"},
        {"place", "#ABCdef", "#ABCdef", "#ABCdef"},  // stored colours come back unchanged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto id = create("E", c.type, c.color);
        EXPECT_EQ(strings(fmt::format("SELECT color FROM entities WHERE id = {}", id)),
                  std::vector<std::string>{c.stored});
        EXPECT_EQ(entity(id)["color"], c.listed);
    }
    // An explicit colour survives a change of type; an empty one follows the type.
    auto id = create("Harbour", "place");
    update(id, "Harbour", "thing", "#6a4c2d");
    EXPECT_EQ(entity(id)["color"], "#6a4c2d");
    using P = std::pair<const char*, const char*>;
    // The row holds an empty string in all three rounds while the listed colour moves with the
    // type: "thing" gives #4c2d6a, and "Thing" and "witch" give the fallback.
    for (auto [type, listed] : {P{"thing", "#4c2d6a"}, P{"Thing", "#666666"}, P{"witch", "#666666"}}) {
        update(id, "Harbour", type, "");
        EXPECT_EQ(strings(fmt::format("SELECT color FROM entities WHERE id = {}", id)), std::vector<std::string>{""});
        EXPECT_EQ(entity(id)["color"], listed) << type;
    }
}

TEST_F(EntitiesTest, ColoursOtherThanHexTripletsAreRefusedAndNothingIsWritten) {
    auto id = create("Ada", "character");
    // Taken after the one valid create, so that equality at the end covers both refused creates
    // and refused updates.
    std::string before = dump();
    // The values fail for different reasons: five or seven digits in place of six, no leading
    // hash, a space on either side, letters beyond f, a quote among the digits, and digits from
    // another script. Several have the right number of characters, so a check of length alone
    // would let them in.
    for (const char* bad : {"red;x", "url(x)", "red", "#12345", "#1234567", "#ggg000", "123456", " #123456",
                            "#123456 ", "#123\"45", "#\u0660\u0661\u0662\u0663\u0664\u0665"}) {
        SCOPED_TRACE(bad);
        // The message repeats the value without escaping it, so the entry with a double quote puts
        // a bare quote into the expected text.
        std::string want = fmt::format("Invalid color \"{}\": use #rrggbb or leave it empty", bad);
        Json c = {{"name", "X"}, {"entityType", "place"}, {"description", ""}, {"color", bad}};
        EXPECT_EQ(app().fail("create_entity", c.dump()), want);
        // Uses an entity that exists, so the refusal can't be confused with an id that names
        // nothing.
        Json u = {{"id", id}, {"name", "X"}, {"entityType", "place"}, {"description", ""}, {"color", bad}};
        EXPECT_EQ(app().fail("update_entity", u.dump()), want);
    }
    EXPECT_EQ(dump(), before);
}

TEST_F(EntitiesTest, TheListIsOrderedByPositionThenNameInByteOrderAndCarriesTheWholeRecord) {
    EXPECT_EQ(app().call("get_entities").text, "[]");
    // Created first, so it holds position 0 and the next one 1. Entity positions start at 0, while
    // a book's first chapter gets 1.
    auto alf = create("alf", "thing");
    auto bea = create("Bea", "character");
    EXPECT_EQ(strings("SELECT sort_order FROM entities ORDER BY id"), (std::vector<std::string>{"0", "1"}));
    // Equal positions leave the name to decide. In byte order "B" comes before "a", so Bea is
    // listed ahead of alf, although alf has the lower id and would win if case were ignored. The
    // fixed dates let the whole reply be compared as text.
    exec("UPDATE entities SET sort_order = 4; UPDATE entities SET created_at = '2024-01-02 03:04:05', "
         "updated_at = '2024-01-02 03:04:06'");
    // Values that the create command didn't write: 7 must be read as true and a NULL description
    // as an empty string. The statement below does the same for a NULL colour, which must be read
    // as the default for "thing".
    exec(fmt::format("UPDATE entities SET primary_photo_id = 12, visible = 7, description = NULL WHERE id = {}", bea));
    exec(fmt::format("UPDATE entities SET color = NULL WHERE id = {}", alf));
    alias(bea, "Bee");
    alias(bea, "B.");
    // Comparing the raw text pins the field order and the difference between null and an empty
    // string. It also shows that custom fields travel as a string holding JSON, not as a nested
    // object.
    std::string want = fmt::format(
        R"([{{"id":{},"name":"Bea","entity_type":"character","description":"","color":"#2d6a5e","visible":true,)"
        R"("aliases":["Bee","B."],"subtitle":"","age":"","primary_photo_id":12,"sort_order":4,)"
        R"("created_at":"2024-01-02 03:04:05","updated_at":"2024-01-02 03:04:06","custom_fields":"{{}}"}},)"
        R"({{"id":{},"name":"alf","entity_type":"thing","description":"","color":"#4c2d6a","visible":true,)"
        R"("aliases":[],"subtitle":"","age":"","primary_photo_id":null,"sort_order":4,)"
        R"("created_at":"2024-01-02 03:04:05","updated_at":"2024-01-02 03:04:06","custom_fields":"{{}}"}}])",
        bea, alf);
    EXPECT_EQ(app().call("get_entities").text, want);
    // Aliases of an entity that does not exist belong to no one.
    exec("PRAGMA foreign_keys = OFF; INSERT INTO aliases (entity_id, alias) VALUES (99, 'Ghost'); "
         "PRAGMA foreign_keys = ON");
    EXPECT_EQ(app().call("get_entities").text, want);
    // A NULL timestamp fails the whole list with the column-type error.
    exec(fmt::format("UPDATE entities SET updated_at = NULL WHERE id = {}", alf));
    // Asking rfind to match at position 0 tests for a prefix, so the text after the column index
    // is left open.
    EXPECT_EQ(app().fail("get_entities").rfind("Invalid column type Null at index: 11", 0), 0u)
        << app().fail("get_entities");
}

TEST_F(EntitiesTest, VisibilitySubtitleAndAgeLeaveOtherFieldsAlone) {
    auto id = create("Ada", "character");
    // An old date on the row shows which commands renew the stamp: changing visibility must leave
    // it alone, while the subtitle and age writes must move it.
    exec("UPDATE entities SET updated_at = '2000-01-01 00:00:00'");
    app().ok("set_entity_visible", Json({{"id", id}, {"visible", false}}).dump());
    EXPECT_EQ(entity(id)["visible"], false);
    EXPECT_EQ(entity(id)["updated_at"], "2000-01-01 00:00:00");
    // Both values are free text: the spaces around the subtitle are kept, and an age may be
    // written in words.
    app().ok("set_entity_subtitle", Json({{"id", id}, {"subtitle", " the engineer "}}).dump());
    app().ok("set_entity_age", Json({{"id", id}, {"age", "thirty-six"}}).dump());
    auto e = entity(id);
    EXPECT_EQ(e["subtitle"], " the engineer ");
    EXPECT_EQ(e["age"], "thirty-six");
    EXPECT_NE(e["updated_at"], "2000-01-01 00:00:00");
    // Ids that name nothing succeed without effect (the entity words are
    // rebuilt by update and delete, so only the entity tables are compared).
    const std::string rows = "SELECT quote(e.id) || quote(name) || quote(color) || quote(visible) || quote(age) || "
                             "quote(updated_at) || quote(alias) FROM entities e LEFT JOIN aliases a ON a.entity_id = e.id";
    auto before = strings(rows);
    app().ok("set_entity_visible", R"({"id":99,"visible":true})");
    app().ok("set_entity_age", R"({"id":99,"age":"x"})");
    app().ok("update_entity", R"({"id":99,"name":"x","entityType":"place","description":"","color":""})");
    app().ok("delete_entity", R"({"id":99})");
    EXPECT_EQ(strings(rows), before);
    // Rebuilding after an update or delete that matched nothing must arrive at the same single
    // word.
    EXPECT_EQ(words(), std::vector<std::string>{"Ada:entity"});
}

TEST_F(EntitiesTest, AliasesAreTrimmedOnAddAndRemovedByExactText) {
    auto id = create("Robert", "character");
    struct Step {
        const char* cmd;
        const char* alias;
        std::vector<std::string> after;
    };
    // The steps build on each other, each list being the full state after its step. Adding trims
    // Unicode white space at both ends but keeps the double space inside "the  Captain". Removing
    // does not trim and minds case, so " Bob" and "bob" match nothing, while "Bob" takes both
    // duplicates at once.
    const Step steps[] = {
        {"add_alias", "  Bob ", {"Bob"}},
        {"add_alias", "\u00a0\u3000 ", {"Bob"}},  // nothing but white space: no row
        {"add_alias", "Bob", {"Bob", "Bob"}},     // duplicates are allowed
        {"add_alias", "\tthe  Captain\n", {"Bob", "Bob", "the  Captain"}},
        {"remove_alias", " Bob", {"Bob", "Bob", "the  Captain"}},
        {"remove_alias", "bob", {"Bob", "Bob", "the  Captain"}},
        {"remove_alias", "Bob", {"the  Captain"}},
        {"remove_alias", "Nobody", {"the  Captain"}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.cmd) + " '" + s.alias + "'");
        alias(id, s.alias, s.cmd);
        EXPECT_EQ(strings(fmt::format("SELECT alias FROM aliases WHERE entity_id = {} ORDER BY id", id)), s.after);
    }
}

TEST_F(EntitiesTest, EntityWordsFollowNamesAndAliasesAndLeaveUserWordsAlone) {
    // Seeded first because "Anne" is also part of the entity name created next: the word must
    // remain the user's and must not appear a second time as an entity word.
    exec("INSERT INTO custom_words (word, source) VALUES ('Anne', 'user'), ('zebra', 'user')");
    // The two spaces between the first names must not yield an empty word, and the apostrophe does
    // not split "O'Neil".
    auto mary = create("Mary  Anne O'Neil", "character");
    EXPECT_EQ(words(), (std::vector<std::string>{"Anne:user", "Mary:entity", "O'Neil:entity", "zebra:user"}));
    alias(mary, " the Captain ");
    // A no-break space separates words too, giving "The", "Captain's" and "Ship". Words differ by
    // case, so "The" stands beside the "the" that came from the alias.
    auto ship = create("The\u00a0Captain's Ship", "thing");
    EXPECT_EQ(words(), (std::vector<std::string>{"Anne:user", "Captain:entity", "Captain's:entity", "Mary:entity",
                                                 "O'Neil:entity", "Ship:entity", "The:entity", "the:entity",
                                                 "zebra:user"}));
    // The rename drops all three words of the old name and brings in one. Removing the alias then
    // drops "the" and "Captain", which no name uses any more.
    update(ship, "Marigold", "thing", "");
    alias(mary, "the Captain", "remove_alias");
    EXPECT_EQ(words(), (std::vector<std::string>{"Anne:user", "Marigold:entity", "Mary:entity", "O'Neil:entity",
                                                 "zebra:user"}));
    // Deleting her takes "Mary" and "O'Neil" out, but "Anne" stays because it belongs to the user.
    app().ok("delete_entity", Json({{"id", mary}}).dump());
    EXPECT_EQ(words(), (std::vector<std::string>{"Anne:user", "Marigold:entity", "zebra:user"}));
    // Other commands never touch the words.
    exec("DELETE FROM custom_words WHERE source = 'entity'");
    app().ok("set_entity_subtitle", Json({{"id", ship}, {"subtitle", "x"}}).dump());
    app().ok("reorder_entities", Json({{"ids", {ship}}}).dump());
    EXPECT_EQ(words(), (std::vector<std::string>{"Anne:user", "zebra:user"}));
}

TEST_F(EntitiesTest, AWordSyncThatFailsKeepsThePreviousWordsAndTheCommandStillSucceeds) {
    auto ada = create("Ada Lovelace", "character");
    auto before = words();
    exec("CREATE TRIGGER boom BEFORE INSERT ON custom_words WHEN new.word = 'Zed' "
         "BEGIN SELECT RAISE(ABORT, 'forced failure'); END");
    // The failure comes after Ada, Lovelace, Charles and Babbage were written again.
    auto charles = create("Charles Babbage Zed", "character");
    EXPECT_EQ(words(), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entities"), 2);
    // The rebuild goes through all entities, so "Zed" stops it again even though this alias
    // belongs to someone else. The alias row is still stored.
    alias(ada, "Countess");
    EXPECT_EQ(words(), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM aliases"), 1);
    // A failed rebuild must not leave a transaction open on the connection, or later commands
    // would run inside it.
    with_db([](sql::Database& d) { EXPECT_FALSE(d.in_transaction()); });
    exec("DROP TRIGGER boom");
    // With the trigger gone, this delete rebuilds from the current rows. "Countess" now appears,
    // so a missed update is made good by the next successful rebuild.
    app().ok("delete_entity", Json({{"id", charles}}).dump());
    EXPECT_EQ(words(), (std::vector<std::string>{"Ada:entity", "Countess:entity", "Lovelace:entity"}));
}

TEST_F(EntitiesTest, ReorderGivesListPositionsAndIsAllOrNothing) {
    for (int i = 1; i <= 5; ++i) create(fmt::format("E{}", i), "thing");  // orders 0..4
    // Entity 5 gets position 0 and entity 3 gets 1. Those not listed keep 0, 1 and 3, so positions
    // may repeat, and the list then falls back on the name.
    app().ok("reorder_entities", R"({"ids":[5,3]})");
    EXPECT_EQ(strings("SELECT id || ':' || sort_order FROM entities ORDER BY id"),
              (std::vector<std::string>{"1:0", "2:1", "3:1", "4:3", "5:0"}));
    app().ok("reorder_entities", R"({"ids":[]})");
    // A marker that no clock could produce; the count at the end finds it on all five rows, so
    // reordering does not renew the stamp.
    exec("UPDATE entities SET updated_at = 'then'");
    std::string before = dump();
    // The trigger stops at the third id of the list, after entities 1 and 4 have had their turn.
    // Entity 4 would have moved from 3 to 1, so the equal dumps show that earlier writes were
    // undone.
    exec("CREATE TRIGGER boom BEFORE UPDATE ON entities WHEN new.id = 2 BEGIN SELECT RAISE(ABORT, 'stopped'); END");
    EXPECT_EQ(app().fail("reorder_entities", R"({"ids":[1,4,2,3]})"), "stopped");
    exec("DROP TRIGGER boom");
    EXPECT_EQ(dump(), before);
    // Entity 1 is given 0 and then 4, and the later index stands. Entity 5 is not listed and keeps
    // its 0.
    app().ok("reorder_entities", R"({"ids":[1,4,2,3,1]})");  // a repeated id ends at its later place
    EXPECT_EQ(strings("SELECT id || ':' || sort_order FROM entities ORDER BY id"),
              (std::vector<std::string>{"1:4", "2:2", "3:3", "4:1", "5:0"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM entities WHERE updated_at = 'then'"), 5);
}

TEST_F(EntitiesTest, DeleteTakesEverythingOfTheEntityAndIsAllOrNothing) {
    auto ada = create("Ada", "character");
    auto bob = create("Bob", "character");
    alias(ada, "Countess");
    // Inserted directly under a fixed id, so the photo row has an image to point to.
    exec("INSERT INTO image_blobs (id, data, mime, byte_size, hash) VALUES (31, X'00', 'image/png', 1, 'h31')");
    const std::int64_t img = 31;
    app().ok("add_entity_photo", Json({{"entityId", ada}, {"imageId", img}}).dump());
    app().ok("add_entity_note", Json({{"entityId", ada}, {"yStart", {1}}, {"yEnd", {2}}}).dump());
    app().ok("add_entity_free_note", Json({{"entityId", ada}, {"title", "t"}, {"text", "x"}}).dump());
    // Two markers test two different rules: the first belongs to the entity being deleted, while
    // the second belongs to the other entity and merely refers to the deleted one in its value.
    exec(fmt::format("INSERT INTO state_markers (id, entity_id, chapter_id) VALUES (1, {0}, 1), (2, {1}, 1);"
                     "INSERT INTO state_marker_values (marker_id, value_type, ref_entity_id) VALUES (1, 'fact', NULL),"
                     " (2, 'entity_ref', {0})",
                     ada, bob));

    // A failure in any step, the cascades included, leaves every row.
    for (const char* trigger :
         {"CREATE TRIGGER boom BEFORE DELETE ON entities BEGIN SELECT RAISE(ABORT, 'forced failure'); END",
          "CREATE TRIGGER boom BEFORE DELETE ON entity_photos BEGIN SELECT RAISE(ABORT, 'forced failure'); END",
          "CREATE TRIGGER boom BEFORE UPDATE ON state_marker_values BEGIN SELECT RAISE(ABORT, 'forced failure'); "
          "END"}) {
        SCOPED_TRACE(trigger);
        // The trigger is in place before the dump is taken and is still there when the dumps are
        // compared, so the comparison is about the rows alone.
        exec(trigger);
        std::string before = dump();
        EXPECT_EQ(app().fail("delete_entity", Json({{"id", ada}}).dump()), "forced failure");
        EXPECT_EQ(dump(), before);
        exec("DROP TRIGGER boom");
        with_db([](sql::Database& d) { EXPECT_FALSE(d.in_transaction()); });
    }

    app().ok("delete_entity", Json({{"id", ada}}).dump());
    // The delete names the entity alone; these dependent rows must go with it.
    for (const char* table : {"aliases", "entity_photos", "entity_notes", "entity_free_notes"})
        EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM {}", table)), 0) << table;
    // The first marker and its value are gone. The second marker stays, and its value row survives
    // with the reference cleared to NULL.
    EXPECT_EQ(strings("SELECT id FROM state_markers"), std::vector<std::string>{"2"});
    EXPECT_EQ(strings("SELECT quote(ref_entity_id) FROM state_marker_values"), std::vector<std::string>{"NULL"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM image_blobs"), 1);  // the image stays, now an orphan
    EXPECT_EQ(words(), std::vector<std::string>{"Bob:entity"});
}

TEST_F(EntitiesTest, CustomFieldsMustBeAnObjectAndPruningRemovesOneMemberEverywhere) {
    auto a = create("A", "character");
    auto b = create("B", "place");
    auto c = create("C", "thing");
    // Returns the raw reply, so the same helper serves the values that must be refused and those
    // that must be accepted.
    auto set = [&](std::int64_t id, const std::string& text) {
        return app().call("update_entity_custom_fields", Json({{"id", id}, {"fieldsJson", text}}).dump());
    };
    std::string before = dump();
    // Some of these are valid JSON of the wrong kind, such as an array, a number, a string and
    // null; the others don't parse at all. Both groups get the same message.
    for (const char* bad : {"not json", "[1]", "5", "\"x\"", "null", "", "{\"a\":1", "{'a':1}"}) {
        SCOPED_TRACE(bad);
        Reply r = set(a, bad);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.text, "Custom fields must be a JSON object");
    }
    EXPECT_EQ(dump(), before);

    // Chosen for pruning: a key with a dot beside one without it, a member whose value is null,
    // and an extra space that reveals whether the text was rewritten.
    ASSERT_TRUE(set(a, R"({"hair":"red","a.b":1,"ab":2, "eyes":null})").ok());
    ASSERT_TRUE(set(b, R"({"hair":"grey"})").ok());
    EXPECT_EQ(entity(a)["custom_fields"], R"({"hair":"red","a.b":1,"ab":2, "eyes":null})");  // kept as sent
    // A row written before values were checked is skipped, not fatal to the rest.
    exec(fmt::format("UPDATE entities SET custom_fields = 'broken' WHERE id = {}", c));

    struct Case {
        const char* key;
        std::uint64_t changed;
    };
    // The count is of entities changed. "hair" is in two of them, and "a.b" is taken as one
    // literal key, not as a path. A member holding null counts as absent, so "eyes" gives 0 and
    // stays in the text.
    for (auto [key, changed] : {Case{"hair", 2}, Case{"a.b", 1}, Case{"eyes", 0}, Case{"nobody", 0}}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(app().ok("prune_entity_custom_field", Json({{"fieldId", key}}).dump()), changed);
    }
    // The first text has lost its extra space, so pruning writes the object anew. The second is
    // left as an empty object, and the broken one is untouched.
    EXPECT_EQ(strings("SELECT custom_fields FROM entities ORDER BY id"),
              (std::vector<std::string>{R"({"ab":2,"eyes":null})", "{}", "broken"}));
    // A key with a double quote could only be addressed as another key: refused.
    EXPECT_EQ(app().fail("prune_entity_custom_field", R"({"fieldId":"a\"b"})"),
              "Invalid custom field id \"a\"b\": double quotes are not allowed");
    EXPECT_EQ(strings("SELECT custom_fields FROM entities ORDER BY id").front(), R"({"ab":2,"eyes":null})");
}

// Every command of the entities, photos, excerpts and free notes, and the
// ignored-word command, with valid arguments.
const std::vector<std::pair<const char*, const char*>> kEntityCommands = {
    {"get_entities", "{}"},
    {"create_entity", R"({"name":"A","entityType":"place","description":""})"},
    {"update_entity", R"({"id":1,"name":"A","entityType":"place","description":"","color":""})"},
    {"delete_entity", R"({"id":1})"},
    {"reorder_entities", R"({"ids":[1]})"},
    {"set_entity_visible", R"({"id":1,"visible":true})"},
    {"set_entity_subtitle", R"({"id":1,"subtitle":""})"},
    {"set_entity_age", R"({"id":1,"age":""})"},
    {"update_entity_custom_fields", R"({"id":1,"fieldsJson":"{}"})"},
    {"prune_entity_custom_field", R"({"fieldId":"a"})"},
    {"add_alias", R"({"entityId":1,"alias":"x"})"},
    {"remove_alias", R"({"entityId":1,"alias":"x"})"},
    {"list_entity_photos", R"({"entityId":1})"},
    {"add_entity_photo", R"({"entityId":1,"imageId":1})"},
    {"remove_entity_photo", R"({"id":1})"},
    {"update_entity_photo_caption", R"({"id":1,"caption":""})"},
    {"reorder_entity_photos", R"({"ids":[1]})"},
    {"set_entity_primary_photo", R"({"id":1,"imageId":null})"},
    {"get_entity_notes", R"({"entityId":1})"},
    {"add_entity_note", R"({"entityId":1,"yStart":[],"yEnd":[]})"},
    {"delete_entity_note", R"({"id":1})"},
    {"reorder_entity_notes", R"({"ids":[1]})"},
    {"get_entity_free_notes", R"({"entityId":1})"},
    {"add_entity_free_note", R"({"entityId":1,"title":"","text":""})"},
    {"update_entity_free_note", R"({"id":1,"title":"","text":""})"},
    {"update_entity_free_note_status", R"({"id":1,"status":""})"},
    {"delete_entity_free_note", R"({"id":1})"},
    {"reorder_entity_free_notes", R"({"ids":[1]})"},
    {"move_entity_free_note", R"({"id":1,"newEntityId":1})"},
    {"add_ignored_word", R"({"word":"x"})"},
};

TEST_F(EntitiesTest, APoisonedLockIsReportedBeforeAMissingProject) {
    // Guards the table against lost entries, which the loops below would not notice. Adding a
    // command means raising this number too.
    ASSERT_EQ(kEntityCommands.size(), 30u);
    app().ok("close_project");
    // The first pass checks the plain case with a healthy lock. It has to run before the lock is
    // poisoned, since after that the other error is reported.
    for (const auto& [name, args] : kEntityCommands) EXPECT_EQ(app().fail(name, args), "No project open") << name;
    // Poison the lock while nothing is open: both conditions hold, the lock wins.
    EXPECT_THROW(
        {
            auto lock = state().conn.lock();
            ASSERT_TRUE(lock.ok());
            throw std::runtime_error("failed inside");
        },
        std::runtime_error);
    // The exception left the block while the lock was held, which poisoned it, and its text is now
    // part of what each command answers. The project is still closed, so this proves which error
    // comes first.
    for (const auto& [name, args] : kEntityCommands)
        EXPECT_EQ(app().fail(name, args), "poisoned lock: another task failed inside") << name;
}

TEST_F(EntitiesTest, RowsForAnEntityThatDoesNotExistAreRefusedByTheForeignKey) {
    auto ada = create("Ada", "character");
    // A real note of a real entity, so in the move case the target entity is the one thing
    // missing.
    auto note = app().ok("add_entity_free_note", Json({{"entityId", ada}, {"title", ""}, {"text", "x"}}).dump());
    std::string before = dump();
    const std::pair<const char*, std::string> cases[] = {
        {"add_alias", R"({"entityId":77,"alias":"Ghost"})"},
        {"add_entity_photo", R"({"entityId":77,"imageId":1,"caption":"c"})"},
        {"add_entity_note", R"({"entityId":77,"chapterId":1,"yStart":[1],"yEnd":[2]})"},
        {"add_entity_free_note", R"({"entityId":77,"title":"t","text":"x"})"},
        {"move_entity_free_note", fmt::format(R"({{"id":{},"newEntityId":77}})", note.get<std::int64_t>())},
    };
    // Each refusal is followed by a comparison with the same starting dump, so a row left behind
    // is reported under the command that wrote it. The message is SQLite's own text.
    for (const auto& [name, args] : cases) {
        EXPECT_EQ(app().fail(name, args), "FOREIGN KEY constraint failed") << name;
        EXPECT_EQ(dump(), before) << name;
    }
}

}  // namespace
}  // namespace qwl
