// The typesetting source's frame: category reading, page geometry, the
// baseline grid and costs, running heads, numbering, matter pages and heading
// rules, as text.
#include <gtest/gtest.h>

#include "format/markup/markup_text.h"
#include "format/markup/matter_pages.h"
#include "format/markup/typeset_source.h"

namespace qwl::format {
namespace {

// Builds typesetting markup from small hand-made profiles and pages and compares it with expected
// text, whole or in fragments; the markup is never compiled here. The tests of the full source
// start from one base profile, overwrite the setting under test and go through build(), which
// fills the inputs and calls build_typst_document. Lower layers, such as category reading, body
// values, costs, page selection and heading rules, are also called directly with literal settings.
// The matter page fixture inherits the database of the source fixture but renders one page by
// itself. GoogleTest makes a new fixture for each test, so no state passes between them.
db::FormatProfile source_base_profile() {
    db::FormatProfile p;
    p.id = 1;
    p.name = "Trade";
    p.target_type = "print";
    p.trim_width_in = 6;
    p.trim_height_in = 9;
    p.margin_top_in = 0.75;
    p.margin_bottom_in = 0.75;
    p.margin_outside_in = 0.625;
    p.margin_inside_in = 0.875;
    p.font_body = "Liberation Serif";
    p.font_size_pt = 12;
    p.line_spacing = 1.5;
    // An empty object in each category leaves the columns above as the source of size, spacing and
    // margins. A test that overwrites one category therefore sees the effect of that one alone.
    for (auto* s : {&p.chapter_headings_json, &p.paragraph_json, &p.headings_json, &p.breaks_json,
                    &p.print_layout_json, &p.typography_json, &p.header_footer_json, &p.trim_json})
        *s = "{}";
    return p;
}

// The id matters beyond identity: it ends up in the page's label, so id 5 is expected as qwl-fp-5.
// The content may be plain text or JSON, depending on the role and on whether it parses.
db::FormatPage page(std::int64_t id, const char* role, const char* position, std::string content,
                    const char* valign = "top") {
    db::FormatPage p;
    p.id = id;
    p.page_role = role;
    p.position = position;
    p.content = std::move(content);
    p.vertical_align = valign;
    return p;
}

class Source : public ::testing::Test {
protected:
    // A database without an image store: every image fails to resolve.
    sql::Database db = std::move(sql::Database::open(":memory:")).take();

