// Running headers and footers: slots, rows, separators, insets and how the
// header and footer are installed.
#include <gtest/gtest.h>

#include "format/markup/running_heads.h"

namespace qwl::format {
namespace {

JsonIn slots(const char* json) { return JsonIn::parse(json); }

// Shared start of each expected row: three equal columns aligned left, center and right.
// Comparisons are exact, so the indentation and the line end count.
const char* kGridOpen = "      grid(columns: (1fr, 1fr, 1fr), align: (left, center, right),\n";

TEST(HeaderFooterSlot, ContentKindsPropertiesAndStyles) {
    struct C {
        const char* slot;
        const char* out;
    };
    // The styles land in different places: smallcaps wraps the content inside the text call,
    // uppercase wraps the whole call, italic becomes an argument, and bold leaves the output as it
    // would be unstyled. Without a usable size the slot takes 9pt, which is also what the size
    // given as the text "10" ends up with.
    const C cases[] = {
        {R"({"content":"page_number"})", "#text(size: 9pt)[#counter(page).display()]"},
        {R"({"content":"book_title","style":"smallcaps","font":"Garamond","size_pt":10})",
         "#text(size: 10pt, font: \"Garamond\")[#qwl-smallcaps[#qwl-book-title]]"},
        {R"({"content":"author_name","style":"italic","size_pt":8.5})",
         "#text(size: 8.5pt, style: \"italic\")[#qwl-author-name]"},
        {R"({"content":"series_name","style":"uppercase"})", "#upper[#text(size: 9pt)[#qwl-series-name]]"},
        {R"({"content":"book_number","style":"bold"})", "#text(size: 9pt)[#qwl-series-number]"},
        {R"({"content":"chapter_title"})",
         "#text(size: 9pt)[#{ let hdgs = query(heading.where(level: 1).before(here())); if hdgs.len() > 0 { "
         "hdgs.last().body } }]"},
        {R"({"content":"custom","custom":"By [me] // #1"})", "#text(size: 9pt)[By \\[me\\] \\/\\/ \\#1]"},
        {R"({"content":"custom"})", "#text(size: 9pt)[]"},
        // The family sits inside a quoted string: escaped for a string.
        {R"({"content":"page_number","font":"Fo\"o \\ Bar","size_pt":"10"})",
         "#text(size: 9pt, font: \"Fo\\\"o \\\\ Bar\")[#counter(page).display()]"},
        {R"({"content":"date"})", ""},
        {R"({"content":"none"})", ""},
    };
    for (const auto& c : cases) {
        // The reader looks a slot up by key in an enclosing object, so each case is wrapped as the
        // value of "s" first.
        JsonIn obj = slots((std::string(R"({"s":)") + c.slot + "}").c_str());
        std::string out;
        header_footer_slot(out, read_header_footer_slot(&obj, "s"));
        EXPECT_EQ(out, c.out) << c.slot;
    }
    // A null settings object is allowed and gives the defaults, content "none" at 9pt.
    HeaderFooterSlot empty = read_header_footer_slot(nullptr, "verso_header_left");
    EXPECT_EQ(empty.content, "none");
    EXPECT_EQ(empty.size_pt, 9);
    // A slot whose value is a text instead of an object counts as not set, even if the text is a
    // valid content kind.
    JsonIn not_object = slots(R"({"verso_header_left":"page_number"})");
    EXPECT_EQ(read_header_footer_slot(&not_object, "verso_header_left").content, "none");
}

TEST(BuildHeaderFooter, FooterWithOnlyTheOddCentreSet) {
    // The even-page side has only a "none" slot, so its branch is written but stays empty. The
    // odd-page side has one filled slot, and its row still gets all three cells to keep the number
    // in the middle column.
    JsonIn s = slots(R"({"verso_footer_left":{"content":"none"},"recto_footer_center":{"content":"page_number"}})");
    std::string out;
    build_header_footer(out, &s, "footer", false, 0.5, 0, 0);
    EXPECT_EQ(out, std::string("    let is-even = calc.even(here().page())\n"
                               "    if is-even {\n"
                               "    } else {\n") +
                       kGridOpen +
                       "        [],\n"
                       "        [#text(size: 9pt)[#counter(page).display()]],\n"
                       "        [],\n"
                       "      )\n"
                       "    }\n");
}

// A header's line follows the grid and a footer's line comes before it, so in both cases it lies
// between the running text and the page body, 4pt from the grid. The last argument selects the
// footer order.
TEST(HeaderFooterRow, SeparatorsGoOutsideTheGridOnTheirSide) {
    JsonIn s = slots(R"({"verso_header_left":{"content":"page_number"},"verso_footer_right":{"content":"custom","custom":"x"}})");
    std::string header, footer, off;
    header_footer_row(header, &s, "verso_header_left", "verso_header_center", "verso_header_right", true, 0.5, 0, 0,
                      false);
    EXPECT_EQ(header, std::string(kGridOpen) +
                          "        [#text(size: 9pt)[#counter(page).display()]],\n"
                          "        [],\n"
                          "        [],\n"
                          "      )\n"
                          "      v(4pt)\n"
                          "      line(length: 100%, stroke: 0.5pt)\n");
    header_footer_row(footer, &s, "verso_footer_left", "verso_footer_center", "verso_footer_right", true, 1.25, 0, 0,
                      true);
    EXPECT_EQ(footer, std::string("      line(length: 100%, stroke: 1.25pt)\n"
                                  "      v(4pt)\n") +
                          kGridOpen + "        [],\n        [],\n        [#text(size: 9pt)[x]],\n      )\n");
    // With the separator off, the thickness of 0.5 is still passed but no line is written.
    header_footer_row(off, &s, "verso_header_left", "verso_header_center", "verso_header_right", false, 0.5, 0, 0,
                      false);
    EXPECT_EQ(off.find("line("), std::string::npos);
    std::string none;
    // None of the three recto slots exists, so nothing is written at all: an empty row gets
    // neither the separator nor the padding that the arguments ask for.
    header_footer_row(none, &s, "recto_header_left", "recto_header_center", "recto_header_right", true, 0.5, 1, 1,
                      false);
    EXPECT_EQ(none, "");
}

TEST(HeaderFooterRow, InsetOnlyWhenASideIsAboveZero) {
    JsonIn s = slots(R"({"a":{"content":"book_title"}})");
    std::string inset, negative;
    // One side above zero is enough for the padding, and then both sides are written: 0.25 and 0
    // give "left: 0.25in, right: 0in". The padding encloses the grid, hence the second closing
    // parenthesis.
    header_footer_row(inset, &s, "a", "b", "c", false, 0.5, 0.25, 0, false);
    EXPECT_EQ(inset, std::string("      pad(left: 0.25in, right: 0in,\n      ") + kGridOpen +
                         "        [#text(size: 9pt)[#qwl-book-title]],\n        [],\n        [],\n      )\n      )\n");
    header_footer_row(negative, &s, "a", "b", "c", false, 0.5, -0.5, -1, false);
    EXPECT_EQ(negative.find("pad("), std::string::npos);
    // A search from the end limited to position 0 finds only a match at the very start, so the row
    // must begin with the grid itself.
    EXPECT_EQ(negative.rfind(kGridOpen, 0), 0u);
}

RunningHeads heads(const char* json) { return RunningHeads::read(CategorySettings(json)); }

TEST(RunningHeads, FactsAndFallbacks) {
    // Empty settings give no content on either side, but the three suppression flags default to on
    // and the thickness to 0.5.
    RunningHeads none = heads("");
    EXPECT_FALSE(none.page_numbers || none.header_content || none.footer_content);
    EXPECT_TRUE(none.suppress_on_chapter_start && none.suppress_header_on_pages && none.suppress_footer_on_pages);
    EXPECT_EQ(none.separator_thickness_pt, 0.5);

    // A "date" slot counts as footer content here, although header_footer_slot writes nothing for
    // it. The number 1 is no boolean either, so the separator keeps its default of off.
    RunningHeads h = heads(R"({"slots":{"recto_header_right":{"content":"page_number"},
        "verso_footer_left":{"content":"date"}},"suppress_on_chapter_start":"false","header_separator":1})");
    EXPECT_TRUE(h.page_numbers && h.header_content && h.footer_content);
    EXPECT_TRUE(h.suppress_on_chapter_start);  // a text is no boolean
    EXPECT_FALSE(h.header_separator);

    RunningHeads empty_content = heads(R"({"slots":{"verso_header_left":{"content":""},"verso_footer_left":{}}})");
    EXPECT_TRUE(empty_content.header_content);   // "" is a text other than "none"
    EXPECT_FALSE(empty_content.footer_content);  // no content text at all
}

