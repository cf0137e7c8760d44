// The text primitives of the typesetting markup: escaping for content and for
// strings, numbers, the checks for values written as code, runs, splitting and
// paragraph anchors.
#include <cmath>

#include <gtest/gtest.h>

#include "format/markup/markup_text.h"

namespace qwl::format {
namespace {

// Compares what the text primitives write with literal strings, so a change of even one space in
// the markup fails here. Most tests walk a table and stream the row's input or expected output, so
// one run reports each failing row. Case pairs an input with its expected text for the escaping
// tests. run() makes plain runs that the tests then give marks or fonts, and joined() flattens the
// halves of a split so that the run boundaries can be compared as text.
struct Case {
    const char* in;
    const char* out;
};

TEST(EscapeTypst, MakesMarkupCharactersLiteral) {
    const Case cases[] = {
        {"#1 [a]_b", "\\#1 \\[a\\]\\_b"},
        {"a\\b", "a\\\\b"},                      // one backslash becomes two
        {"A = B", "A = B"},                      // "=" inside a line is text
        {"$x$ *y* <l> @r `c` ~", "\\$x\\$ \\*y\\* \\<l\\> \\@r \\`c\\` \\~"},
        {"say \"hi\" & 'bye'", "say \"hi\" & 'bye'"},
        {"a // b", "a \\/\\/ b"},                // would start a comment
        {"x /* y */", "x \\/\\* y \\*\\/"},
        {"Really-? Yes-", "Really-\\? Yes-"},     // "-?" is a soft hyphen
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_typst(c.in), c.out) << c.in;
}

// A marker counts only at a line start and before a space, tab, line break or the end of the text,
// so "-item" and "x - y" stay as they are. "=" is stricter: "==x" is escaped with no space after
// it. For a numbered item the backslash goes before the dot, not the digits: "12. twelve" becomes
// "12\. twelve".
TEST(EscapeTypst, DefusesListTermAndHeadingMarkersAtEveryLineStart) {
    const Case cases[] = {
        {"  - item", "  \\- item"},
        {"-item", "-item"},
        {"x - y", "x - y"},
        {"+ one", "\\+ one"},
        {"/ Term: text", "\\/ Term: text"},
        {"\u2013 en", "\\\u2013 en"},
        {"\u2014 so he said", "\\\u2014 so he said"},
        {"\u2014so", "\u2014so"},
        {"= Title", "\\= Title"},
        {"==x", "\\==x"},
        {"1984. That year", "1984\\. That year"},
        {"1984 was a year", "1984 was a year"},
        {"In 1984. That year", "In 1984. That year"},
        // The same after a line feed (a code block's or plain text's lines).
        {"first\n- second", "first\n\\- second"},
        {"first\n  = Title\n12. twelve", "first\n  \\= Title\n12\\. twelve"},
        {"a\n\n+ b", "a\n\n\\+ b"},
        // A marker alone on its line, or before a tab, opens a list as well.
        {"-", "\\-"},
        {"a\n+\nb", "a\n\\+\nb"},
        {"-\tC", "\\-\tC"},
        {"=", "\\="},
        // Other line breaks of the markup start lines too.
        {"a\r- b", "a\r\\- b"},
        {"a\u2028= b", "a\u2028\\= b"},
        // Unicode white space before the marker is skipped too.
        {"\u00a0- x", "\u00a0\\- x"},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_typst(c.in), c.out) << c.in;
}

TEST(EscapeTypstString, EscapesWhatEndsOrBreaksAString) {
    const Case cases[] = {
        {"Fo\"o", "Fo\\\"o"},
        {"a\\b", "a\\\\b"},
        {"#[x]", "#[x]"},  // markup characters mean nothing inside a string
        {"l1\nl2\r\t", "l1\\nl2\\r\\t"},
        {"a\x01" "b\x7f", "a\\u{1}b\\u{7f}"},
        {"Libre Baskerville", "Libre Baskerville"},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_typst_string(c.in), c.out) << c.in;
}

TEST(MarkupNumber, ShortestRoundTripWithoutExponent) {
    struct N {
        double v;
        const char* out;
    };
    // 11 * 1.4 is computed in doubles, so its shortest text that reads back to the same value is
    // 15.399999999999999, not 15.4. Negative zero loses its sign, and NaN and infinity become "0"
    // so that the markup still holds a number.
    const N cases[] = {
        {6.0, "6"},           {6.125, "6.125"},     {0.0000001, "0.0000001"},
        {11 * 1.4, "15.399999999999999"},           {11 * 1.4 - 11, "4.399999999999999"},
        {0.1 + 0.2, "0.30000000000000004"},         {-0.25, "-0.25"},
        {-0.0, "0"},          {1e21, "1000000000000000000000"},
        {std::nan(""), "0"},  {INFINITY, "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(markup_number(c.v), c.out) << c.out;
    EXPECT_EQ(markup_fixed4(-0.002), "-0.0020");
    EXPECT_EQ(markup_fixed4(0.01), "0.0100");
    // Cutting off the decimals would give 114 here. Below, 2.5 must become 3, which rounding
    // halves to even would turn into 2.
    EXPECT_EQ(markup_rounded(100 * 1.15), "115");  // 114.99999999999999
    EXPECT_EQ(markup_rounded(47.25), "47");
    EXPECT_EQ(markup_rounded(40.25), "40");
    EXPECT_EQ(markup_rounded(2.5), "3");
}

TEST(MarkupValidators, LengthsAlignmentsAndColours) {
    for (const char* ok : {"14pt", "4.5mm", "1.2em", "50%", "2in", "0.5cm", "100%"})
        EXPECT_TRUE(is_markup_length(ok)) << ok;
    // The whole string must match: digits, an optional fraction with digits on both sides of the
    // dot, then a known lower-case unit. A valid start is not enough, since in "14pt)" the rest
    // would close the call it is written into.
    for (const char* bad : {"", "pt", "14", "14 pt", "-3pt", "1.pt", ".5pt", "14px", "auto", "1e3pt", "14pt)",
                            "12pt]#import \"@preview/x:1.0.0\"", "1fr", "14PT"})
        EXPECT_FALSE(is_markup_length(bad)) << bad;
    // The second argument is the fallback, returned unless the first matches an allowed word
    // exactly, case included.
    EXPECT_EQ(markup_alignment("center", "left"), "center");
    EXPECT_EQ(markup_alignment("right", "left"), "right");
    EXPECT_EQ(markup_alignment("Center", "left"), "left");
    EXPECT_EQ(markup_alignment("left + horizon", "center"), "center");
    EXPECT_TRUE(is_markup_color("#a0B1c2"));
    // "a0b1c2f" has the right seven characters but no "#", so a check of the length alone would
    // let it through.
    for (const char* bad : {"#a0b1c", "a0b1c2f", "#a0b1cg", "#a0b1c2\")", "red"}) EXPECT_FALSE(is_markup_color(bad));
}

TextRun run(const char* text) {
    TextRun r;
    r.text = text;
    return r;
}

// A hard break's run already holds markup, a space, a backslash and a line feed. Escaping it like
// other text would double the backslash and print it instead of breaking the line.
TEST(RenderRuns, MarksNestFromBoldOutwardAndHardBreaksStayAsTheyAre) {
    TextRun a = run("A"), b = run("B");
    a.bold = true;
    b.italic = true;
    // The space run, then the break sequence itself.
    EXPECT_EQ(render_runs({a, run(" "), manuscript::line_break_run(), b}), "#strong[A]  \\\n#emph[B]");

    TextRun hi = run("Hi");
    hi.bold = hi.italic = true;
    EXPECT_EQ(render_runs({hi}), "#emph[#strong[Hi]]");

    TextRun all = run("x_");
    all.bold = all.italic = all.underline = all.strike = all.superscript = all.subscript = true;
    EXPECT_EQ(render_runs({all}), "#sub[#super[#strike[#underline[#emph[#strong[x\\_]]]]]]");
    EXPECT_EQ(render_runs({}), "");
}

TEST(RenderRuns, FontArgumentsAreCheckedAndOutermost) {
    struct F {
        std::optional<std::string> family, size;
        const char* out;
    };
    // The first family of a list is used, without its outer quotes, and then escaped as a string,
    // so the quote inside Fo"o survives as \". If neither font nor size is usable, no #text
    // wrapper is written at all.
    const F cases[] = {
        {"'Garamond', serif", "14pt", "#text(font: \"Garamond\", size: 14pt)[#strong[t]]"},
        {"\"Libre Baskerville\"", std::nullopt, "#text(font: \"Libre Baskerville\")[#strong[t]]"},
        {" ' \" ", std::nullopt, "#strong[t]"},               // only quotes and spaces: no font
        {" ' \" ", "", "#strong[t]"},
        {std::nullopt, "1.2em", "#text(size: 1.2em)[#strong[t]]"},
        {"Fo\"o", std::nullopt, "#text(font: \"Fo\\\"o\")[#strong[t]]"},
        // A size that is no length is dropped rather than written as code.
        {std::nullopt, "12pt]#import \"@preview/x:1.0.0\"", "#strong[t]"},
        {"Arial", "big", "#text(font: \"Arial\")[#strong[t]]"},
    };
    for (const auto& c : cases) {
        TextRun r = run("t");
        r.bold = true;
        r.font_family = c.family;
        r.font_size = c.size;
        EXPECT_EQ(render_runs({r}), c.out) << c.out;
    }
}

// The brackets show where runs begin and end. An empty run would appear as "[]", so an expected ""
// also proves that a split leaves none behind.
std::string joined(const std::vector<TextRun>& runs) {
    std::string s;
    for (const auto& r : runs) s += "[" + r.text + "]";
    return s;
}

TEST(SplitRunsAt, CutsByCharactersAndKeepsFormatting) {
    TextRun hello = run("Hello"), world = run(" world");
    hello.italic = true;
    hello.font_size = "14pt";
    struct S {
        std::uint64_t n;
        const char* head;
        const char* tail;
    };
    // The two runs hold 11 characters. 5 falls between them and cuts neither, 7 cuts the second
    // after " w", and 20 puts everything in the head.
    const S cases[] = {
        {0, "", "[Hello][ world]"},
        {1, "[H]", "[ello][ world]"},
        {5, "[Hello]", "[ world]"},
        {7, "[Hello][ w]", "[orld]"},
        {20, "[Hello][ world]", ""},
    };
    for (const auto& c : cases) {
        auto [head, tail] = split_runs_at({hello, world}, c.n);
        EXPECT_EQ(joined(head), c.head) << c.n;
        EXPECT_EQ(joined(tail), c.tail) << c.n;
    }
    auto [head, tail] = split_runs_at({hello, world}, 1);
    ASSERT_EQ(head.size(), 1u);
    EXPECT_TRUE(head[0].italic && tail[0].italic);
    EXPECT_EQ(head[0].font_size, "14pt");
    EXPECT_EQ(tail[0].font_size, "14pt");
    EXPECT_FALSE(tail[1].italic);

    // Characters, not bytes.
    auto [h2, t2] = split_runs_at({run("\u00c4rger \U0001F600!")}, 7);
    // The head is 7 characters but 11 bytes in UTF-8. A cut after 7 bytes would leave the emoji in
    // the tail.
    EXPECT_EQ(joined(h2), "[\u00c4rger \U0001F600]");
    EXPECT_EQ(joined(t2), "[!]");
}

TEST(ParagraphAnchor, LabelAndOptionalTracking) {
    // Absent and zero tracking give the same output, with no #text wrapper.
    EXPECT_EQ(paragraph_anchor_markup(3, "x", std::nullopt), "#metadata(none) <qwl-par-3>x");
    EXPECT_EQ(paragraph_anchor_markup(3, "x", 0.0), "#metadata(none) <qwl-par-3>x");
    EXPECT_EQ(paragraph_anchor_markup(12, "Text", -0.002),
              "#text(tracking: -0.0020em)[#metadata(none) <qwl-par-12>Text]");
    EXPECT_EQ(paragraph_anchor_markup(0, "", 0.015), "#text(tracking: 0.0150em)[#metadata(none) <qwl-par-0>]");
}

}  // namespace
}  // namespace qwl::format