    // The page lists are taken by value and moved into the inputs, so callers can pass temporaries
    // or reuse their own lists. The inputs hold only a pointer to the database, which the fixture
    // keeps alive past the call.
    TypesetSource build(const db::FormatProfile& profile, std::vector<db::FormatPage> front = {},
                        std::vector<db::FormatPage> back = {}) {
        TypesetInputs in;
        in.profile = profile;
        in.front_pages = std::move(front);
        in.back_pages = std::move(back);
        // The brackets and the hash sign are markup characters in Typst. The title would change
        // the document's structure if it were written unescaped, so the expected text has a
        // backslash before each.
        in.book_title = "The [Long] Night #1";
        in.series_name = "Tides";
        in.series_number = "2";
        in.db = &db;
        in.preview = true;
        return build_typst_document(in);
    }
    std::string text(const db::FormatProfile& profile) { return build(profile).text; }
};

bool markup_contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Positions of the parts in `s`, which must all be present and in order.
void expect_in_order(const std::string& s, std::initializer_list<std::string> parts) {
    std::size_t at = 0;
    for (const auto& p : parts) {
        std::size_t found = s.find(p, at);
        // ASSERT_NE leaves only this helper, not the calling test, so later checks in the test
        // still run after a missing part.
        ASSERT_NE(found, std::string::npos) << "missing after byte " << at << ": " << p << "\n--- in ---\n" << s;
        // The search goes on behind the part just found. Parts cannot overlap, and listing the
        // same text twice demands two separate occurrences.
        at = found + p.size();
    }
}

// Each reader gives its fallback when the key is missing or the value has the wrong kind; nothing
// is converted. Text "x" read as a number gives 7, and the number 1 read as a boolean gives false.
// The one widening is that number() also takes an integer.
TEST(CategorySettings, KindsAndUnusableTexts) {
    CategorySettings c(R"( {"n": 1, "f": 2.5, "big": 18446744073709551615, "b": true, "t": "x", "o": {}, "s": "1"} )");
    EXPECT_EQ(c.number("n", 0), 1);
    EXPECT_EQ(c.number("f", 0), 2.5);
    EXPECT_EQ(c.number("t", 7), 7);
    EXPECT_EQ(c.integer("n", 0), 1);
    // A fraction is not cut to 2; the whole value is refused and the fallback 3 comes back.
    EXPECT_EQ(c.integer("f", 3), 3);
    EXPECT_EQ(c.integer("big", 3), 3);  // beyond 64-bit signed
    EXPECT_EQ(c.boolean("b", false), true);
    EXPECT_EQ(c.boolean("n", false), false);
    EXPECT_EQ(c.text("t", ""), "x");
    EXPECT_EQ(c.text("n", "fb"), "fb");
    EXPECT_NE(c.object("o"), nullptr);
    EXPECT_EQ(c.object("t"), nullptr);
    EXPECT_EQ(c.number("N", 9), 9);  // keys match exactly
    // Only a complete JSON object counts. Valid JSON of another kind, a quoted object, trailing
    // text after the closing brace and a cut-off object all leave an empty object, so callers can
    // look up keys without first checking whether parsing worked.
    for (const char* bad : {"", " \u00a0\n", "[]", "null", "5", "\"{}\"", "{} x", "{\"a\":1", "{'a':1}", "not json"}) {
        CategorySettings b(bad);
        EXPECT_TRUE(b.object().is_object() && b.object().empty()) << bad;
    }
}

// Pins the whole frame for a profile with nothing set in its categories. The other tests check
// fragments, so this is where a change in the order of the blocks shows up.
TEST_F(Source, EmptyCategoriesTakeTheProfileColumnsAndFallbacks) {
    const std::string t = text(source_base_profile());
    // rfind with start position 0 can match only at the very beginning, so this is a prefix test.
    // The values follow from the profile: pitch 12 x 1.5 = 18pt, gap 18 - 12 = 6pt, and text width
    // 6 - 0.625 - 0.875 = 4.5in.
    EXPECT_EQ(t.rfind("#let qwl-pitch = 18pt\n#let qwl-size = 12pt\n#let qwl-gap = 6pt\n#let qwl-tw = 4.5in\n", 0), 0u);
    expect_in_order(t, {"#show heading: set block(above: 6pt, below: 6pt)\n#show heading.where(level: 1): it => {}\n\n",
                        "#let qwl-book-title = [The \\[Long\\] Night \\#1]\n#let qwl-author-name = []\n"
                        "#let qwl-series-name = [Tides]\n#let qwl-series-number = [2]\n\n",
                        "#set page(\n  width: 6in,\n  height: 9in,\n"
                        "  margin: (top: 0.75in, bottom: 0.75in, outside: 0.625in, inside: 0.875in),\n)\n\n",
                        "#set par(first-line-indent: 1.5em, spacing: 6pt)\n#set block(spacing: 6pt)\n"
                        "#set text(costs: (hyphenation: 135%, runt: 160%, widow: 0%, orphan: 0%))\n\n"
                        "#set page(numbering: none)\n\n"});
    // No pages: the text ends with the body numbering.
    EXPECT_TRUE(t.ends_with("orphan: 0%))\n\n#set page(numbering: none)\n\n"));
    // Features that are off must leave no trace in the text, not even a rule that switches them
    // off. In particular, no footer rule is written when no slot is in use.
    for (const char* absent : {"header:", "footer", "counter(page)", "dropcap", "#pagebreak()"})
        EXPECT_FALSE(markup_contains(t, absent)) << absent;

    // Unusable category texts read as empty ones.
    for (const char* bad : {"", "[]", "null", "{\"a\":1} trailing", "{oops"}) {
        db::FormatProfile p = source_base_profile();
        for (auto* s : {&p.paragraph_json, &p.headings_json, &p.print_layout_json, &p.typography_json,
                        &p.header_footer_json})
            *s = bad;
        // The comparison is with the full text from the empty objects, so a damaged category may
        // not change a single byte or stop the build.
        EXPECT_EQ(text(p), t) << bad;
    }
    // Equal inputs, equal text.
    EXPECT_EQ(text(source_base_profile()), t);
}

TEST_F(Source, PageGeometryBleedMarginsAndShrinking) {
    struct G {
        const char* layout;
        const char* header_footer;
        const char* setup;
    };
    // The later rows cover wrong kinds and number format. The string "true" does not switch bleed
    // on, so its bleed_in of 1 has no effect, and the string "2" leaves the outside margin to the
    // profile column. A tiny margin is written out in decimals, without an exponent. A slot whose
    // content is "none" counts as empty, so the margins shrink: 0.875 to 0.525 and 0.5 to 0.375,
    // which is neither one fixed amount nor one fixed ratio.
    const G cases[] = {
        {R"({"bleed_enabled":true})", "{}",
         "  width: 6.125in,\n  height: 9.25in,\n  margin: (top: 0.875in, bottom: 0.875in, outside: 0.75in, inside: 0.875in),"},
        {R"({"bleed_enabled":"true","bleed_in":1})", "{}",
         "  width: 6in,\n  height: 9in,\n  margin: (top: 0.75in, bottom: 0.75in, outside: 0.625in, inside: 0.875in),"},
        {R"({"margin_top_in":1,"margin_bottom_in":0.0000001,"margin_outside_in":"2"})", "{}",
         "margin: (top: 1in, bottom: 0.0000001in, outside: 0.625in, inside: 0.875in),"},
        {R"({"margin_top_in":0.875,"margin_bottom_in":0.5})",
         R"({"extend_no_header":true,"extend_no_footer":true,"slots":{"verso_header_left":{"content":"none"}}})",
         "margin: (top: 0.525in, bottom: 0.375in,"},
        // A footer with content keeps its margin.
        {R"({"margin_bottom_in":0.5})",
         R"({"extend_no_footer":true,"slots":{"recto_footer_center":{"content":"page_number"}}})",
         "margin: (top: 0.75in, bottom: 0.5in,"},
    };
    for (const auto& c : cases) {
        db::FormatProfile p = source_base_profile();
        p.print_layout_json = c.layout;
        p.header_footer_json = c.header_footer;
        EXPECT_TRUE(markup_contains(text(p), c.setup)) << c.layout << "\n" << text(p);
    }
}

// Paragraph spacing must keep the lines on the grid, so it is the leading plus whole pitches. With
// a pitch of 18 and a leading of 6, a spacing_em of 1 still gives 6, while 1.25 and 1.5 both give
// 6 + 18 = 24.
TEST_F(Source, BodyValuesOfTheBaselineGrid) {
    struct B {
        double size, spacing;
        const char* paragraph;
        double pitch, leading, indent, para_spacing;
    };
    // The style name is matched exactly. "both" keeps its indent and adds the space, "spaced"
    // drops the indent, and "Spaced" with a capital gets neither indent nor extra space.
    const B cases[] = {
        {12, 1.5, "{}", 18, 6, 1.5, 6},
        {12, 1.5, R"({"paragraph_style":"spaced"})", 18, 6, 0, 6},
        {12, 1.5, R"({"paragraph_style":"spaced","spacing_em":1})", 18, 6, 0, 6},
        {12, 1.5, R"({"paragraph_style":"spaced","spacing_em":1.25})", 18, 6, 0, 24},
        {12, 1.5, R"({"paragraph_style":"spaced","spacing_em":1.5})", 18, 6, 0, 24},
        {12, 1.5, R"({"paragraph_style":"both","spacing_em":1.25,"indent_em":2})", 18, 6, 2, 24},
        {12, 1.5, R"({"paragraph_style":"Spaced","spacing_em":1.25})", 18, 6, 0, 6},
    };
    for (const auto& c : cases) {
        db::FormatProfile p = source_base_profile();
        p.font_size_pt = c.size;
        p.line_spacing = c.spacing;
        BodyValues b = body_values(p, CategorySettings("{}"), CategorySettings(c.paragraph), CategorySettings("{}"));
        EXPECT_EQ(b.pitch, c.pitch) << c.paragraph;
        // The edges lie at 0.75 and -0.25 of the 12pt size, so a line is exactly one size high and
        // the leading is what remains of the pitch: 18 - 12 = 6.
        EXPECT_EQ(b.top_edge, 9);
        EXPECT_EQ(b.bottom_edge, -3);
        EXPECT_EQ(b.leading, c.leading);
        EXPECT_EQ(b.indent_em, c.indent) << c.paragraph;
        EXPECT_EQ(b.paragraph_spacing, c.para_spacing) << c.paragraph;
    }
    db::FormatProfile p = source_base_profile();
    // Values in the typography category win over the profile columns, here 11pt over 12pt and 1.4
    // over 1.5.
    p.typography_json = R"({"size_pt":11,"line_spacing":1.4,"font":"Garamond"})";
    const std::string t = text(p);
    // 11 x 1.4 is not exact in binary floating point. The number is written with all the digits it
    // needs to be read back unchanged, so rounding it in the writer would break this text.
    EXPECT_TRUE(markup_contains(t, "#let qwl-pitch = 15.399999999999999pt\n#let qwl-size = 11pt\n"));
    BodyValues b = body_values(p, CategorySettings(p.typography_json), CategorySettings("{}"), CategorySettings("{}"));
    EXPECT_EQ(markup_number(b.leading), "4.399999999999999");
    EXPECT_EQ(b.font, "Garamond");
}

// The hyphenation table is a base for the aggressiveness times a factor for the allowed run of
// hyphens. The bases are 320, 100 and 35; the factors are 1.8 for 2, 1.35 for 3, 1.15 for 4 and 1
// for other values. So "high" with 3 gives 35 x 1.35 = 47.25, shown as 47.
TEST(Costs, HyphenationAndRuntTables) {
    struct H {
        const char* aggressiveness;
        std::int64_t setting;
        const char* percent;
    };
    // An unknown word such as "HIGH" is treated as "normal", hence 115 and not 40.
    const H cases[] = {
        {"low", 2, "576"},    {"low", 3, "432"},    {"low", 4, "368"},    {"low", 99, "320"},
        {"normal", 2, "180"}, {"normal", 3, "135"}, {"normal", 4, "115"}, {"normal", 0, "100"},
        {"high", 2, "63"},    {"high", 3, "47"},    {"high", 4, "40"},    {"high", -1, "35"},
        {"HIGH", 4, "115"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(markup_rounded(hyphenation_cost(c.aggressiveness, c.setting)), c.percent)
            << c.aggressiveness << " " << c.setting;
    EXPECT_EQ(runt_cost(0), 0);
    EXPECT_EQ(runt_cost(3), 100);
    EXPECT_EQ(runt_cost(5), 160);
    EXPECT_EQ(runt_cost(8), 260);
    // A length outside the table costs the same as 5, while 0 is an entry of its own that makes
    // short last lines free.
    EXPECT_EQ(runt_cost(1), 160);
}

// Checks the path from the JSON text to the costs line. In the second row 2.0 is a fraction by
// kind, not an integer, so the default of 3 hyphens applies and gives 135% instead of 180%.
TEST_F(Source, CostsLineReadsItsSettingsStrictly) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"hyphen_aggressiveness":"high","max_consecutive_hyphens":4,"last_line_min_chars":0})",
         "hyphenation: 40%, runt: 0%,"},
        {R"({"max_consecutive_hyphens":2.0,"last_line_min_chars":8})", "hyphenation: 135%, runt: 260%,"},
        {R"({"hyphen_aggressiveness":"low","max_consecutive_hyphens":99})", "hyphenation: 320%, runt: 160%,"},
    };
    for (const auto& [paragraph, want] : cases) {
        db::FormatProfile p = source_base_profile();
        p.paragraph_json = paragraph;
        EXPECT_TRUE(markup_contains(text(p), want)) << paragraph;
    }
}

