// Chapter plain text and the word rule: the separator rule, tracked changes,
// the loader's texts, and agreement with the JavaScript rules on every
// committed fixture (long editing histories included).
#include <filesystem>

#include <gtest/gtest.h>

#include "manuscript/content_doc.h"
#include "manuscript/doc_blocks.h"
#include "manuscript/word_count.h"
#include "support/test_app.h"
#include "yjs/fixture.h"

namespace qwl::manuscript {
namespace {

using testing::bytes_of;
using testing::yjs_fixture;

std::string text_of(const std::string& fixture) {
    auto t = chapter_plain_text(yjs_fixture(fixture));
    EXPECT_TRUE(t.ok()) << fixture << ": " << (t.ok() ? "" : t.error());
    return t.ok() ? t.value() : std::string();
}

TEST(PlainText, SeparatorsBetweenTopLevelBlocks) {
    struct Case {
        const char* fixture;
        const char* text;
        std::uint64_t words;
    };
    Case cases[] = {
        // An empty middle paragraph still gets its separator: four line feeds.
        {"sep-empty-middle", "A\n\n\n\nB", 2},
        // A trailing scene break adds a separator and no text.
        {"sep-trailing-rule", "A\n\n", 1},
        // Blocks before the first text add nothing.
        {"sep-leading-empty", "A", 1},
        // Nested blocks are joined with nothing between them.
        {"sep-list", "A\n\nonetwo\n\nB", 3},
        // Text on both sides of a hard break is joined directly.
        {"hard-break", "Onetwo", 1},
        // A paragraph inserted on an open branch is no block of its own: main
        // text in it (what a split moved there) joins the block before, as
        // rejecting the split joins it back; its inserted runs are left out.
        {"inserted-top", "KeepNew\n\nAlso", 2},
        {"inserted-first", "New\n\nKeep", 2},
        {"inserted-in-list", "xy", 1},
        {"inserted-in-timebreak", "BZC", 1},
        {"inserted-in-item", "x", 1},
        // Insertions are left out; deleted and format-changed text stays.
        {"tracked-marks", "Kept removed changed", 3},
        // Only the key matters: insertion false or {} is still left out.
        {"insertion-values", "c", 1},
        {"note-marker", "leftright", 1},
        {"state-marker", "beforeafter", 1},
        {"centred-heading", "TitleSub", 1},
        {"timebreak-two", "BC", 1},
        {"item-nested", "xy", 1},
        {"quote-code", "saidtwice\n\nlet x", 3},
        // A bare text at the top level counts as a block.
        {"bare-text-top", "bare\n\n", 1},
        {"other-root", "", 0},
        {"emoji", "Smile \xF0\x9F\x98\x80 and \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 family, \xF0\x9D\x92\x9C letter, caf\xC3\xA9", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        std::string text = text_of(c.fixture);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(count_words(text), c.words);
    }
}

TEST(PlainText, EmptyBytesAreAnEmptyDocument) {
    auto doc = load_chapter_doc({});
    ASSERT_TRUE(doc.ok());
    EXPECT_FALSE(doc.value().root(kRootName));
    EXPECT_EQ(document_plain_text(doc.value()), "");
    EXPECT_EQ(chapter_plain_text({}).value(), "");
}

TEST(PlainText, UnreadableBytesGiveTheDecodeError) {
    auto t = chapter_plain_text(bytes_of("abc"));
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().rfind("Failed to decode Y.Doc state: ", 0), 0u);
}

TEST(PlainText, AgreesWithTheJavaScriptRulesOnEveryFixture) {
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(QWL_FIXTURES_DIR) + "/yjs")) {
        if (entry.path().extension() != ".json") continue;
        std::string name = entry.path().stem().string();
        SCOPED_TRACE(name);
        JsonIn expect = testing::yjs_fixture_expect(name);
        Bytes bytes = yjs_fixture(name);
        auto doc = load_chapter_doc(bytes);
        ASSERT_TRUE(doc.ok()) << doc.error();
        std::string text = document_plain_text(doc.value());
        EXPECT_EQ(text, expect["text"].get<std::string>());
        EXPECT_EQ(count_words(text), expect["words"].get<std::uint64_t>());
        EXPECT_EQ(JsonIn::parse(to_json_text(doc_blocks_json(document_blocks_for_typesetting(bytes)))), expect["typesetting"]);
        EXPECT_EQ(JsonIn::parse(to_json_text(doc_blocks_json(document_blocks_for_pdf(bytes)))), expect["pdf"]);
        ++checked;
    }
    EXPECT_GE(checked, 40);
}

