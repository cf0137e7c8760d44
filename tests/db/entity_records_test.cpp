// What an entity carries besides its fields, through the real commands: the
// photo gallery and its primary photo, pinned excerpts scoped to the active
// book, free notes and their moves, and the ignored words.
#include <gtest/gtest.h>

#include "db/project_fixture.h"
#include "db/word_lists.h"

namespace qwl {
namespace {

using testing::ProjectTest;

// Each test starts with two characters, Ada and Bob, made through the create_entity command. The
// helpers send a command as JSON and hand back the new row's id or the listed rows, while strings,
// count and exec go to the tables with plain SQL, to check or to prepare what the commands see.
// Where a command must leave no trace, a dump() taken before it is compared with one taken after.
class EntityRecordsTest : public ProjectTest {
protected:
    void SetUp() override {
        ProjectTest::SetUp();
        ada_ = app().ok("create_entity", R"({"name":"Ada","entityType":"character","description":""})")
                   .get<std::int64_t>();
        bob_ = app().ok("create_entity", R"({"name":"Bob","entityType":"character","description":""})")
                   .get<std::int64_t>();
    }
    // Returns the id of the photo row, which is not the image id. The two are easily mixed up:
    // photo commands take the row id, while an entity's primary holds an image id. Without a
    // caption a JSON null is sent.
    std::int64_t add_photo(std::int64_t entity, std::int64_t image, const Json& caption = nullptr) {
        Json a = {{"entityId", entity}, {"imageId", image}, {"caption", caption}};
        return app().ok("add_entity_photo", a.dump()).get<std::int64_t>();
    }
    // The entity's primary image id, or null.
    Json primary(std::int64_t entity) {
        // COALESCE turns a missing primary into the text null, so the parser gives either a number
        // such as 40 or a JSON null, and callers can compare with both. The entity must exist, as
        // at(0) throws when no row comes back.
        return Json::parse(
            strings(fmt::format("SELECT COALESCE(primary_photo_id, 'null') FROM entities WHERE id = {}", entity)).at(0));
    }
    // The chapter is a Json so that a test can send null for an excerpt without one. Positions are
    // arrays of byte values. An empty one has to be written Json::array(), because plain {} would
    // make a null.
    std::int64_t add_note(std::int64_t entity, const Json& chapter, const Json& start, const Json& end) {
        Json a = {{"entityId", entity}, {"chapterId", chapter}, {"yStart", start}, {"yEnd", end}};
        return app().ok("add_entity_note", a.dump()).get<std::int64_t>();
    }
    std::vector<std::int64_t> note_ids(std::int64_t entity) {
        std::vector<std::int64_t> ids;
        // The ids are kept in the order the command lists them, so a comparison with this vector
        // checks the sorting as well as the content.
        for (const auto& n : app().ok("get_entity_notes", Json({{"entityId", entity}}).dump()))
            ids.push_back(n["id"].get<std::int64_t>());
        return ids;
    }
    std::int64_t add_free(std::int64_t entity, const std::string& title, const std::string& text) {
        Json a = {{"entityId", entity}, {"title", title}, {"text", text}};
        return app().ok("add_entity_free_note", a.dump()).get<std::int64_t>();
    }
    // "id:order" of the entity's free notes in list order.
    std::vector<std::string> free_list(std::int64_t entity) {
        std::vector<std::string> out;
        for (const auto& n : app().ok("get_entity_free_notes", Json({{"entityId", entity}}).dump()))
            out.push_back(fmt::format("{}:{}", n["id"].get<std::int64_t>(), n["sort_order"].get<std::int64_t>()));
        return out;
    }
    std::int64_t ada_ = 0, bob_ = 0;
};

// ---- photos -----------------------------------------------------------------------------

TEST_F(EntityRecordsTest, PhotosGoLastAndTheFirstOneBecomesThePrimary) {
    EXPECT_EQ(app().call("list_entity_photos", Json({{"entityId", ada_}}).dump()).text, "[]");
    // A marker that no real timestamp equals: whatever writes updated_at replaces it. This shows a
    // write even when it falls in the same second as the one before.
    exec("UPDATE entities SET updated_at = 'then'");
    auto p1 = add_photo(ada_, 40);
    EXPECT_EQ(primary(ada_), 40);
    // The comparison itself is selected, so 0 means the command wrote updated_at and 1 means the
    // marker is still there. Here the entity row changed because its primary was filled in.
    EXPECT_EQ(count(fmt::format("SELECT updated_at = 'then' FROM entities WHERE id = {}", ada_)), 0);
    exec("UPDATE entities SET updated_at = 'then'");
    auto p2 = add_photo(ada_, 41, "on the pier");
    auto p3 = add_photo(ada_, 42, "");
    EXPECT_EQ(primary(ada_), 40);  // a second photo leaves the primary alone
    EXPECT_EQ(count(fmt::format("SELECT updated_at = 'then' FROM entities WHERE id = {}", ada_)), 1);
    // The raw text is compared to hold the field order too. The first photo was sent with a null
    // caption and the third with an empty one, and both come back as "". Doubled braces are fmt's
    // escape for single ones.
    EXPECT_EQ(app().call("list_entity_photos", Json({{"entityId", ada_}}).dump()).text,
              fmt::format(R"([{{"id":{},"entity_id":{},"image_id":40,"caption":"","sort_order":0}},)"
                          R"({{"id":{},"entity_id":{},"image_id":41,"caption":"on the pier","sort_order":1}},)"
                          R"({{"id":{},"entity_id":{},"image_id":42,"caption":"","sort_order":2}}])",
                          p1, ada_, p2, ada_, p3, ada_));

    // Next orders: after the highest was removed it is given again; a gap stays a gap.
    app().ok("remove_entity_photo", Json({{"id", p3}}).dump());
    // With p3 gone the highest order left is p2's 1, so the new photo gets 2.
    auto p4 = add_photo(ada_, 43);
    EXPECT_EQ(strings(fmt::format("SELECT sort_order FROM entity_photos WHERE id = {}", p4)),
              std::vector<std::string>{"2"});
    app().ok("remove_entity_photo", Json({{"id", p1}}).dump());
    // Orders 1 and 2 remain after p1 is removed. The next is the highest plus one, 3; taking the
    // number of rows instead would give 2, which p4 already has.
    auto p5 = add_photo(ada_, 44);
    EXPECT_EQ(strings(fmt::format("SELECT sort_order FROM entity_photos WHERE id = {}", p5)),
              std::vector<std::string>{"3"});
}

TEST_F(EntityRecordsTest, RemovingThePrimarysPhotoHandsThePrimaryOn) {
    // (sort_order, id): the primary's photo (0, 3), then (1, 7) and (1, 5).
    exec(fmt::format("INSERT INTO entity_photos (id, entity_id, image_id, sort_order) VALUES "
                     "(3, {0}, 30, 0), (7, {0}, 70, 1), (5, {0}, 50, 1);"
                     "UPDATE entities SET primary_photo_id = 30 WHERE id = {0}",
                     ada_));
    std::vector<std::int64_t> order;
    for (const auto& p : app().ok("list_entity_photos", Json({{"entityId", ada_}}).dump()))
        order.push_back(p["id"].get<std::int64_t>());
    EXPECT_EQ(order, (std::vector<std::int64_t>{3, 5, 7}));  // equal orders by id
    app().ok("remove_entity_photo", R"({"id":3})");
    // Rows 5 and 7 both have order 1, so the lower id wins although 7 was inserted first. The
    // primary takes that row's image, 50, not its id.
    EXPECT_EQ(primary(ada_), 50);
    // A photo that is not the primary's leaves primary and updated_at alone.
    exec("UPDATE entities SET updated_at = 'then'");
    // This row's image is 70 and the primary is 50, so the entity row has no reason to change.
    app().ok("remove_entity_photo", R"({"id":7})");
    EXPECT_EQ(primary(ada_), 50);
    EXPECT_EQ(count(fmt::format("SELECT updated_at = 'then' FROM entities WHERE id = {}", ada_)), 1);
    app().ok("remove_entity_photo", R"({"id":5})");
    // The last photo is gone, so there is nothing to hand on to and the primary becomes null. That
    // puts the entity back in the state where the next added photo fills it.
    EXPECT_EQ(primary(ada_), nullptr);
    add_photo(ada_, 80);
    EXPECT_EQ(primary(ada_), 80);
    // One image twice: the primary goes to the first remaining row, the same image.
    auto twice = add_photo(ada_, 80);
    // twice - 1 is the row added just before, since the two inserts follow each other and get
    // neighbouring ids. The primary matches by image, so it is handed on to the other row and
    // still reads 80.
    app().ok("remove_entity_photo", Json({{"id", twice - 1}}).dump());
    EXPECT_EQ(primary(ada_), 80);
    // Unknown photo: nothing changes.
    std::string before = dump();
    // Ids that match no row count as success for both commands, so ok is used and not fail.
    app().ok("remove_entity_photo", R"({"id":999})");
    app().ok("update_entity_photo_caption", R"({"id":999,"caption":"x"})");
    EXPECT_EQ(dump(), before);
}

TEST_F(EntityRecordsTest, PrimaryPhotoCaptionAndReorder) {
    app().ok("set_entity_primary_photo", Json({{"id", ada_}, {"imageId", 555}}).dump());
    EXPECT_EQ(primary(ada_), 555);  // any image id is stored
    app().ok("set_entity_primary_photo", Json({{"id", ada_}, {"imageId", nullptr}}).dump());
    EXPECT_EQ(primary(ada_), nullptr);
    // Leaving imageId out is accepted like an explicit null.
    app().ok("set_entity_primary_photo", Json({{"id", ada_}}).dump());
    EXPECT_EQ(primary(ada_), nullptr);

    auto a = add_photo(ada_, 1), b = add_photo(bob_, 2);
    app().ok("update_entity_photo_caption", Json({{"id", a}, {"caption", "  as written "}}).dump());
    EXPECT_EQ(strings(fmt::format("SELECT caption FROM entity_photos WHERE id = {}", a)),
              std::vector<std::string>{"  as written "});
    // The position in ids becomes the order: b gets 0 and a gets 1. The photos belong to different
    // entities, and the command takes no entity id, so one list may span both.
    app().ok("reorder_entity_photos", Json({{"ids", {b, a}}}).dump());
    EXPECT_EQ(strings("SELECT id || ':' || sort_order FROM entity_photos ORDER BY id"),
              (std::vector<std::string>{fmt::format("{}:1", a), fmt::format("{}:0", b)}));
    exec(fmt::format("CREATE TRIGGER boom BEFORE UPDATE ON entity_photos WHEN new.id = {} "
                     "BEGIN SELECT RAISE(ABORT, 'stopped'); END",
                     b));
    std::string before = dump();
    app().ok("reorder_entity_photos", R"({"ids":[]})");
    EXPECT_EQ(dump(), before);
    // The new order would move a from 1 to 0 before b is stopped. RAISE(ABORT) takes back just the
    // statement that hit it, so an unchanged dump means the command undoes the whole reorder by
    // itself.
    EXPECT_EQ(app().fail("reorder_entity_photos", Json({{"ids", {a, b}}}).dump()), "stopped");
    EXPECT_EQ(dump(), before);
}

TEST_F(EntityRecordsTest, PhotoCommandsFailOnAnUnreadablePrimaryAndStoreNothing) {
    auto p = add_photo(ada_, 10);
    // SQLite keeps text that does not look like a number as text even in an integer column, so
    // reading this primary as an id fails.
    exec(fmt::format("UPDATE entities SET primary_photo_id = 'ten' WHERE id = {}", ada_));
    std::string before = dump();
    std::string add = app().fail("add_entity_photo", Json({{"entityId", ada_}, {"imageId", 11}}).dump());
    // rfind with position 0 is a starts-with test. The rest of the message is left open, and is
    // printed if the check fails.
    EXPECT_EQ(add.rfind("Invalid column type Text", 0), 0u) << add;
    std::string rm = app().fail("remove_entity_photo", Json({{"id", p}}).dump());
    EXPECT_EQ(rm.rfind("Invalid column type Text", 0), 0u) << rm;
    EXPECT_EQ(dump(), before);
    // A failure of the primary's update takes the new photo back with it.
    exec(fmt::format("UPDATE entities SET primary_photo_id = NULL WHERE id = {}", ada_));
    // The primary has to be NULL here, or adding a photo would not update the entity and the
    // trigger would not fire. It is cleared before the trigger exists, because the trigger would
    // stop that update too.
    exec("CREATE TRIGGER boom BEFORE UPDATE ON entities BEGIN SELECT RAISE(ABORT, 'forced failure'); END");
    before = dump();
    EXPECT_EQ(app().fail("add_entity_photo", Json({{"entityId", ada_}, {"imageId", 11}}).dump()), "forced failure");
    EXPECT_EQ(dump(), before);
}

// ---- pinned excerpts ------------------------------------------------------------------

TEST_F(EntityRecordsTest, ExcerptsAreListedThroughAnyChapterOfTheActiveBookNewestFirst) {
    // A chapter goes into the book that is active when it is added, so the switches between the
    // calls put ch1 in book 1 and ch2 in book 2.
    auto ch1 = app().ok("add_chapter", R"({"title":"One"})").get<std::int64_t>();
    app().ok("create_book", R"({"title":"Second"})");
    app().ok("set_active_book", R"({"bookId":2})");
    auto ch2 = app().ok("add_chapter", R"({"title":"Two"})").get<std::int64_t>();
    app().ok("set_active_book", R"({"bookId":1})");

    // The four excerpts cover a chapter of the active book, one of another book, no chapter at all
    // and a chapter id without a row. The bytes reach up to 255 to cover the top of the range.
    auto in1 = add_note(ada_, ch1, {1, 2, 255}, {0});
    auto in2 = add_note(ada_, ch2, {3}, {4});
    auto loose = add_note(ada_, nullptr, Json::array(), Json::array());
    add_note(ada_, 4242, {5}, {6});  // a chapter that does not exist: listed in no book
    // Distinct seconds so "newest first" is defined.
    exec("UPDATE entity_notes SET created_at = '2024-01-01 00:00:0' || id");

    // The id was used as the last digit of created_at, so a higher id is newer and loose comes
    // before in1. This gives proper seconds while ids have one digit.
    EXPECT_EQ(note_ids(ada_), (std::vector<std::int64_t>{loose, in1}));
    EXPECT_EQ(app().call("get_entity_notes", Json({{"entityId", ada_}}).dump()).text,
              fmt::format(R"([{{"id":{},"entity_id":{},"chapter_id":null,"y_start":[],"y_end":[],"sort_order":0,)"
                          R"("created_at":"2024-01-01 00:00:0{}"}},)"
                          R"({{"id":{},"entity_id":{},"chapter_id":{},"y_start":[1,2,255],"y_end":[0],"sort_order":0,)"
                          R"("created_at":"2024-01-01 00:00:0{}"}}])",
                          loose, ada_, loose, in1, ada_, ch1, in1));
    // Empty positions are empty BLOBs, never NULL.
    EXPECT_EQ(strings(fmt::format("SELECT typeof(y_start) || typeof(y_end) FROM entity_notes WHERE id = {}", loose)),
              std::vector<std::string>{"blobblob"});
    app().ok("set_active_book", R"({"bookId":2})");
    // An excerpt without a chapter belongs to no book and so shows in both. The switch swaps in1
    // for in2.
    EXPECT_EQ(note_ids(ada_), (std::vector<std::int64_t>{loose, in2}));
    app().ok("set_active_book", R"({"bookId":1})");

    // Reorder; a later excerpt gets order 0 and heads the list again.
    app().ok("reorder_entity_notes", Json({{"ids", {in1, loose}}}).dump());
    EXPECT_EQ(note_ids(ada_), (std::vector<std::int64_t>{in1, loose}));
    // The new excerpt ties with in1 at order 0, and its creation time is later than in1's date in
    // 2024, so newest first puts it on top.
    auto later = add_note(ada_, ch1, {9}, {9});
    EXPECT_EQ(note_ids(ada_).front(), later);

    // Trashed chapters keep their excerpts listed; a version carries a copy.
    app().ok("delete_chapter", Json({{"id", ch1}}).dump());
    // These are in1, loose and later. Two of them hang on the trashed chapter.
    EXPECT_EQ(note_ids(ada_).size(), 3u);
    app().ok("restore_chapter", Json({{"id", ch1}}).dump());
    auto version = app().ok("create_chapter_version", Json({{"chapterId", ch1}}).dump())["version_id"];
    auto listed = app().ok("get_entity_notes", Json({{"entityId", ada_}}).dump());
    int copies = 0;
    for (const auto& n : listed)
        if (n["chapter_id"] == version && n["y_start"] == JsonIn({1, 2, 255})) ++copies;
    EXPECT_EQ(copies, 1);
    // The three from before plus copies of in1 and later, which both belong to ch1. The loose
    // excerpt has no chapter and is not copied.
    EXPECT_EQ(listed.size(), 5u);

    // Deleting book 2 takes its excerpt, not the loose one.
    app().ok("delete_book", R"({"bookId":2})");
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM entity_notes WHERE id IN ({}, {})", in2, loose)), 1);
    EXPECT_EQ(app().call("get_entity_notes", R"({"entityId":999})").text, "[]");
}

TEST_F(EntityRecordsTest, ExcerptDeleteAndReorderEdges) {
    // Without a chapter these excerpts are listed whichever book is active, so the test needs no
    // chapter set-up.
    auto a = add_note(ada_, nullptr, {1}, {2});
    auto b = add_note(ada_, nullptr, {3}, {4});
    exec(fmt::format("CREATE TRIGGER boom BEFORE UPDATE ON entity_notes WHEN new.id = {} "
                     "BEGIN SELECT RAISE(ABORT, 'stopped'); END",
                     b));
    std::string before = dump();
    app().ok("delete_entity_note", R"({"id":999})");
    app().ok("reorder_entity_notes", R"({"ids":[]})");
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(app().fail("reorder_entity_notes", Json({{"ids", {a, b}}}).dump()), "stopped");
    EXPECT_EQ(dump(), before);
    // The trigger has to go before the stored position of b is overwritten below, as that update
    // would be stopped as well.
    exec("DROP TRIGGER boom");
    app().ok("delete_entity_note", Json({{"id", a}}).dump());
    EXPECT_EQ(note_ids(ada_), std::vector<std::int64_t>{b});
    // A stored position of the wrong kind fails the list with the column-type error.
    exec(fmt::format("UPDATE entity_notes SET y_end = 'text' WHERE id = {}", b));
    EXPECT_EQ(app().fail("get_entity_notes", Json({{"entityId", ada_}}).dump()).rfind("Invalid column type Text", 0),
              0u);
}

// ---- free notes -----------------------------------------------------------------------

TEST_F(EntityRecordsTest, FreeNotesGoLastAndMovesGoAfterTheTargetsHighestOrder) {
    EXPECT_EQ(free_list(ada_), std::vector<std::string>{});
    auto n0 = add_free(ada_, "", "");
    auto n1 = add_free(ada_, "Hair", "red");
    auto n2 = add_free(ada_, "Eyes", "grey");
    EXPECT_EQ(free_list(ada_), (std::vector<std::string>{fmt::format("{}:0", n0), fmt::format("{}:1", n1),
                                                         fmt::format("{}:2", n2)}));
    // Two bars with nothing around them mean that title, text and status are empty strings. A NULL
    // in any of them would make the whole concatenation NULL.
    EXPECT_EQ(strings(fmt::format("SELECT title || '|' || text || '|' || status FROM entity_free_notes WHERE id = {}", n0)),
              std::vector<std::string>{"||"});

    // The order field is the sort_order expected after the move, and what names the case in a
    // failure message.
    struct Case {
        const char* what;
        std::int64_t note, target, order;
    };
    auto b0 = add_free(bob_, "b", "b");
    auto lone = add_free(bob_, "x", "x");
    app().ok("delete_entity_free_note", Json({{"id", lone}}).dump());
    auto carl = app().ok("create_entity", R"({"name":"Carl","entityType":"character","description":""})")
                    .get<std::int64_t>();
    // The cases build on each other and must keep their sequence. Ada's highest order is 2, so b0
    // gets 3. Carl has no notes, so n1 gets 0. Moved to Carl again, n1 is itself the highest with
    // 0 and gets 1, so a move counts the note being moved.
    const Case cases[] = {
        {"to an entity with orders 0..2", b0, ada_, 3},
        {"to an entity without notes", n1, carl, 0},
        {"the only note, order 0, to its own entity", n1, carl, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        app().ok("move_entity_free_note", Json({{"id", c.note}, {"newEntityId", c.target}}).dump());
        EXPECT_EQ(strings(fmt::format("SELECT entity_id || ':' || sort_order FROM entity_free_notes WHERE id = {}",
                                      c.note)),
                  std::vector<std::string>{fmt::format("{}:{}", c.target, c.order)});
    }
    // The notes left behind keep their orders, with the gap.
    EXPECT_EQ(free_list(ada_), (std::vector<std::string>{fmt::format("{}:0", n0), fmt::format("{}:2", n2),
                                                         fmt::format("{}:3", b0)}));
    // Removing the lowest leaves the highest, so the next note still goes after it.
    app().ok("delete_entity_free_note", Json({{"id", n0}}).dump());
    // Ada is left with orders 2 and 3, so the new note gets 4. A number taken from the count of
    // notes would be 2 and clash with n2.
    EXPECT_EQ(strings(fmt::format("SELECT sort_order FROM entity_free_notes WHERE id = {}", add_free(ada_, "", ""))),
              std::vector<std::string>{"4"});
}

TEST_F(EntityRecordsTest, FreeNoteEditsStatusesAndReorder) {
    auto a = add_free(ada_, "T", "body");
    auto b = add_free(ada_, "U", "more");
    // The status is set before the title and text are edited, so the check below also shows that
    // the edit leaves it alone. It is stored as sent, with its trailing space.
    app().ok("update_entity_free_note_status", Json({{"id", a}, {"status", "Not a known tag "}}).dump());
    app().ok("update_entity_free_note", Json({{"id", a}, {"title", " new "}, {"text", ""}}).dump());
    auto list = app().ok("get_entity_free_notes", Json({{"entityId", ada_}}).dump());
    EXPECT_EQ(list[0]["title"], " new ");
    EXPECT_EQ(list[0]["text"], "");
    EXPECT_EQ(list[0]["status"], "Not a known tag ");
    EXPECT_EQ(app().call("get_entity_free_notes", Json({{"entityId", bob_}}).dump()).text, "[]");
    // Field order of the record.
    std::string text = app().call("get_entity_free_notes", Json({{"entityId", ada_}}).dump()).text;
    // The creation time is not known in advance, so the record is checked in two pieces: the start
    // up to the opening quote of created_at, then the status that follows it.
    EXPECT_EQ(text.rfind(fmt::format(R"([{{"id":{},"entity_id":{},"title":" new ","text":"","sort_order":0,"created_at":")",
                                     a, ada_),
                         0),
              0u)
        << text;
    // The comma after the closing brace belongs to the list: another record, b, comes after this
    // one.
    EXPECT_NE(text.find(R"(","status":"Not a known tag "},)"), std::string::npos) << text;

    app().ok("reorder_entity_free_notes", Json({{"ids", {b, a}}}).dump());
    EXPECT_EQ(free_list(ada_), (std::vector<std::string>{fmt::format("{}:0", b), fmt::format("{}:1", a)}));
    // Equal orders: oldest first.
    exec(fmt::format("UPDATE entity_free_notes SET sort_order = 0, created_at = CASE id WHEN {} THEN '2024-01-01' "
                     "ELSE '2025-01-01' END",
                     a));
    // Both orders are 0 and a has the earlier date, so a comes first. This is the reverse of
    // excerpts, where the newest wins a tie.
    EXPECT_EQ(free_list(ada_), (std::vector<std::string>{fmt::format("{}:0", a), fmt::format("{}:0", b)}));
    exec(fmt::format("CREATE TRIGGER boom BEFORE UPDATE ON entity_free_notes WHEN new.id = {} "
                     "BEGIN SELECT RAISE(ABORT, 'stopped'); END",
                     a));
    std::string before = dump();
    // Both notes stand at 0, so the new order would give a 1, and the trigger stops that. Its
    // message comes out as the command's error unchanged.
    EXPECT_EQ(app().fail("reorder_entity_free_notes", Json({{"ids", {b, a}}}).dump()), "stopped");
    EXPECT_EQ(dump(), before);
}

// ---- ignored words ----------------------------------------------------------------------

TEST_F(EntityRecordsTest, IgnoredWordsAreKeptOnceExactlyAsSentAndListedInByteOrder) {
    // Seven words are sent and six are kept. The second "colour" is accepted without an error but
    // adds no row, while "Colour" counts as a different word, and the empty string is a word too.
    for (const char* w : {"colour", "Colour", " spaced ", "", "colour", "élan", "Zeta"})
        app().ok("add_ignored_word", Json({{"word", w}}).dump());
    // A failed ASSERT inside the lambda leaves just the lambda, which has to return void for it to
    // compile.
    with_db([](sql::Database& d) {
        auto words = db::list_ignored_words(d);
        ASSERT_TRUE(words.ok()) << words.error();
        // Byte order puts capitals before small letters, so Zeta (0x5A) precedes colour (0x63). In
        // UTF-8 the é starts with 0xC3, above all ASCII, and comes last.
        EXPECT_EQ(words.value(), (std::vector<std::string>{"", " spaced ", "Colour", "Zeta", "colour", "élan"}));
        // A row that is not text fails the whole list instead of giving part of it.
        ASSERT_TRUE(d.exec("INSERT INTO ignored_words (word) VALUES (X'00')").ok());
        // SQLite sorts a BLOB after any text, so the six good words stand ahead of the bad row,
        // and the call must still return an error and not those six.
        auto failed = db::list_ignored_words(d);
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().rfind("Invalid column type Blob", 0), 0u) << failed.error();
    });
}

}  // namespace
}  // namespace qwl