// The drop cap comes with the program: the source imports it from the
// program's own module, never from the registry.
TEST_F(Source, DropCapImportStandsBetweenGridAndHeadingRules) {
    db::FormatProfile p = source_base_profile();
    p.paragraph_json = R"({"drop_cap_enabled":true})";
    // The import has to come before its first use, since Typst resolves names from top to bottom.
    // The fragment also ties it directly to the end of the small capitals helper and the start of
    // the heading rules.
    expect_in_order(text(p), {"#let qwl-snap-band", "#let qwl-smallcaps",
                              "  }\n}\n\n#import \"/qwl/dropcap.typ\": dropcap\n\n#show heading:"});
    // "@preview" is the namespace of Typst's public package registry; its absence means that this
    // import needs no download.
    EXPECT_FALSE(markup_contains(text(p), "@preview"));
    p.paragraph_json = R"({"drop_cap_enabled":"true"})";
    EXPECT_FALSE(markup_contains(text(p), "dropcap"));
}

// Follows the page settings through front matter, body and back matter. Typst set rules hold until
// replaced, so each part has to state its own: roman numbering for the matter pages, arabic for
// the body, and the counter set back to 1 at each change. The header is switched off for the front
// pages, installed again for the body and switched off once more for the back.
TEST_F(Source, RunningHeadsAndNumberingAroundMatterPages) {
    db::FormatProfile p = source_base_profile();
    p.header_footer_json = R"({"slots":{"recto_header_right":{"content":"page_number"}}})";
    const auto front = {page(5, "title", "front", "Title")};
    const auto back = {page(9, "about", "back", "About")};
    const std::string t = build(p, front, back).text;
    // A page-number slot in the header only: the footer is switched off so
    // that the engine draws no page number of its own.
    expect_in_order(t, {"#set page(header: context {\n", "})\n\n#set page(footer: none)\n\n#set par(",
                        "#set page(numbering: \"i\")\n#counter(page).update(1)\n#set page(header: none)\n"
                        "#set page(footer: none)\n\n#[#metadata(none) <qwl-fp-5>]\n",
                        "#pagebreak()\n\n#set page(numbering: \"1\")\n#counter(page).update(1)\n#set page(header: context {\n",
                        "})\n#set page(footer: none)\n\n#pagebreak()\n\n#set page(numbering: \"i\")\n#counter(page).update(1)\n"
                        "#set page(header: none)\n#set page(footer: none)\n\n#[#metadata(none) <qwl-fp-9>]\n"});
    // A matter page closes with its own page break, and the last one is no exception.
    EXPECT_TRUE(t.ends_with("#pagebreak()\n\n"));

    // Without page numbers: numbering none everywhere, no counters, and the
    // back matter has no numbering line.
    p.header_footer_json = R"({"slots":{"verso_header_left":{"content":"book_title"}},"suppress_header_on_pages":false})";
    const std::string n = build(p, front, back).text;
    EXPECT_FALSE(markup_contains(n, "counter(page)"));
    EXPECT_FALSE(markup_contains(n, "header: none"));
    // Equal first and last positions rule out a second installation.
    EXPECT_EQ(n.find("#set page(header: context"), n.rfind("#set page(header: context"));  // installed once
    expect_in_order(n, {"#set page(numbering: none)\n\n#[#metadata(none) <qwl-fp-5>]\n",
                        "#set page(numbering: none)\n\n#pagebreak()\n\n\n#[#metadata(none) <qwl-fp-9>]\n"});
}

