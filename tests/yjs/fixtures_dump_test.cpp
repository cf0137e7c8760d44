// Every committed fixture reads here exactly as the JavaScript library read it
// when the fixture was written: all roots, types, attributes, entries and
// deltas (the canonical dump), covering maps, arrays, texts with embeds,
// sub-documents, concurrent inserts and long editing histories.
#include <filesystem>

#include <gtest/gtest.h>

#include "manuscript/content_doc.h"
#include "yjs/fixture.h"
#include "yjs/yjs_dump.h"

namespace qwl::yjs {
namespace {

TEST(YjsFixtures, EveryFixtureDumpsAsTheJavaScriptLibraryReadIt) {
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(QWL_FIXTURES_DIR) + "/yjs")) {
        if (entry.path().extension() != ".json") continue;
        std::string name = entry.path().stem().string();
        SCOPED_TRACE(name);
        JsonIn expect = testing::yjs_fixture_expect(name);
        auto doc = manuscript::load_chapter_doc(testing::yjs_fixture(name));
        ASSERT_TRUE(doc.ok()) << doc.error();
        EXPECT_EQ(dump::dump_doc(doc.value()), expect["dump"].get<std::string>());
        ++checked;
    }
    EXPECT_GE(checked, 40);
}

TEST(YjsFixtures, OtherTypesAreReadThroughTheSameHandles) {
    Doc doc;
    ASSERT_FALSE(load_update_v1(doc, testing::yjs_fixture("generic-types-2")));
    auto names = doc.root_names();
    EXPECT_GE(names.size(), 2u);
    auto a = doc.root("a");
    ASSERT_TRUE(a);
    int subdocs = 0, texts = 0, binaries = 0;
    a->for_each_entry([&](Entry e) {
        if (e.kind() == ContentKind::Doc) {
            ++subdocs;
            EXPECT_EQ(e.subdoc_guid().rfind("sub-", 0), 0u);
        }
        if (e.kind() == ContentKind::Binary) {
            ++binaries;
            EXPECT_EQ(e.binary().size(), 4u);
        }
        if (e.kind() == ContentKind::Type && e.type().kind() == TypeKind::Text) ++texts;
    });
    EXPECT_GT(subdocs + texts + binaries, 0);
}

}  // namespace
}  // namespace qwl::yjs
