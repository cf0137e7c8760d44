// The palette commands through the real dispatcher: the key order of every
// record in the reply text, the stemmer's table of words, and the commands
// that write several rows, which must leave nothing behind when a statement
// in the middle fails (a trigger stands in for a full disk or a locked file).
#include <stdexcept>

#include <gtest/gtest.h>

#include "palettes/palette_state.h"
#include "palettes/palettes.h"
#include "support/test_app.h"

namespace qwl::palettes {
namespace {

using testing::TestApp;

// The keys of a JSON object in the order the reply text gives them.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [k, v] : object.items()) out.push_back(k);
    return out;
}

Json ordered(const Reply& r) {
    EXPECT_TRUE(r.ok()) << r.text;
    return r.ok() ? Json::parse(r.text) : Json();
}

std::string args(const Json& j) { return j.dump(); }

// Runs SQL on the app's palette connection (as another program holding the file would).
std::int64_t count(TestApp& t, const std::string& sql) {
    auto* state = t.app().states.try_get<PaletteState>();
    EXPECT_NE(state, nullptr);
    auto lock = state->conn.lock();
    EXPECT_TRUE(lock.ok());
    auto v = (*lock.value()).query_value<std::int64_t>(sql);
    EXPECT_TRUE(v.ok()) << sql << ": " << v.error();
    return v.ok() ? v.value() : -1;
}

void exec(TestApp& t, const std::string& sql) {
    auto* state = t.app().states.try_get<PaletteState>();
    ASSERT_NE(state, nullptr);
    auto lock = state->conn.lock();
    ASSERT_TRUE(lock.ok());
    auto s = (*lock.value()).exec(sql);
    ASSERT_TRUE(s.ok()) << sql << ": " << s.error();
}

TEST(PaletteReplies, RecordsKeepTheirKeyOrder) {
    TestApp t;
    Json palettes = ordered(t.call("get_palettes"));
    ASSERT_TRUE(palettes.is_array());
    ASSERT_FALSE(palettes.empty());
    EXPECT_EQ(keys_of(palettes[0]), (std::vector<std::string>{"id", "name", "description", "is_system", "is_active",
                                                              "sort_order", "group_count", "entry_count",
                                                              "created_at"}));
    const std::int64_t palette = palettes[0]["id"].get<std::int64_t>();

    Json groups = ordered(t.call("get_word_groups", args({{"paletteId", palette}})));
    ASSERT_FALSE(groups.empty());
    const std::vector<std::string> group_keys{"id", "palette_id", "name", "description", "sort_order", "entry_count"};
    EXPECT_EQ(keys_of(groups[0]), group_keys);

    // A group with sections: its detail has all three parts in order.
    Json with_sections;
    for (const auto& g : groups) {
        Json d = ordered(t.call("get_word_group", args({{"id", g["id"]}})));
        if (!d["sections"].empty()) {
            with_sections = d;
            break;
        }
    }
    ASSERT_FALSE(with_sections.is_null());
    EXPECT_EQ(keys_of(with_sections), (std::vector<std::string>{"group", "sections", "entries"}));
    EXPECT_EQ(keys_of(with_sections["group"]), group_keys);
    EXPECT_EQ(keys_of(with_sections["sections"][0]), (std::vector<std::string>{"id", "group_id", "name", "sort_order"}));
    const std::vector<std::string> entry_keys{"id", "group_id", "section_id", "word", "sort_order"};
    EXPECT_EQ(keys_of(with_sections["entries"][0]), entry_keys);

    Json hits = ordered(t.call("search_palette_entries", R"({"query":"fists"})"));
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(keys_of(hits[0]),
              (std::vector<std::string>{"group_id", "group_name", "section_name", "word", "entry_id"}));

    // Replies built from the values at hand keep the same orders.
    Json mine = ordered(t.call("create_palette", R"({"name":"Mine"})"));
    EXPECT_EQ(keys_of(mine), keys_of(palettes[0]));
    Json group = ordered(t.call("create_word_group", args({{"paletteId", mine["id"]}, {"name", "G"}})));
    EXPECT_EQ(keys_of(group), group_keys);
    Json section = ordered(t.call("add_section", args({{"groupId", group["id"]}, {"name", "S"}})));
    EXPECT_EQ(keys_of(section), (std::vector<std::string>{"id", "group_id", "name", "sort_order"}));
    Json entry = ordered(t.call("add_word_entry", args({{"groupId", group["id"]}, {"sectionId", nullptr},
                                                           {"word", "w"}})));
    EXPECT_EQ(keys_of(entry), entry_keys);
    EXPECT_TRUE(entry["section_id"].is_null());
}

TEST(StemWord, CutsTheFirstFittingSuffixOrAPluralS) {
    struct Case {
        const char* word;
        const char* stem;
    };
    const Case cases[] = {
        {"happiness", "happi"},   {"kindness", "kind"},       {"glasses", "glass"},  {"running", "runn"},
        {"smiling", "smi"},       // "ling" is tried before "ing"
        {"angry", "ang"},         {"anger", "ang"},           {"cats", "cat"},       {"emotions", "emotion"},
        {"mess", "mess"},         {"bus", "bus"},             {"joy", "joy"},        {"fearful", "fear"},
        {"joyful", "joy"},        {"nervousness", "nervous"}, {"Tenderness", "tender"},
        {"ANGER", "ang"},         // lower-cased first
        {"aaness", "aaness"},     // three bytes must stay: "ness" needs seven; "ss" keeps its s
        {"sadness", "sad"},       {"ably", "ably"},           {"", ""},
        {"Études", "étud"},       // byte lengths: "é" counts two
        {"ÉCLATS", "éclat"},      // full Unicode lower-casing, then the plural s
    };
    for (const auto& c : cases) EXPECT_EQ(stem_word(c.word), c.stem) << c.word;
}

// A user palette "Src" with one group: sections A (entries a1, a2) and B
// (b1), and the unsectioned "boom" that the triggers below refuse to copy.
struct Fixture {
    std::int64_t palette, group, section_a, section_b;
};

Fixture make_source(TestApp& t) {
    Fixture f{};
    f.palette = t.ok("create_palette", R"({"name":"Src"})")["id"].get<std::int64_t>();
    f.group = t.ok("create_word_group", args({{"paletteId", f.palette}, {"name", "G"}}))["id"].get<std::int64_t>();
    f.section_a = t.ok("add_section", args({{"groupId", f.group}, {"name", "A"}}))["id"].get<std::int64_t>();
    f.section_b = t.ok("add_section", args({{"groupId", f.group}, {"name", "B"}}))["id"].get<std::int64_t>();
    for (auto [word, section] : {std::pair{"a1", f.section_a}, {"a2", f.section_a}, {"b1", f.section_b}})
        t.ok("add_word_entry", args({{"groupId", f.group}, {"sectionId", section}, {"word", word}}));
    t.ok("add_word_entry", args({{"groupId", f.group}, {"sectionId", nullptr}, {"word", "boom"}}));
    return f;
}

// The whole of palettes.db except created_at, as one comparable text.
std::string snapshot(TestApp& t) {
    auto* state = t.app().states.try_get<PaletteState>();
    auto lock = state->conn.lock();
    EXPECT_TRUE(lock.ok());
    auto rows = (*lock.value()).query_map<std::string>(
        "SELECT 'p' || id || name || IFNULL(description, '~') || is_system || is_active || sort_order FROM palettes "
        "UNION ALL SELECT 'g' || id || palette_id || name || sort_order FROM word_groups "
        "UNION ALL SELECT 's' || id || group_id || name || sort_order FROM word_sections "
        "UNION ALL SELECT 'e' || id || group_id || IFNULL(section_id, '~') || word || sort_order FROM word_entries",
        [](const sql::Statement& st) { return st.get_text(0); });
    EXPECT_TRUE(rows.ok());
    std::string out;
    if (rows.ok())
        for (const auto& r : rows.value()) out += r + "\n";
    return out;
}

TEST(PaletteBatches, AFailingStatementLeavesNothingHalfDone) {
    TestApp t;
    const Fixture f = make_source(t);
    exec(t,
         "CREATE TEMP TRIGGER refuse_boom BEFORE INSERT ON word_entries WHEN NEW.word = 'boom' "
         "BEGIN SELECT RAISE(ABORT, 'boom refused'); END;"
         "CREATE TEMP TRIGGER refuse_boom_section BEFORE INSERT ON word_sections WHEN NEW.name = 'boom' "
         "BEGIN SELECT RAISE(ABORT, 'boom section refused'); END;"
         "CREATE TEMP TRIGGER keep_sections BEFORE DELETE ON word_sections "
         "BEGIN SELECT RAISE(ABORT, 'sections are kept'); END;");
    const std::string before = snapshot(t);

    struct Case {
        const char* command;
        Json args;
        const char* error;
    };
    const Case cases[] = {
        // The copy fails at its last entry: no palette, group or section of it stays.
        {"copy_palette", {{"id", f.palette}, {"newName", "Copy"}}, "boom refused"},
        {"add_word_entries", {{"groupId", f.group}, {"sectionId", f.section_a}, {"words", {"ok1", "boom", "ok2"}}},
         "boom refused"},
        {"add_all_sections", {{"groupId", f.group}, {"names", {"C", "boom", "D"}}}, "boom section refused"},
        // The entries were unsectioned first; the refused delete must put them back.
        {"delete_section", {{"id", f.section_a}}, "sections are kept"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(t.fail(c.command, args(c.args)), c.error) << c.command;
        EXPECT_EQ(snapshot(t), before) << c.command;
        EXPECT_EQ(count(t, "SELECT count(*) FROM pragma_foreign_key_check"), 0);
    }
    // The connection is left outside any transaction: the next command commits.
    t.ok("add_word_entries", args({{"groupId", f.group}, {"sectionId", nullptr}, {"words", {"later"}}}));
    EXPECT_EQ(count(t, "SELECT count(*) FROM word_entries WHERE word = 'later'"), 1);
}

// Stored values the commands never write still fail the whole read, with the
// wrapper's text, instead of answering part of a list.
TEST(PaletteReads, AStoredValueOfTheWrongKindFailsTheWholeRead) {
    TestApp t;
    exec(t, "UPDATE palettes SET name = CAST(x'ff' AS TEXT) WHERE is_system = 1");
    EXPECT_EQ(t.fail("get_palettes"), "Invalid UTF-8 text at index: 1, name: name");
    exec(t, "UPDATE palettes SET name = 'P', is_active = 'yes' WHERE is_system = 1");
    EXPECT_EQ(t.fail("get_palettes"), "Invalid column type Text at index: 4, name: is_active");
    exec(t, "UPDATE palettes SET is_active = 1; UPDATE word_groups SET name = x'41' WHERE id = 1");
    EXPECT_EQ(t.fail("get_active_groups"), "Invalid column type Blob at index: 2, name: name");
    EXPECT_EQ(t.fail("search_word_groups", R"({"query":"x"})"), "Invalid column type Blob at index: 2, name: name");
}

// A command that failed abnormally while holding the connection leaves it
// marked: every later palette command refuses before touching the file, while
// the blank-word test of update_word_entry still comes first.
TEST(PaletteReads, APoisonedLockRefusesEveryCommand) {
    TestApp t;
    auto* state = t.app().states.try_get<PaletteState>();
    ASSERT_NE(state, nullptr);
    try {
        auto lock = state->conn.lock();
        ASSERT_TRUE(lock.ok());
        throw std::runtime_error("inside");
    } catch (const std::runtime_error&) {
    }
    for (const auto& [command, body] : std::vector<std::pair<std::string, std::string>>{
             {"get_palettes", "{}"},
             {"create_palette", R"({"name":"x"})"},
             {"copy_palette", R"({"id":1,"newName":"x"})"},
             {"add_word_entries", R"({"groupId":1,"sectionId":null,"words":["x"]})"},
             {"update_word_entry", R"({"id":1,"word":"x"})"},
             {"search_palette_entries", R"({"query":"x"})"}})
        EXPECT_EQ(t.fail(command, body), "poisoned lock: another task failed inside") << command;
    EXPECT_EQ(t.fail("update_word_entry", R"({"id":1,"word":"  "})"), "Word cannot be empty");
}

TEST(PaletteBatches, CopyKeepsOrdersSectionsAndGaps) {
    TestApp t;
    const Fixture f = make_source(t);
    // Gaps and equal orders, and an entry that names a section of another group.
    exec(t, "UPDATE word_entries SET sort_order = 7 WHERE word IN ('a2', 'b1')");
    const std::int64_t other =
        t.ok("create_word_group", args({{"paletteId", f.palette}, {"name", "H"}}))["id"].get<std::int64_t>();
    t.ok("add_word_entry", args({{"groupId", other}, {"sectionId", f.section_a}, {"word", "stray"}}));

    Json copy = t.ok("copy_palette", args({{"id", f.palette}, {"newName", "Copy"}}));
    EXPECT_EQ(copy["group_count"], 2);
    EXPECT_EQ(copy["entry_count"], 5);
    EXPECT_EQ(copy["is_system"], false);
    const std::string in_copy = "SELECT count(*) FROM word_entries e JOIN word_groups g ON g.id = e.group_id "
                                "LEFT JOIN word_sections s ON s.id = e.section_id WHERE g.palette_id = " +
                                std::to_string(copy["id"].get<std::int64_t>());
    EXPECT_EQ(count(t, in_copy + " AND s.name = 'A' AND s.group_id = g.id AND e.word IN ('a1', 'a2')"), 2);
    EXPECT_EQ(count(t, in_copy + " AND e.word = 'a2' AND e.sort_order = 7"), 1);
    EXPECT_EQ(count(t, in_copy + " AND e.word = 'b1' AND e.sort_order = 7 AND s.name = 'B'"), 1);
    EXPECT_EQ(count(t, in_copy + " AND e.word IN ('boom', 'stray') AND e.section_id IS NULL"), 2);
}

}  // namespace
}  // namespace qwl::palettes