// The same cycle for a page number in the footer: installed before the paragraph settings, then
// again for the body after the front pages.
TEST_F(Source, FooterReinstalledForTheBodyAndLabelsInOrder) {
    db::FormatProfile p = source_base_profile();
    p.header_footer_json = R"({"slots":{"verso_footer_center":{"content":"page_number"}},"suppress_on_chapter_start":false})";
    auto src = build(p, {page(2, "title", "front", "A"), page(1, "dedication", "front", "B")},
                     {page(7, "notes", "back", "C")});
    // Labels come in the order the pages were handed over, front before back, and are not sorted
    // by id: 2 stands before 1.
    EXPECT_EQ(src.section_labels, (std::vector<std::string>{"qwl-fp-2", "qwl-fp-1", "qwl-fp-7"}));
    // Matter pages add nothing to the paragraph count; without chapters it stays at zero.
    EXPECT_EQ(src.paragraph_count, 0u);
    expect_in_order(src.text, {"#set page(footer: context {\n    let is-even", "})\n\n#set par(",
                               "#set page(numbering: \"1\")\n#counter(page).update(1)\n#set page(footer: context {\n",
                               "    }\n})\n\n#pagebreak()"});
    EXPECT_FALSE(markup_contains(src.text, "ch-pages"));
}