TEST(PlainText, InsertedBlocksJoinOnlyWhereRejectingJoins) {
    struct Case {
        const char* fixture;
        const char* text;
    };
    Case cases[] = {
        // Two splits of one paragraph, undone last first.
        {"join-paragraphs", "ABC"},
        // A paragraph after a list stays a block of its own.
        {"join-after-list", "x\n\ny"},
        {"join-after-heading", "Title rest"},
        // Into a code block only unformatted text (line breaks become line feeds).
        {"join-code-plain", "let xy\nz"},
        {"join-code-bold", "let x\n\ny"},
        {"join-code-inserted", "let x\n\ny"},
        // A code block's line feeds become line breaks in a paragraph.
        {"join-code-into-paragraph", "abc"},
        // Joining nothing and holding only inserted text and a line break: gone.
        {"join-dropped", "x\n\nz"},
        // A note's anchor keeps the block.
        {"join-kept-marker", "x\n\n"},
        // A list after a list and a quotation after a quotation join.
        {"join-lists-quotes", "ab\n\ncd"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(c.fixture), c.text) << c.fixture;
}

TEST(PlainText, LongHistoriesHaveText) {
    // The histories hold many sessions, merged concurrent edits and deletions
    // collected as garbage; the same history as merged incremental updates
    // reads the same.
    std::string a = text_of("history");
    EXPECT_GT(a.size(), 200u);
    EXPECT_EQ(a, text_of("history-merged"));
    EXPECT_FALSE(text_of("history-nogc").empty());
}

TEST(PlainText, InsertedParagraphTest) {
    auto doc = load_chapter_doc(yjs_fixture("inserted-top"));
    ASSERT_TRUE(doc.ok());
    auto blocks = doc.value().root(kRootName)->child_types();
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_FALSE(is_inserted_paragraph(blocks[0]));
    EXPECT_TRUE(is_inserted_paragraph(blocks[1]));
    EXPECT_FALSE(is_inserted_paragraph(blocks[2]));
}

TEST(PlainText, TextAlignCodes) {
    auto doc = load_chapter_doc(yjs_fixture("aligned"));
    ASSERT_TRUE(doc.ok());
    auto blocks = doc.value().root(kRootName)->child_types();
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(read_text_align(blocks[0]), TextAlign::Justify);
    EXPECT_EQ(read_text_align(blocks[1]), TextAlign::Right);
    EXPECT_EQ(read_text_align(blocks[2]), TextAlign::Center);
    auto plain = load_chapter_doc(yjs_fixture("hard-break"));
    EXPECT_EQ(read_text_align(plain.value().root(kRootName)->first_child_type()), TextAlign::Left);
}

TEST(WordCount, TheRulesOwnExamples) {
    struct Case {
        const char* text;
        std::uint64_t words;
    };
    Case cases[] = {
        {"don't", 1},
        {"well-known", 1},
        {"a--b", 1},
        {"'tis", 1},
        {"rock-'n'-roll", 1},
        {"3.14", 2},
        {"x_y", 2},
        {"word\xE2\x80\x94word", 2},                 // em dash splits
        {"\xC3\xA5ngstr\xC3\xB6m", 1},               // ångström
        {"\xD9\xA1\xD9\xA2\xD9\xA3", 1},             // Arabic-Indic digits
        {"- ' \xE2\x80\x99", 0},                     // three joiners apart
        {"two\nwords", 2},
        {"", 0},
        {"it\xE2\x80\x99s", 1},                      // right single quotation mark joins
        {"\xC2\xBD \xE2\x85\xAB", 2},                // ½ (No) and Ⅻ (Nl)
        {"\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAB", 1},  // a run of CJK is one piece
        {"cafe\xCC\x81s", 2},                       // a combining acute accent is not alphabetic: it splits
        {"\xE0\xA4\x95\xE0\xA4\xBF", 1},             // a Devanagari vowel sign is (Other_Alphabetic)
        {"\xF0\x9F\x98\x80 smile", 1},               // an emoji is no word character
        {"  spaced   out  ", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(count_words(c.text), c.words) << c.text;
}

// Long texts are read sixteen bytes at a time where they are plain ASCII
// without joiners: words, joiners and non-ASCII characters on and across the
// block edges must count as they do byte by byte.
TEST(WordCount, LongTextsAcrossBlockEdges) {
    struct Case {
        std::string text;
        std::uint64_t words;
    };
    const std::string sixteen = "abcdefghijklmnop";  // one word filling a block
    Case cases[] = {
        {sixteen, 1},
        {sixteen + sixteen, 1},                               // a word spanning two blocks
        {sixteen + " " + sixteen, 2},
        {"               x" + std::string("y               "), 1},  // the word crosses the edge
        {"               x" + std::string(" y              "), 2},
        {"               x" + std::string("-y              "), 1},  // a joiner right after the edge
        {"              x-" + std::string("y               "), 1},  // a joiner right before it
        {"               -" + std::string("-               "), 0},  // joiners alone are no word
        {"              it" + std::string("\xE2\x80\x99s ok        "), 2},
        {"               \xC3" + std::string("\xA5ngstr\xC3\xB6m        "), 1},  // a character cut by the edge
        {std::string(40, ' ') + "word" + std::string(40, ' '), 1},
        {"Zz09 az AZ `{@[/: words; " + sixteen, 5},          // the letter and digit ranges' neighbours split
    };
    for (const auto& c : cases) EXPECT_EQ(count_words(c.text), c.words) << c.text;

    // Any text gives the count of its pieces, wherever the blocks fall.
    std::string piece = "Don't stop -- well-known 3.14 caf\xC3\xA9 x_y  ";  // 8 words
    std::string text;
    for (int n = 1; n <= 40; ++n) {
        text += piece;
        ASSERT_EQ(count_words(text), 8u * static_cast<std::uint64_t>(n)) << n;
        ASSERT_EQ(count_words(std::string_view(text).substr(1)), 8u * static_cast<std::uint64_t>(n)) << n;
    }
}

TEST(WordCountCommand, CountsThroughTheDispatcher) {
    testing::TestApp app;
    EXPECT_EQ(app.ok("count_words", R"({"text":"rock-'n'-roll and a--b, 3.14"})"), 5);
    EXPECT_EQ(app.ok("count_words", R"({"text":""})"), 0);
    EXPECT_EQ(app.fail("count_words", "{}"), "invalid args `text` for command `count_words`: command count_words missing required key text");
    EXPECT_EQ(app.fail("count_words", R"({"text":5})").rfind("invalid args `text` for command `count_words`: ", 0), 0u);
}

}  // namespace
}  // namespace qwl::manuscript
