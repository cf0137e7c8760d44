// Chapter versions: labels and numbers, what a new version copies, what a
// promotion exchanges, what a deletion removes, the refusals, and that each
// of the three runs as one transaction.
#include <gtest/gtest.h>

#include "db/chapter_test_util.h"

namespace qwl::testing::chapters {
namespace {

// Runs the version commands through the dispatcher and compares their replies with the rows that a
// second connection reads from the project file. A family here is one live chapter row plus the
// rows whose version_of holds its id. The tests build a live row with add_chapter, grow the family
// with create_id, and then look at it either as the program reports it, through list, or as it is
// stored, through family. Rows needed for markers and notes are inserted by plain SQL, with an
// entity made first to supply their entity_id. Each test starts from its own new project, so ids
// and counts do not carry over.
class Versions : public ChapterProjectTest {
protected:
    JsonIn create(std::int64_t chapter) {
        return ok("create_chapter_version", fmt::format(R"({{"chapterId": {}}})", chapter));
    }
    std::int64_t create_id(std::int64_t chapter) { return create(chapter)["version_id"].get<std::int64_t>(); }
    JsonIn list(std::int64_t chapter) { return ok("list_chapter_versions", fmt::format(R"({{"chapterId": {}}})", chapter)); }
    // "id:label:seq" of a family, by id.
    std::vector<std::string> family(std::int64_t live) {
        // In SQL, joining NULL to text gives NULL, so without COALESCE one missing label would
        // lose the whole row's string. A live row 1 with no label and number 1 reads as
        // "1:<null>:1". Trashed rows are included, because the query does not look at the deleted
        // flag.
        return column(fmt::format("SELECT id || ':' || COALESCE(version_label, '<null>') || ':' || "
                                  "COALESCE(version_seq, '<null>') FROM chapters WHERE id = {0} OR version_of = {0} "
                                  "ORDER BY id",
                                  live));
    }
    // The id is read back with MAX(id) because exec and value each open their own connection, and
    // SQLite's last_insert_rowid() is known only to the connection that did the insert. This holds
    // as long as the newest row has the highest id.
    std::int64_t entity() {
        exec("INSERT INTO entities (name, entity_type) VALUES ('Ann', 'character')");
        return std::stoll(value("SELECT MAX(id) FROM entities"));
    }
};

TEST_F(Versions, TheFirstVersionNamesBothRowsAndCarriesTheLiveText) {
    std::int64_t live = add_chapter("One");
    save(live, fixture_bytes("emoji"));
    JsonIn made = create(live);
    std::int64_t v = made["version_id"].get<std::int64_t>();
    EXPECT_EQ(made["content"], JsonIn(fixture_bytes("emoji")));
    EXPECT_EQ(made["comments"], JsonIn::array());
    EXPECT_EQ(made["state_markers"], JsonIn::array());
    // A chapter without versions becomes a family at its first creation: the live row itself is
    // named "Version 1" with number 1, and the copy takes the next label and number. Two rows
    // change, not one.
    EXPECT_EQ(family(live), (std::vector<std::string>{fmt::format("{}:Version 1:1", live),
                                                      fmt::format("{}:Version 2:2", v)}));
    // The new row is a complete chapter row of the same book and place.
    EXPECT_EQ(value(fmt::format("SELECT title || '|' || sort_order || '|' || book_id || '|' || hex(content) || '|' || "
                                "status || '|' || deleted FROM chapters WHERE id = {}",
                                v)),
              value(fmt::format("SELECT title || '|' || sort_order || '|' || book_id || '|' || hex(content) || "
                                "'|Outline|0' FROM chapters WHERE id = {}",
                                live)));
    JsonIn rows = list(live);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["id"], live);
    EXPECT_EQ(rows[0]["label"], "Version 1");
    EXPECT_EQ(rows[0]["is_live"], true);
    EXPECT_EQ(rows[1]["label"], "Version 2");
    EXPECT_EQ(rows[1]["is_live"], false);
    EXPECT_EQ(rows[1]["has_branch"], false);
    EXPECT_EQ(rows[1]["word_count"], fixture_words("emoji"));
    // The record's fields in their order on the wire.
    Reply r = app_.call("list_chapter_versions", fmt::format(R"({{"chapterId": {}}})", live));
    // The raw reply text is searched because the order of fields on the wire does not show in
    // lookups by key. Since find returns the first match, the positions compared are those of the
    // first record that has each field.
    EXPECT_NE(r.text.find(R"("id":)"), std::string::npos);
    EXPECT_LT(r.text.find(R"("label":)"), r.text.find(R"("is_live":)"));
    EXPECT_LT(r.text.find(R"("is_live":)"), r.text.find(R"("word_count":)"));
    EXPECT_LT(r.text.find(R"("word_count":)"), r.text.find(R"("updated_at":)"));
    EXPECT_LT(r.text.find(R"("updated_at":)"), r.text.find(R"("has_branch":)"));
}

// Label and number are chosen separately. After the rename the family holds "Version 1" and
// "Version 3" with numbers 1 and 2. The third row would be "Version 3", but that is taken, so it
// becomes "Version 4" while its number stays 3.
TEST_F(Versions, ALabelInUseIsSkippedEvenOnATrashedRow) {
    std::int64_t live = add_chapter("One");
    std::int64_t v2 = create_id(live);
    ok("rename_chapter_version", fmt::format(R"({{"versionId": {}, "label": "Version 3"}})", v2));
    std::int64_t v3 = create_id(live);
    EXPECT_EQ(value(fmt::format("SELECT version_label || ':' || version_seq FROM chapters WHERE id = {}", v3)),
              "Version 4:3");

    // A trashed row's label still counts as taken.
    std::int64_t other = add_chapter("Two");
    std::int64_t t = create_id(other);  // "Version 2"
    ok("rename_chapter_version", fmt::format(R"({{"versionId": {}, "label": "Version 3"}})", t));
    // Trashing keeps the row in the family, so it still holds a number as well as its label: other
    // is 1, the trashed row 2, and the next creation gets 3. Were trashed rows skipped in the
    // count, the expected "4:3" below would end in 2.
    ok("delete_chapter", fmt::format(R"({{"id": {}}})", t));
    std::int64_t next = create_id(other);
    EXPECT_EQ(value(fmt::format("SELECT version_label || ':' || version_seq FROM chapters WHERE id = {}", next)),
              "Version 4:3");
    // The trashed row is left out of the list.
    EXPECT_EQ(ids_of(list(other)), (std::vector<std::int64_t>{other, next}));
}

TEST_F(Versions, RefusalsAndMissingRowsChangeNothing) {
    std::int64_t live = add_chapter("One");
    std::int64_t v = create_id(live);
    // Taken after the version exists, so the comparison at the end covers the whole project as it
    // stood before the first refusal. One comparison serves all the calls, since none of them may
    // write.
    const std::string before = dump_project();
    EXPECT_EQ(fail("create_chapter_version", fmt::format(R"({{"chapterId": {}}})", v)),
              "Invalid parameter name: Cannot create a version of a version");
    EXPECT_EQ(fail("delete_chapter_version", fmt::format(R"({{"versionId": {}}})", live)),
              "Invalid parameter name: Cannot delete the live version of a chapter");
    // The id 4242 belongs to no row, and all three commands must answer with the same database
    // error. Only the name of the argument differs: creation takes chapterId, the other two
    // versionId.
    for (const char* name : {"create_chapter_version", "promote_chapter_version", "delete_chapter_version"}) {
        const char* key = std::string(name) == "create_chapter_version" ? "chapterId" : "versionId";
        EXPECT_EQ(fail(name, fmt::format(R"({{"{}": 4242}})", key)), "Query returned no rows") << name;
    }
    // Promoting the row that is already live is not an error. It returns the live id, as a real
    // promotion does, and must leave the rows as they are.
    EXPECT_EQ(ok("promote_chapter_version", fmt::format(R"({{"versionId": {}}})", live)), live);
    EXPECT_EQ(dump_project(), before);
}

TEST_F(Versions, NumberingPutsNumberedRowsFirstAndUnnumberedByIdAfter) {
    std::int64_t live = add_chapter("One");
    std::int64_t a = create_id(live);
    std::int64_t b = create_id(live);
    // Creation left the numbers 1, 2, 3 for live, a and b; these edits turn them into 2, NULL, 5.
    // SQLite sorts NULL before numbers, so a plain ascending sort would put a first and give a 1,
    // live 2, b 3. The expected result needs unnumbered rows to be placed last on purpose.
    exec(fmt::format("UPDATE chapters SET version_seq = 2 WHERE id = {}", live));
    exec(fmt::format("UPDATE chapters SET version_seq = NULL WHERE id = {}", a));
    exec(fmt::format("UPDATE chapters SET version_seq = 5 WHERE id = {}", b));
    // The next creation renumbers first: live 1, b 2, a 3; the new row gets 4.
    std::int64_t c = create_id(live);
    EXPECT_EQ(column(fmt::format("SELECT id || ':' || version_seq FROM chapters WHERE id = {0} OR version_of = {0} "
                                 "ORDER BY id",
                                 live)),
              (std::vector<std::string>{fmt::format("{}:1", live), fmt::format("{}:3", a), fmt::format("{}:2", b),
                                        fmt::format("{}:4", c)}));
}

TEST_F(Versions, ANewVersionCopiesCommentsMarkersNotesAndBranch) {
    std::int64_t live = add_chapter("One");
    std::int64_t ent = entity();
    std::int64_t c1 = ok("add_comment", fmt::format(R"({{"chapterId": {}, "noteText": "first"}})", live)).get<std::int64_t>();
    std::int64_t c2 = ok("add_comment", fmt::format(R"({{"chapterId": {}, "noteText": "second"}})", live)).get<std::int64_t>();
    exec(fmt::format("INSERT INTO state_markers (entity_id, chapter_id, note) VALUES ({}, {}, 'n')", ent, live));
    std::int64_t marker = std::stoll(value("SELECT MAX(id) FROM state_markers"));
    // Three values hang on one marker, so the copy has to repeat all of them under the new
    // marker's id. The explicit ref_active of 0 is read back below behind each key: "k0" followed
    // by 0 gives "k00".
    for (int i = 0; i < 3; ++i)
        exec(fmt::format("INSERT INTO state_marker_values (marker_id, value_type, fact_key, fact_value, ref_active) "
                         "VALUES ({}, 'fact', 'k{}', 'v', 0)",
                         marker, i));
    exec(fmt::format("INSERT INTO entity_notes (entity_id, chapter_id, y_start, y_end, sort_order) "
                     "VALUES ({}, {}, x'0102', x'0304', 5)",
                     ent, live));
    ok("set_project_setting", fmt::format(R"({{"key": "branch:{}", "value": ""}})", live));

    JsonIn made = create(live);
    std::int64_t v = made["version_id"].get<std::int64_t>();
    // The reply pairs each copied comment's old_id with its new_id, in the order of the old ids.
    // The checks below read the copied rows by new id as well, so a reply with pairs that do not
    // match the stored rows fails.
    ASSERT_EQ(made["comments"].size(), 2u);
    EXPECT_EQ(made["comments"][0]["old_id"], c1);
    EXPECT_EQ(made["comments"][1]["old_id"], c2);
    ASSERT_EQ(made["state_markers"].size(), 1u);
    EXPECT_EQ(made["state_markers"][0]["old_id"], marker);
    std::int64_t new_marker = made["state_markers"][0]["new_id"].get<std::int64_t>();

    EXPECT_EQ(column(fmt::format("SELECT note_text FROM comments WHERE chapter_id = {} ORDER BY id", v)),
              (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(column(fmt::format("SELECT id FROM comments WHERE chapter_id = {} ORDER BY id", v)),
              (std::vector<std::string>{std::to_string(made["comments"][0]["new_id"].get<std::int64_t>()),
                                        std::to_string(made["comments"][1]["new_id"].get<std::int64_t>())}));
    EXPECT_EQ(value(fmt::format("SELECT chapter_id || ':' || entity_id || ':' || note FROM state_markers WHERE id = {}",
                                new_marker)),
              fmt::format("{}:{}:n", v, ent));
    EXPECT_EQ(column(fmt::format("SELECT fact_key || ref_active FROM state_marker_values WHERE marker_id = {} "
                                 "ORDER BY id",
                                 new_marker)),
              (std::vector<std::string>{"k00", "k10", "k20"}));
    // The expected text is the three parts run together: x'0102' gives "0102", x'0304' gives
    // "0304", and sort_order 5 gives "5". Both positions and the order must therefore arrive
    // unchanged.
    EXPECT_EQ(value(fmt::format("SELECT hex(y_start) || hex(y_end) || sort_order FROM entity_notes WHERE chapter_id = {}",
                                v)),
              "010203045");
    // The empty branch value is copied as it is, and counts as no branch.
    EXPECT_EQ(value(fmt::format("SELECT quote(value) FROM project_settings WHERE key = 'branch:{}'", v)), "''");
    EXPECT_EQ(list(live)[1]["has_branch"], false);
    // The live rows are untouched.
    EXPECT_EQ(value(fmt::format("SELECT COUNT(*) FROM comments WHERE chapter_id = {}", live)), "2");
    EXPECT_EQ(value(fmt::format("SELECT COUNT(*) FROM state_marker_values WHERE marker_id = {}", marker)), "3");
}

// Promotion leaves both rows where they are and exchanges what they hold. The live id stays the
// live id, so whatever refers to the chapter by id stays valid, while text, label, number, date,
// comments, markers, notes and branch cross over.
TEST_F(Versions, PromotionExchangesTextsAndEverythingThatBelongsToThem) {
    std::int64_t live = add_chapter("One");
    std::int64_t ent = entity();
    const auto live_text = fixture_bytes("emoji");
    const auto version_text = fixture_bytes("sep-list");
    save(live, live_text);
    std::int64_t v = create_id(live);
    save(v, version_text);
    // With its label gone, the live row has nothing to hand over, yet the other row must end up as
    // "Version 1". A missing label is thus filled in during the exchange and not passed on as
    // NULL.
    exec(fmt::format("UPDATE chapters SET version_label = NULL WHERE id = {}", live));
    // Two different dates in the past make the exchange visible: if promotion stamped the rows
    // with the current time, neither expected date would be found. They are set after the saves so
    // that a save cannot replace them.
    exec(fmt::format("UPDATE chapters SET updated_at = '2020-01-01 00:00:00' WHERE id = {}", live));
    exec(fmt::format("UPDATE chapters SET updated_at = '2022-02-02 00:00:00' WHERE id = {}", v));
    std::int64_t on_live = ok("add_comment", fmt::format(R"({{"chapterId": {}, "noteText": "live"}})", live)).get<std::int64_t>();
    std::int64_t on_version = ok("add_comment", fmt::format(R"({{"chapterId": {}, "noteText": "ver"}})", v)).get<std::int64_t>();
    exec(fmt::format("INSERT INTO state_markers (entity_id, chapter_id, note) VALUES ({}, {}, 'vm')", ent, v));
    exec(fmt::format("INSERT INTO entity_notes (entity_id, chapter_id, y_start, y_end) VALUES ({}, {}, x'01', x'02')",
                     ent, live));
    // The doubled braces are fmt's way of writing single ones, and the backslashes belong to the
    // JSON text, so the stored value is {"name":"b"}. Only the version gets a branch here, which
    // tests a move in one direction before the two-way exchange further down.
    ok("set_project_setting", fmt::format(R"({{"key": "branch:{}", "value": "{{\"name\":\"b\"}}"}})", v));
    // Rows that belong to the chapter, not to a text, stay with the live row.
    std::int64_t note = ok("add_chapter_planning_note",
                           fmt::format(R"({{"chapterId": {}, "title": "", "description": "plan"}})", live))
                            .get<std::int64_t>();

    EXPECT_EQ(ok("promote_chapter_version", fmt::format(R"({{"versionId": {}}})", v)), live);

    EXPECT_EQ(value(fmt::format("SELECT hex(content) || '|' || COALESCE(version_label, '<null>') || '|' || updated_at "
                                "|| '|' || version_seq FROM chapters WHERE id = {}",
                                live)),
              hex(version_text) + "|Version 2|2022-02-02 00:00:00|2");
    EXPECT_EQ(value(fmt::format("SELECT hex(content) || '|' || version_label || '|' || updated_at || '|' || version_seq "
                                "|| '|' || version_of FROM chapters WHERE id = {}",
                                v)),
              fmt::format("{}|Version 1|2020-01-01 00:00:00|1|{}", hex(live_text), live));
    EXPECT_EQ(value(fmt::format("SELECT chapter_id FROM comments WHERE id = {}", on_live)), std::to_string(v));
    EXPECT_EQ(value(fmt::format("SELECT chapter_id FROM comments WHERE id = {}", on_version)), std::to_string(live));
    EXPECT_EQ(value("SELECT chapter_id FROM state_markers WHERE note = 'vm'"), std::to_string(live));
    // value also expects exactly one row. The single note must have moved from the live row to the
    // version, so a copy left behind would fail here too.
    EXPECT_EQ(value("SELECT chapter_id FROM entity_notes"), std::to_string(v));
    EXPECT_EQ(value(fmt::format("SELECT chapter_id FROM chapter_planning_notes WHERE id = {}", note)),
              std::to_string(live));
    // Only the version had a branch: now the live row has it and the version none.
    EXPECT_EQ(column("SELECT key FROM project_settings WHERE key LIKE 'branch:%'"),
              std::vector<std::string>{fmt::format("branch:{}", live)});
    JsonIn chapter = ok("get_chapter", fmt::format(R"({{"id": {}}})", live));
    EXPECT_EQ(chapter["has_branch"], true);
    EXPECT_EQ(chapter["title"], "One");
    EXPECT_EQ(ids_of(ok("get_chapter_comments", fmt::format(R"({{"chapterId": {}}})", live))),
              std::vector<std::int64_t>{on_version});

    // With both rows holding a branch, they change places.
    ok("set_project_setting", fmt::format(R"({{"key": "branch:{}", "value": "V"}})", v));
    // After the first promotion the live row already has a branch, which this call replaces. Both
    // keys then hold different values, and an exchange that wrote one before reading the other
    // would leave the same value in both.
    ok("set_project_setting", fmt::format(R"({{"key": "branch:{}", "value": "L"}})", live));
    ok("promote_chapter_version", fmt::format(R"({{"versionId": {}}})", v));
    EXPECT_EQ(value(fmt::format("SELECT value FROM project_settings WHERE key = 'branch:{}'", live)), "V");
    EXPECT_EQ(value(fmt::format("SELECT value FROM project_settings WHERE key = 'branch:{}'", v)), "L");
    // The list follows version numbers, so the live row moves to the place of
    // the row it exchanged with.
    JsonIn rows = list(live);
    // The first promotion gave the live row number 2 and the version number 1. The second one
    // exchanges them back, so the live row is number 1 again and comes first.
    EXPECT_EQ(rows[0]["id"], live);
    EXPECT_EQ(rows[0]["is_live"], true);
}

TEST_F(Versions, DeletingAVersionRemovesItsRowsAndLeavesAGapUntilTheNextCreation) {
    std::int64_t live = add_chapter("One");
    std::int64_t ent = entity();
    std::int64_t v2 = create_id(live);
    std::int64_t v3 = create_id(live);
    ok("add_comment", fmt::format(R"({{"chapterId": {}, "noteText": "x"}})", v2));
    exec(fmt::format("INSERT INTO state_markers (entity_id, chapter_id) VALUES ({}, {})", ent, v2));
    // Adds one value to the newest marker. Such a value names only its marker, not the chapter, so
    // deletion has to reach it through the marker.
    exec(fmt::format("INSERT INTO state_marker_values (marker_id) SELECT MAX(id) FROM state_markers"));
    exec(fmt::format("INSERT INTO entity_notes (entity_id, chapter_id, y_start, y_end) VALUES ({}, {}, x'', x'')", ent, v2));
    ok("set_project_setting", fmt::format(R"({{"key": "branch:{}", "value": "b"}})", v2));

    ok("delete_chapter_version", fmt::format(R"({{"versionId": {}}})", v2));
    // Everything in these tables was attached to v2, so the whole tables must be empty. Counting
    // whole tables also catches marker values left without their marker, which a search by chapter
    // id would miss.
    for (const char* table : {"comments", "state_markers", "state_marker_values", "entity_notes"})
        EXPECT_EQ(value(fmt::format("SELECT COUNT(*) FROM {}", table)), "0") << table;
    EXPECT_EQ(value("SELECT COUNT(*) FROM project_settings WHERE key LIKE 'branch:%'"), "0");
    EXPECT_EQ(family(live), (std::vector<std::string>{fmt::format("{}:Version 1:1", live),
                                                      fmt::format("{}:Version 3:3", v3)}));
    EXPECT_EQ(ids_of(list(live)), (std::vector<std::int64_t>{live, v3}));

    std::int64_t v4 = create_id(live);
    // Creation closes the gap before it adds a row: v3 goes from number 3 to 2 but keeps its
    // label, and the new row gets 3. "Version 3" is in use, so the new label is "Version 4".
    EXPECT_EQ(family(live), (std::vector<std::string>{fmt::format("{}:Version 1:1", live),
                                                      fmt::format("{}:Version 3:2", v3),
                                                      fmt::format("{}:Version 4:3", v4)}));
}

TEST_F(Versions, ListingShowsAnEmptyLabelAsVersionOneAndAVersionIdAlone) {
    std::int64_t live = add_chapter("One");
    std::int64_t v = create_id(live);
    ok("rename_chapter_version", fmt::format(R"({{"versionId": {}, "label": ""}})", v));
    // The fallback is a fixed text and does not follow the row's number: this row is number 2 and
    // still shows as "Version 1".
    EXPECT_EQ(list(live)[1]["label"], "Version 1");
    // Listing does not climb from a version to its live chapter. Given v, it finds v itself and no
    // rows that point to v, hence one entry marked as not live. An id without any row gives an
    // empty list, where creation would fail.
    JsonIn alone = list(v);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0]["id"], v);
    EXPECT_EQ(alone[0]["is_live"], false);
    EXPECT_EQ(list(4242), JsonIn::array());
    // A label is stored exactly as sent, on any row.
    ok("rename_chapter_version", fmt::format(R"({{"versionId": {}, "label": "  Draft A  "}})", live));
    EXPECT_EQ(list(live)[0]["label"], "  Draft A  ");
}

TEST_F(Versions, AFailureInsideCreatePromoteOrDeleteLeavesNoTrace) {
    std::int64_t live = add_chapter("One");
    std::int64_t v = create_id(live);
    ok("add_comment", fmt::format(R"({{"chapterId": {}, "noteText": "keep"}})", live));
    ok("add_comment", fmt::format(R"({{"chapterId": {}, "noteText": "keep too"}})", v));
    exec(fmt::format("INSERT INTO entities (name, entity_type) VALUES ('A', 'character');"
                     "INSERT INTO entity_notes (entity_id, chapter_id, y_start, y_end) VALUES (1, {}, x'', x'')",
                     live));
    // Creation names an unnamed live row, so clearing the label gives it an early write. If that
    // write survived the later failure, the label would show up in the second dump.
    exec(fmt::format("UPDATE chapters SET version_label = NULL WHERE id = {}", live));
    // Each operation's last statements are made to fail; what ran before them
    // inside the operation must be rolled back.
    struct Case {
        const char* name;
        std::string args;
        std::string trigger;
    };
    // RAISE(ABORT) undoes only the statement that hit the trigger and keeps the earlier ones of an
    // open transaction. The dumps can therefore match only if the command itself rolls back. Each
    // trigger needs a row to fire on: the branch and the note on the live row serve creation and
    // promotion, and the version's own row serves deletion.
    const std::vector<Case> cases = {
        {"create_chapter_version", fmt::format(R"({{"chapterId": {}}})", live),
         "CREATE TRIGGER t BEFORE INSERT ON project_settings WHEN NEW.key LIKE 'branch:%' "
         "BEGIN SELECT RAISE(ABORT, 'blocked'); END"},
        {"create_chapter_version", fmt::format(R"({{"chapterId": {}}})", live),
         "CREATE TRIGGER t BEFORE INSERT ON entity_notes BEGIN SELECT RAISE(ABORT, 'blocked'); END"},
        {"promote_chapter_version", fmt::format(R"({{"versionId": {}}})", v),
         "CREATE TRIGGER t BEFORE UPDATE ON entity_notes BEGIN SELECT RAISE(ABORT, 'blocked'); END"},
        {"delete_chapter_version", fmt::format(R"({{"versionId": {}}})", v),
         "CREATE TRIGGER t BEFORE DELETE ON chapters BEGIN SELECT RAISE(ABORT, 'blocked'); END"},
    };
    // Without a branch on the live row, creation would have none to copy, and the first trigger
    // would not fire. It is set once for all cases, since each case must leave the project as it
    // found it.
    ok("set_project_setting", fmt::format(R"({{"key": "branch:{}", "value": "x"}})", live));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = dump_project();
        // A trigger is stored in the project file, so one made on this connection also acts on the
        // program's connection. It is added after the first dump and dropped before the second, so
        // that it cannot cause a difference itself; dropping it also frees the name t for the next
        // case.
        exec(c.trigger);
        EXPECT_EQ(fail(c.name, c.args), "blocked");
        exec("DROP TRIGGER t");
        EXPECT_EQ(dump_project(), before);
    }
}

}  // namespace
}  // namespace qwl::testing::chapters