TEST_F(Source, AnImagePageWithoutItsImageIsABlankPage) {
    auto src = build(source_base_profile(), {page(3, "map", "front", R"({"image_id":7})")});
    // The label is still written and the page break follows it directly. The page keeps its place
    // in the book, and its label can still be looked up.
    EXPECT_TRUE(markup_contains(src.text, "\n\n#[#metadata(none) <qwl-fp-3>]\n#pagebreak()\n\n#set page(numbering: none)\n"));
}

// Exclusion goes by id alone: pages 1 and 5 share role and position, yet only 5 is dropped. The id
// 42 matches no page and is ignored.
TEST(MatterPageSelection, ExclusionsAndPositions) {
    std::vector<db::FormatPage> pages = {page(1, "title", "front", ""), page(2, "toc", "Front", ""),
                                         page(3, "map", "back", ""), page(4, "about", "", ""),
                                         page(5, "title", "front", "")};
    auto kept = drop_excluded_pages(pages, {5, 42});
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(drop_excluded_pages(pages, {}).size(), 5u);
    // Positions are compared exactly. "Front" and the empty position belong to neither list, so
    // pages 2 and 4 survive the exclusion but are selected nowhere.
    auto front = select_front_pages(kept), back = select_back_pages(kept);
    ASSERT_EQ(front.size(), 1u);
    EXPECT_EQ(front[0].id, 1);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].id, 3);
}

