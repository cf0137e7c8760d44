// Time sections, the saved story order and the state of an entity at a point
// of the story, through the real commands on chapters holding documents
// written by the editor binding.
#include <gtest/gtest.h>

#include "db/project_fixture.h"
#include "yjs/fixture.h"

namespace qwl {
namespace {

class EntityStateTest : public testing::ProjectTest {
protected:
    std::int64_t chapter(const std::string& title, const std::string& fixture) {
        auto id = app().ok("add_chapter", JsonIn({{"title", title}}).dump()).get<std::int64_t>();
        if (!fixture.empty()) set_content(id, testing::yjs_fixture(fixture));
        return id;
    }
    void set_content(std::int64_t id, const Bytes& bytes) {
        JsonIn a = JsonIn::object();
        a["id"] = id;
        a["content"] = bytes;
        app().ok("update_chapter_content", a.dump());
    }
    std::int64_t marker(std::int64_t entity, std::int64_t chapter_id) {
        return app().ok("add_state_marker", JsonIn({{"entityId", entity}, {"chapterId", chapter_id}}).dump())
            .get<std::int64_t>();
    }
    void fact(std::int64_t marker_id, const std::string& key, const std::string& value) {
        app().ok("add_state_marker_value",
                 JsonIn({{"markerId", marker_id}, {"factKey", key}, {"factValue", value}}).dump());
    }
    // The facts as "key=value", in key order.
    std::vector<std::string> state_at(std::int64_t entity, std::int64_t chapter_id, std::int64_t section) {
        auto r = app().ok("resolve_entity_state_at", JsonIn({{"entityId", entity},
                                                             {"targetChapterId", chapter_id},
                                                             {"targetSectionIndex", section}})
                                                         .dump());
        std::vector<std::string> out;
        for (const auto& f : r.at("facts")) out.push_back(f.at("key").get<std::string>() + "=" + f.at("value").get<std::string>());
        std::sort(out.begin(), out.end());
        return out;
    }