TEST(InstallRunningHeads, SuppressionOnChapterOpeningsIsOptional) {
    RunningHeads h = heads(R"({"slots":{"verso_footer_center":{"content":"page_number"}}})");
    std::string header, footer;
    // Only a footer slot is filled, so installing the header must add nothing, not even an empty
    // page rule.
    install_header(header, h, true);
    EXPECT_EQ(header, "");
    install_footer(footer, h, true);
    std::string body;
    // The expected inner text comes from the builder itself, so this test checks only the wrapping
    // around it; the exact rows are covered by the tests above.
    build_header_footer(body, h.slots, "footer", false, 0.5, 0, 0);
    // The wrapper collects the pages of all level 1 headings and draws the footer only on pages
    // not among them.
    EXPECT_EQ(footer, "#set page(footer: context {\n"
                      "  let ch-pages = query(heading.where(level: 1)).map(h => h.location().page())\n"
                      "  if not ch-pages.contains(here().page()) {\n" +
                          body + "  }\n})\n\n");

    // The slots are unchanged, so the same body is expected again. The flag and the last argument
    // both change, and the result has no heading query, no condition and one newline less at the
    // end.
    h.suppress_on_chapter_start = false;
    std::string plain;
    install_footer(plain, h, false);
    EXPECT_EQ(plain, "#set page(footer: context {\n" + body + "})\n");
}

}  // namespace
}  // namespace qwl::format