// Renders one page without the surrounding document. The running heads and the image map are left
// empty, and the context only points to them, so they live in the fixture to outlast the call.
class MatterPage : public Source {
protected:
    RunningHeads heads;
    ImageFileMap images;
    std::string render(const db::FormatPage& p) {
        MatterContext ctx;
        ctx.body_font = "Liberation Serif";
        ctx.body_size_pt = 11.5;
        ctx.heads = &heads;
        ctx.images = &images;
        ctx.db = &db;
        return render_special_page(p, ctx);
    }
};

// Settings of the contents page come from its JSON content, including the vertical alignment.
// Content that is empty or does not parse gives the same page as no settings at all.
TEST_F(MatterPage, ContentsPage) {
    const std::string defaults =
        "#align(center)[#text(font: \"Liberation Serif\", size: 1.4em, weight: \"bold\")[Contents]]\n"
        "#v(1em)\n"
        "#set text(font: \"Liberation Serif\", size: 11.5pt)\n"
        "#show outline.entry: it => { v(0.5em); it }\n"
        "#outline(title: none, depth: 1)\n";
    EXPECT_EQ(render(page(1, "toc", "front", "")), defaults);
    EXPECT_EQ(render(page(1, "toc", "front", "{not json")), defaults);
    // The number 5 is no title, so "Contents" stays. "bottom" changes nothing either; of the
    // alignments tried here only "center" adds the stretching space, above and below.
    EXPECT_EQ(render(page(1, "toc", "front", R"({"vertical_align":"bottom","toc_title":5})")), defaults);
    // The leader rule stands before the outline because a Typst set rule affects only what comes
    // after it. The title has its brackets escaped as markup, while the font name has its quote
    // escaped as a string.
    EXPECT_EQ(render(page(1, "toc", "front",
                          R"({"toc_title":"In [this] book","leader_style":"none","title_font":"Fo\"o","item_spacing_em":1,"vertical_align":"center"})")),
              "#v(1fr)\n"
              "#align(center)[#text(font: \"Fo\\\"o\", size: 1.4em, weight: \"bold\")[In \\[this\\] book]]\n"
              "#v(1em)\n"
              "#set text(font: \"Liberation Serif\", size: 11.5pt)\n"
              "#show outline.entry: it => { v(1em); it }\n"
              "#set outline.entry(fill: none)\n"
              "#outline(title: none, depth: 1)\n"
              "#v(1fr)\n");
    // An empty title is a valid text and gives an empty heading; only a missing one or one of the
    // wrong kind becomes "Contents".
    EXPECT_TRUE(markup_contains(render(page(1, "toc", "front", R"({"leader_style":"dashes","toc_title":""})")),
                         "[]]\n#v(1em)\n"));
    EXPECT_TRUE(markup_contains(render(page(1, "toc", "front", R"({"leader_style":"dashes"})")),
                         "#set outline.entry(fill: repeat[\u2013])\n"));
}

