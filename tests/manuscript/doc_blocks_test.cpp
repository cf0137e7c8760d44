// The block walks for typesetting and the manuscript PDF, case by case.
#include <gtest/gtest.h>

#include "manuscript/doc_blocks.h"
#include "yjs/fixture.h"

namespace qwl::manuscript {
namespace {

using testing::bytes_of;
using testing::yjs_fixture;

TextRun plain(std::string text) {
    TextRun r;
    r.text = std::move(text);
    return r;
}
TextRun bold(std::string text) {
    TextRun r = plain(std::move(text));
    r.bold = true;
    return r;
}
DocBlock para(std::vector<TextRun> runs, TextAlign a = TextAlign::Left) { return DocBlock::paragraph(std::move(runs), a); }

struct Walks {
    std::vector<DocBlock> typesetting;
    std::vector<DocBlock> pdf;
};
Walks walks(const std::string& fixture) {
    Bytes b = yjs_fixture(fixture);
    return {document_blocks_for_typesetting(b), document_blocks_for_pdf(b)};
}

// A fixture with the blocks each walk reads from it.
struct WalkCase {
    const char* fixture;
    std::vector<DocBlock> typesetting;
    std::vector<DocBlock> pdf;
};
void expect_walks(const std::vector<WalkCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        auto w = walks(c.fixture);
        EXPECT_EQ(w.typesetting, c.typesetting);
        EXPECT_EQ(w.pdf, c.pdf);
    }
}

TEST(DocBlocks, NothingFromEmptyUnreadableOrRootlessContent) {
    for (const Bytes& b : {Bytes{}, bytes_of("abc"), Bytes{1, 2, 3, 4}, yjs_fixture("other-root")}) {
        EXPECT_TRUE(document_blocks_for_typesetting(b).empty());
        EXPECT_TRUE(document_blocks_for_pdf(b).empty());
    }
}

TEST(DocBlocks, ParagraphsRunsAndBreaks) {
    struct Case {
        const char* fixture;
        std::vector<DocBlock> both;
    };
    std::vector<Case> cases = {
        // An empty paragraph is a block with no runs.
        {"empty-paragraph", {para({})}},
        {"hardbreak-bold", {para({plain("A"), line_break_run(), bold("B")})}},
        {"rule-between", {para({plain("A")}), DocBlock::scene_break(), para({plain("B")})}},
        // A time break's content arrives as if the wrapper were not there.
        {"timebreak-two", {para({plain("B")}), para({plain("C")})}},
        // A note marker leaves no trace, and the text on its sides stays two runs.
        {"note-marker", {para({plain("left"), plain("right")})}},
        {"state-marker", {para({plain("before"), plain("after")})}},
        // Deleted text is plain text; inserted text is absent.
        {"deletion-insertion", {para({plain("keep"), plain("del")})}},
        // A paragraph split on an open branch: the main text moved into the
        // inserted half continues the paragraph it came from; an inserted
        // first block joins nothing and keeps its main text as its own.
        {"inserted-top", {para({plain("Keep"), plain("New")}), para({plain("Also")})}},
        {"inserted-first", {para({plain("New")}), para({plain("Keep")})}},
        {"aligned", {para({plain("J")}, TextAlign::Justify), para({plain("R")}, TextAlign::Right), para({plain("C")}, TextAlign::Center)}},
        // A bare text at the top level is a left-aligned paragraph of its runs.
        {"bare-text-top", {para({plain("bare")}), para({})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        auto w = walks(c.fixture);
        EXPECT_EQ(w.typesetting, c.both);
        EXPECT_EQ(w.pdf, c.both);
    }
}

TEST(DocBlocks, SplitHalvesJoinWhereRejectingTheSplitJoinsThem) {
    expect_walks({
        // Two splits of one paragraph: both halves come back, in order.
        {"join-paragraphs", {para({plain("A"), plain("B"), plain("C")})}, {para({plain("A"), plain("B"), plain("C")})}},
        {"join-after-heading", {para({plain("Title"), plain(" rest")})}, {para({plain("Title"), plain(" rest")})}},
        // After a list a paragraph joins nothing: a paragraph of its own.
        {"join-after-list", {para({plain("x")}), para({plain("y")})}, {DocBlock::list(false, {{plain("x")}}), para({plain("y")})}},
        // Nothing but inserted text and a line break, joining nothing: gone.
        {"join-dropped", {para({plain("x")}), para({plain("z")})}, {DocBlock::list(false, {{plain("x")}}), para({plain("z")})}},
        // A list joins a list, item after item; a quotation a quotation.
        {"join-lists-quotes", {para({plain("a")}), para({plain("b")}), para({plain("c")}), para({plain("d")})},
         {DocBlock::list(false, {{plain("a")}, {plain("b")}}), para({plain("c")}), para({plain("d")})}},
        // A code block's line feeds are no part of the paragraph it joins.
        {"join-code-into-paragraph", {para({plain("a"), plain("bc")})}, {para({plain("a"), plain("bc")})}},
    });
}

TEST(DocBlocks, HeadingsSplitForTypesettingAndStayWholeForPdf) {
    auto w = walks("centred-heading");
    EXPECT_EQ(w.typesetting, (std::vector<DocBlock>{para({plain("Title")}), para({plain("Sub")})}));
    EXPECT_EQ(w.pdf, (std::vector<DocBlock>{para({plain("Title"), line_break_run(), plain("Sub")}, TextAlign::Center)}));
}

TEST(DocBlocks, ListsAreParagraphsForTypesettingAndListsForPdf) {
    expect_walks({
        {"bullet-one-two", {para({plain("one")}), para({plain("two")})}, {DocBlock::list(false, {{plain("one")}, {plain("two")}})}},
        {"ordered-list", {para({plain("first")}), para({plain("second")})}, {DocBlock::list(true, {{plain("first")}, {plain("second")}})}},
        // Two paragraphs of one item are joined by a single space.
        {"item-two-paras", {para({plain("x")}), para({plain("y")})}, {DocBlock::list(false, {{plain("x"), item_join_run(), plain("y")}})}},
        // An item whose only paragraph is empty is kept, empty.
        {"item-empty", {para({})}, {DocBlock::list(false, {{}})}},
        // A nested list adds nothing to its item in the PDF walk.
        {"item-nested", {para({plain("x")}), para({plain("y")})}, {DocBlock::list(false, {{plain("x")}})}},
        // The PDF walk reads list items without the inserted-paragraph test,
        // though tracked insertions inside them are still left out.
        {"inserted-in-item", {}, {DocBlock::list(false, {{plain("x")}})}},
        {"inserted-in-list", {para({plain("x")})}, {DocBlock::list(false, {{plain("x")}, {plain("y")}})}},
    });
}

TEST(DocBlocks, FormattingFlagsAndFonts) {
    auto styled = walks("styled").pdf;
    ASSERT_EQ(styled.size(), 1u);
    const auto& runs = styled[0].runs;
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[0].font_size, "14pt");
    EXPECT_EQ(runs[0].font_family, "Liberation Serif");
    EXPECT_TRUE(runs[1].italic && runs[1].underline && runs[1].strike);
    EXPECT_FALSE(runs[1].bold);
    EXPECT_TRUE(runs[2].superscript);
    EXPECT_TRUE(runs[3].subscript);
    // A link changes nothing.
    EXPECT_EQ(runs[4], plain("link"));

    // bold false is not bold, bold 0 is; strong, em and s are other names.
    auto values = walks("bold-values").pdf;
    ASSERT_EQ(values.size(), 1u);
    ASSERT_EQ(values[0].runs.size(), 4u);
    EXPECT_FALSE(values[0].runs[0].bold);
    EXPECT_TRUE(values[0].runs[1].bold);
    EXPECT_TRUE(values[0].runs[2].bold);
    EXPECT_TRUE(values[0].runs[3].italic);
    EXPECT_TRUE(values[0].runs[3].strike);

    // A numeric font size is no font size; a text style that is no object is ignored.
    auto ts = walks("textstyle-values").pdf;
    ASSERT_EQ(ts.size(), 1u);
    ASSERT_EQ(ts[0].runs.size(), 3u);
    EXPECT_EQ(ts[0].runs[0].font_size, std::nullopt);
    EXPECT_EQ(ts[0].runs[0].font_family, "Serif");
    EXPECT_EQ(ts[0].runs[1].font_size, "12pt");
    EXPECT_EQ(ts[0].runs[2], plain("x"));
}

TEST(DocBlocks, QuotationsAndCodeArriveAsTheirParagraphsOrTexts) {
    auto w = walks("quote-code");
    // The code block holds a bare text, which becomes a left paragraph.
    std::vector<DocBlock> expected = {para({plain("said")}), para({plain("twice")}), para({plain("let x")})};
    EXPECT_EQ(w.typesetting, expected);
    EXPECT_EQ(w.pdf, expected);
}

TEST(DocBlocks, JsonForm) {
    auto j = doc_blocks_json({para({bold("A"), line_break_run()}, TextAlign::Center), DocBlock::scene_break(), DocBlock::list(true, {{plain("i")}})});
    EXPECT_EQ(to_json_text(j),
              R"([{"type":"paragraph","align":"center","runs":[{"text":"A","bold":true,"italic":false,"underline":false,"strike":false,"superscript":false,"subscript":false,"font_size":null,"font_family":null},)"
              R"({"text":" \\\n","bold":false,"italic":false,"underline":false,"strike":false,"superscript":false,"subscript":false,"font_size":null,"font_family":null}]},)"
              R"({"type":"scene_break"},{"type":"list","ordered":true,"items":[[{"text":"i","bold":false,"italic":false,"underline":false,"strike":false,"superscript":false,"subscript":false,"font_size":null,"font_family":null}]]}])");
}

}  // namespace
}  // namespace qwl::manuscript