    // Chapters 1-3 (reading positions 1-3) hold the nodes of markers 1, 3, 4
    // and 5; marker 2 has no node. Marker 3 stands twice in chapter 2.
    void story() {
        chapter("One", "ts-flow-wrapper-flow");  // node 1 in section 0
        chapter("Two", "ts-trailing-wrapper");   // node 3 in 0 and 1, node 4 in 1
        chapter("Three", "ts-leading-wrapper");  // node 5 in section 2
        app().ok("create_entity", R"({"name":"Anna","entityType":"character","description":""})");
        ASSERT_EQ(marker(1, 1), 1);
        ASSERT_EQ(marker(1, 1), 2);
        ASSERT_EQ(marker(1, 2), 3);
        ASSERT_EQ(marker(1, 2), 4);
        ASSERT_EQ(marker(1, 3), 5);
        fact(1, "place", "home");
        fact(2, "mood", "calm");
        fact(3, "place", "ship");
        fact(4, "place", "port");
        fact(5, "place", "city");
        fact(5, "", "no key");
        app().ok("add_state_marker_entity_ref", R"({"markerId":5,"refEntityId":1,"refActive":true})");
    }
};

using Facts = std::vector<std::string>;

TEST_F(EntityStateTest, ReadingOrderFoldsMarkersUpToTheTarget) {
    story();
    struct Case {
        std::int64_t chapter, section;
        Facts facts;
    };
    const Case cases[] = {
        // Marker 5 stands at 3 × 1000 + 2: counted at section 2, not at 1.
        {3, 2, {"mood=calm", "place=city"}},
        {3, 1, {"mood=calm", "place=port"}},
        // Markers 3 and 4 share a section: the later-created one wins.
        {2, 1, {"mood=calm", "place=port"}},
        // Marker 3's later node (section 1) gives its place.
        {2, 0, {"mood=calm", "place=home"}},
        // Marker 2 has no node: it counts at its chapter's start.
        {1, 0, {"mood=calm", "place=home"}},
        // A section past the chapter's last: 1 × 1000 + 7.
        {1, 7, {"mood=calm", "place=home"}},
        // A chapter that is not live in the book: just the section index.
        {99, 5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.chapter) + ":" + std::to_string(c.section));
        EXPECT_EQ(state_at(1, c.chapter, c.section), c.facts);
    }
    EXPECT_EQ(state_at(2, 3, 2), Facts{});
    EXPECT_EQ(app().ok("get_entity_marker_sections", R"({"entityId":1})").dump(),
              "[[1,1,0],[3,2,0],[4,2,1],[3,2,1],[5,3,2]]");
    EXPECT_EQ(app().ok("get_entity_marker_sections", R"({"entityId":2})").dump(), "[]");
}

TEST_F(EntityStateTest, ASavedOrderCanPutALaterChapterFirst) {
    story();
    app().ok("save_time_section_order", R"({"entries":[[3,2,"",0],[1,0,"",1],[2,1,"",2]]})");
    EXPECT_EQ(state_at(1, 3, 2), Facts{"place=city"});
    EXPECT_EQ(state_at(1, 1, 0), Facts{"place=home"});
    EXPECT_EQ(state_at(1, 2, 1), Facts{"place=port"});
    // Marker 2 counts at 1000, past every saved order here.
    EXPECT_EQ(state_at(1, 2, 9), (Facts{"mood=calm", "place=port"}));
    app().ok("reset_time_section_order");
    EXPECT_EQ(state_at(1, 1, 0), (Facts{"mood=calm", "place=home"}));
}

TEST_F(EntityStateTest, TrashedChaptersAreNotScannedButCountAtTheirStart) {
    story();
    app().ok("delete_chapter", R"({"id":3})");
    // Marker 5 now counts at its chapter's start, 3000; a target in the
    // trashed chapter is no live point and takes just its section index.
    EXPECT_EQ(state_at(1, 2, 1000), (Facts{"mood=calm", "place=city"}));
    EXPECT_EQ(state_at(1, 2, 999), (Facts{"mood=calm", "place=port"}));
    EXPECT_EQ(state_at(1, 3, 2), Facts{});
}

TEST_F(EntityStateTest, ADamagedDocumentFailsWithItsDecodingError) {
    story();
    exec("UPDATE chapters SET content = x'0102030405' WHERE id = 2");
    for (const char* cmd : {"resolve_entity_state_at", "get_entity_marker_sections", "get_all_time_sections",
                            "get_chapter_time_sections"}) {
        std::string e = app().fail(cmd, R"({"entityId":1,"targetChapterId":1,"targetSectionIndex":0,"chapterId":2})");
        EXPECT_EQ(e.rfind("Failed to ", 0), 0u) << cmd << ": " << e;
    }
}

TEST_F(EntityStateTest, AllTimeSectionsAreGenericObjectsInNameOrder) {
    chapter("One", "ts-flow-wrapper-flow");
    chapter("Two", "");
    EXPECT_EQ(app().call("get_all_time_sections").text,
              R"([{"chapter_id":1,"chapter_title":"One","sections":[)"
              R"({"is_flow":true,"label":"","preview_text":"Anna walks.","section_index":0,"word_count":2},)"
              R"({"is_flow":false,"label":"Years later","preview_text":"onetwo","section_index":1,"word_count":1},)"
              R"({"is_flow":true,"label":"","preview_text":"End.","section_index":2,"word_count":1}],"sort_order":1},)"
              R"({"chapter_id":2,"chapter_title":"Two","sections":[)"
              R"({"is_flow":true,"label":"","preview_text":"","section_index":0,"word_count":0}],"sort_order":2}])");
    EXPECT_EQ(app().call("get_chapter_time_sections", R"({"chapterId":1})").text.substr(0, 96),
              R"([{"section_index":0,"label":"","is_flow":true,"preview_text":"Anna walks.","word_count":2},{"sec)");
    EXPECT_EQ(app().fail("get_chapter_time_sections", R"({"chapterId":999})"), "Chapter not found");
}

TEST_F(EntityStateTest, ARefusedSaveLeavesThePreviousOrder) {
    chapter("One", "");
    chapter("Two", "");
    app().ok("save_time_section_order", R"({"entries":[[1,0,"a",1],[2,0,"b",0]]})");
    const std::string before = app().call("get_time_section_order").text;
    EXPECT_EQ(before, R"([{"id":2,"chapter_id":2,"section_index":0,"label":"b","story_order":0},)"
                      R"({"id":1,"chapter_id":1,"section_index":0,"label":"a","story_order":1}])");
    EXPECT_EQ(app().fail("save_time_section_order", R"({"entries":[[1,0,"x",0],[1,0,"y",1]]})"),
              "UNIQUE constraint failed: time_section_order.chapter_id, time_section_order.section_index");
    EXPECT_EQ(app().call("get_time_section_order").text, before);
    EXPECT_EQ(app().fail("save_time_section_order", R"({"entries":[[1,0,"x"]]})"),
              "invalid args `entries` for command `save_time_section_order`: invalid length 3, expected a tuple of size 4");
    EXPECT_EQ(app().call("get_time_section_order").text, before);
    // Another book's rows are left alone by a save and a reset.
    app().ok("create_book", R"({"title":"Second"})");
    app().ok("set_active_book", R"({"bookId":2})");
    chapter("Elsewhere", "");
    app().ok("save_time_section_order", R"({"entries":[[3,0,"",5]]})");
    app().ok("save_time_section_order", R"({"entries":[]})");
    app().ok("set_active_book", R"({"bookId":1})");
    EXPECT_EQ(app().call("get_time_section_order").text, before);
    app().ok("reset_time_section_order");
    EXPECT_EQ(app().call("get_time_section_order").text, "[]");
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_section_order"), 0);
}

}  // namespace
}  // namespace qwl