// Content that parses as a document is rendered from its nodes, anything else as plain text. Here
// the alignment comes from the page record, unlike on the contents page: "center" puts stretching
// space on both sides, "bottom" only above.
TEST_F(MatterPage, RichTextPages) {
    const std::string head =
        "#block(width: 100%, height: 100%)[\n"
        "#set text(font: \"Liberation Serif\", size: 11.5pt, hyphenate: false)\n"
        "#set par(first-line-indent: 0em, justify: false)\n";
    struct R {
        std::string content;
        const char* valign;
        std::string out;
    };
    // Plain text is split at blank lines, trimmed and escaped, so "- item" stays text and does not
    // become a list. If nothing printable is left, as with blank lines, a document without content
    // or one holding only a code block, the result is empty and even the surrounding block is
    // omitted.
    const R cases[] = {
        {"One [#1]\n\n  Two\nlines  \n\n\n", "top", head + "One \\[\\#1\\]\n\nTwo\nlines\n\n]\n"},
        {"{not json\n\n- item", "center", head + "#v(1fr)\n{not json\n\n\\- item\n\n#v(1fr)\n]\n"},
        {R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Hi"}]}]})", "bottom",
         head + "#v(1fr)\nHi\n\n]\n"},
        {"", "top", ""},
        {" \n\n ", "top", ""},
        {R"({"type":"doc"})", "top", ""},
        {R"({"type":"doc","content":[{"type":"codeBlock","content":[{"type":"text","text":"x"}]}]})", "top", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(render(page(1, "dedication", "front", c.content, c.valign)), c.out) << c.content;
}

// The id must be a JSON integer, so 7.0, "7" and an array are refused before any lookup. The last
// row has a proper id but finds no image behind it. Either way the result is empty text, not an
// error.
TEST_F(MatterPage, ImagePagesWithoutAResolvableImageAreBlank) {
    for (const char* content : {R"({"image_id":7.0})", R"({"image_id":"7"})", R"({"spread":true})", "[7]",
                                R"({"image_id":7})"})
        EXPECT_EQ(render(page(1, "map", "front", content)), "") << content;
}

// The band padding is the space above plus the space below in ems of the body size: (1.5 + 0.8) x
// 12 = 27.6pt. The top weight is the share above, 1.5 / 2.3 = 0.652. Headings 2 to 4 therefore
// share the same padding although their own sizes are 16, 13 and 11pt.
TEST(HeadingRules, DefaultsDisabledLevelsAndStyles) {
    BodyValues body;
    body.size = 12;
    body.paragraph_spacing = 6;
    std::string out;
    write_heading_rules(out, CategorySettings(""), body);
    const std::string h2 =
        "#show heading.where(level: 2): it => {\n"
        "  qwl-snap-band(pad: 27.599999999999998pt, top-weight: 0.6521739130434783)[\n"
        "  #{\n"
        "    set text(size: 16pt)\n"
        "    set text(top-edge: 0.75em, bottom-edge: -0.25em)\n"
        "    set text(weight: \"bold\")\n"
        "    align(left, it.body)\n"
        "  }\n"
        "  ]\n"
        "}\n\n";
    // Level 1 gets a rule that draws nothing. The block spacing equals the paragraph spacing of
    // the body values passed in.
    EXPECT_EQ(out.rfind("#show heading: set block(above: 6pt, below: 6pt)\n#show heading.where(level: 1): it => {}\n\n" + h2, 0), 0u);
    EXPECT_TRUE(markup_contains(out, "level: 3): it => {\n  qwl-snap-band(pad: 27.599999999999998pt, top-weight: 0.6521739130434783)[\n"
                              "  #{\n    set text(size: 13pt)\n"));
    // Heading 4 in italics, as its editor shows it.
    EXPECT_TRUE(markup_contains(out, "level: 4): it => {\n  qwl-snap-band(pad: 27.599999999999998pt, top-weight: 0.6521739130434783)[\n"
                              "  #{\n    set text(size: 11pt)\n    set text(top-edge: 0.75em, bottom-edge: -0.25em)\n"
                              "    set text(style: \"italic\")\n    align(left, it.body)\n"));

    struct H {
        const char* json;
        std::vector<std::string> present, absent;
    };
    // Rows worth knowing: the string "false" does not disable a level; a style replaces the
    // default bold instead of adding to it; tracking is written only when above zero; "justify"
    // falls back to left. With both spaces at 0 the share above would be 0 / 0, so the weight is
    // fixed at 0.5. A rule line lies inside the band, separated from the heading by 0.3 x 12 =
    // 3.6pt.
    const H cases[] = {
        {R"({"h3_enabled":false})", {"level: 2)", "level: 4)"}, {"level: 3)"}},
        {R"({"h3_enabled":"false"})", {"level: 3)"}, {}},
        {R"({"h2_style":"uppercase","h3_enabled":false,"h4_enabled":false})", {"    align(left, upper(it.body))\n"}, {"set text(weight"}},
        {R"({"h2_style":"smallcaps","h3_enabled":false,"h4_enabled":false})", {"    align(left, qwl-smallcaps(it.body))\n"}, {"set text(weight"}},
        {R"({"h2_style":"italic","h3_enabled":false,"h4_enabled":false})", {"    set text(style: \"italic\")\n"}, {"set text(weight"}},
        {R"({"h2_space_above_em":0,"h2_space_below_em":0})", {"qwl-snap-band(pad: 0pt, top-weight: 0.5)["}, {}},
        {R"({"h2_tracking_em":0,"h3_tracking_em":-1,"h4_tracking_em":0.05})", {"    set text(tracking: 0.05em)\n"},
         {"tracking: 0em", "tracking: -1em"}},
        {R"({"h2_align":"center","h3_align":"justify"})", {"    align(center, it.body)\n", "    align(left, it.body)\n"},
         {"justify"}},
        {R"({"h2_font":"Fo\"o","h2_rule_above":true,"h2_rule_below":true,"h3_enabled":false,"h4_enabled":false})",
         {"    set text(font: \"Fo\\\"o\")\n",
          "top-weight: 0.6521739130434783)[\n  #line(length: 100%, stroke: 0.5pt)\n  #v(3.5999999999999996pt)\n  #{\n",
          "  }\n  #v(3.5999999999999996pt)\n  #line(length: 100%, stroke: 0.5pt)\n  ]\n}\n"},
         {}},
    };
    for (const auto& c : cases) {
        std::string r;
        write_heading_rules(r, CategorySettings(c.json), body);
        for (const auto& p : c.present) EXPECT_TRUE(markup_contains(r, p)) << c.json << " lacks " << p << "\n" << r;
        for (const auto& a : c.absent) EXPECT_FALSE(markup_contains(r, a)) << c.json << " has " << a;
    }
}

}  // namespace
}  // namespace qwl::format
