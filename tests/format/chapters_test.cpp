// The chapters of the typesetting source as text: openings, bodies with
// anchors, drop caps and lead-ins, scene-break bands and chapter numbers.
#include <gtest/gtest.h>

#include "format/markup/chapters.h"
#include "format/markup/markup_text.h"
#include "format/markup/typeset_source.h"

namespace qwl::format {
namespace {

using manuscript::DocBlock;
using manuscript::TextAlign;

// A 6 by 9 page with 12 pt text at 1.5 spacing, from which many expected numbers follow. The line
// box reaches 9 pt up and 3 pt down, 12 pt together, and a leading of 6 pt fills it up to the 18
// pt pitch. The tests change a copy of this profile, so a new value here shifts expected texts
// throughout.
db::FormatProfile base_profile() {
    db::FormatProfile p;
    p.id = 1;
    p.trim_width_in = 6;
    p.trim_height_in = 9;
    p.margin_top_in = p.margin_bottom_in = 0.75;
    p.margin_outside_in = 0.625;
    p.margin_inside_in = 0.875;
    p.font_body = "Liberation Serif";
    p.font_size_pt = 12;
    p.line_spacing = 1.5;
    // Each settings category starts as an empty JSON object, so a test that sets only one of them
    // sees the defaults of the rest.
    for (auto* s : {&p.chapter_headings_json, &p.paragraph_json, &p.headings_json, &p.breaks_json,
                    &p.print_layout_json, &p.typography_json, &p.header_footer_json, &p.trim_json})
        *s = "{}";
    return p;
}

// A paragraph of a single run without marks; tests that need italics build their runs by hand.
DocBlock para(std::string text, TextAlign align = TextAlign::Left) {
    TextRun r;
    r.text = std::move(text);
    return DocBlock::paragraph({r}, align);
}

TypesetChapter chapter(std::int64_t id, std::string title, std::vector<DocBlock> blocks = {}) {
    TypesetChapter c;
    c.id = id;
    c.title = std::move(title);
    c.blocks = std::move(blocks);
    return c;
}

// The first line opens a content block that closes after the body. This is why the expected bodies
// below end in an extra "]\n".
const char* kBodyRules =
    "#[\n#set text(font: \"Liberation Serif\", size: 12pt, top-edge: 9pt, bottom-edge: -3pt, hyphenate: true)\n"
    "#set par(leading: 6pt, first-line-indent: 1.5em, justify: true, spacing: 6pt)\n";

class TypesetChapters : public ::testing::Test {
protected:
    // The database is opened without creating a table, so a lookup of a break image has nothing to
    // find.
    sql::Database db = std::move(sql::Database::open(":memory:")).take();
    db::FormatProfile profile = base_profile();

    // Uses the fixture's profile as it stands at the call, so a test can change its settings
    // between two builds. `widow_tracking` stays empty unless a test passes paragraph numbers with
    // their tracking.
    TypesetSource build(std::vector<TypesetChapter> chapters, WidowTracking tracking = {}) {
        TypesetInputs in;
        in.profile = profile;
        in.chapters = std::move(chapters);
        in.widow_tracking = std::move(tracking);
        in.db = &db;
        return build_typst_document(in);
    }
    // The main text from the first chapter label on.
    std::string chapters_text(std::vector<TypesetChapter> chapters, WidowTracking tracking = {}) {
        const std::string t = build(std::move(chapters), std::move(tracking)).text;
        const std::size_t at = t.find("#[#metadata(none) <qwl-ch-");
        // Cuts off the page setup and definitions ahead of the first chapter, so changes there do
        // not disturb the expected texts. A source without a chapter label gives an empty string.
        return at == std::string::npos ? std::string() : t.substr(at);
    }
    // The text of a one-chapter body, after its body-text rules.
    std::string body_of(std::vector<DocBlock> blocks) {
        const std::string t = chapters_text({chapter(1, "One", std::move(blocks))});
        // Skips the heading as well, up to and including the body rules. If the rules are not
        // found, the whole text is returned so that the failing comparison shows it.
        const std::size_t at = t.find(kBodyRules);
        EXPECT_NE(at, std::string::npos) << t;
        return at == std::string::npos ? t : t.substr(at + std::strlen(kBodyRules));
    }
};

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

TEST(ChapterNumbers, WordsRomanAndFormats) {
    struct N {
        std::uint64_t n;
        const char* format;
        const char* text;
    };
    // Format names are matched exactly: "Roman" and "words" are unknown and give "Chapter 7".
    // Number words reach up to 59, so 60 is written in digits, with or without "Chapter", and so
    // is 0. Roman 0 is empty.
    const N cases[] = {
        {7, "numeric", "7"},          {7, "chapter_numeric", "Chapter 7"}, {7, "word", "Seven"},
        {7, "chapter_word", "Chapter Seven"}, {7, "roman", "VII"},   {7, "chapter_roman", "Chapter VII"},
        {7, "Roman", "Chapter 7"},    {7, "words", "Chapter 7"},     {20, "word", "Twenty"},
        {21, "word", "Twenty-One"},   {30, "word", "Thirty"},        {45, "word", "Forty-Five"},
        {59, "word", "Fifty-Nine"},   {60, "word", "60"},            {60, "chapter_word", "Chapter 60"},
        {0, "word", "0"},             {0, "numeric", "0"},           {0, "roman", ""},
        {11, "word", "Eleven"},       {1994, "roman", "MCMXCIV"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_chapter_number(c.n, c.format), c.text) << c.n << " " << c.format;
    // The subtractive pairs are covered from 4 to 400. Past 3999 there is no larger sign, so 4000
    // simply repeats the M.
    const std::pair<std::uint64_t, const char*> romans[] = {{4, "IV"},  {9, "IX"},  {14, "XIV"}, {40, "XL"},
                                                            {90, "XC"}, {400, "CD"}, {3999, "MMMCMXCIX"},
                                                            {4000, "MMMM"}};
    for (const auto& [n, r] : romans) EXPECT_EQ(to_roman(n), r) << n;
}

TEST(SmallCaps, LowerCaseLettersBecomeSmallCapitals) {
    // Capitals stay at full size, and each run of lower-case letters is upper-cased inside a
    // 0.74em text call. "traße" grows by a letter, because ß becomes SS. Spaces and digits stay
    // outside the calls, and in "a#b" the # is escaped and splits the letters into two calls.
    EXPECT_EQ(small_caps_markup("Straße"), "S#text(size: 0.74em)[TRASSE]");
    EXPECT_EQ(small_caps_markup("Tall tales"), "T#text(size: 0.74em)[ALL] #text(size: 0.74em)[TALES]");
    EXPECT_EQ(small_caps_markup("ABC 12"), "ABC 12");
    EXPECT_EQ(small_caps_markup("a#b"), "#text(size: 0.74em)[A]\\##text(size: 0.74em)[B]");
    EXPECT_EQ(small_caps_markup("ǆ"), "#text(size: 0.74em)[Ǆ]");  // full mapping of a digraph
    EXPECT_EQ(small_caps_markup(""), "");
}

// A heading with nothing stored prints what the Chapter Headings editor
// shows for it: the title at 18 pt, regular; the subtitle at 12 pt, italic;
// both in the body font.
TEST_F(TypesetChapters, HeadingBlockWithAllKeysMissing) {
    const std::string t = chapters_text({chapter(4, "One")});
    EXPECT_EQ(t, std::string("#[#metadata(none) <qwl-ch-4>]\n#heading(level: 1, outlined: true)[One]\n"
                             "#qwl-snap-open[\n#v(72pt)\n#align(center)[\n  #{\n    set text(size: 18pt)\n"
                             "    set text(font: \"Liberation Serif\")\n"
                             "    [One]\n  }\n]\n#v(36pt)\n]\n") +
                     kBodyRules + "]\n");
    TypesetChapter sub = chapter(5, "Two");
    sub.subtitle = "Under";
    // Numbers are written with all the digits of a double, so 9.6 appears as 9.600000000000001.
    // Reordering the multiplication behind it can change the last digit and break this text.
    EXPECT_TRUE(contains(chapters_text({sub}), "#v(9.600000000000001pt)\n#align(center)[\n  #{\n    set text(size: 12pt)\n    set text(font: \"Liberation Serif\")\n"
                                                "    set text(style: \"italic\")\n    [Under]\n"));
    // The number, once switched on, in capitals at 14 pt.
    profile.chapter_headings_json = R"({"number_enabled":true})";
    EXPECT_TRUE(contains(chapters_text({sub}), "#align(center)[\n  #{\n    set text(size: 14pt)\n    set text(font: \"Liberation Serif\")\n    upper[1]\n"));
}

TEST_F(TypesetChapters, PageBreaksBeforeLaterChaptersOnly) {
    struct B {
        const char* settings;
        const char* brk;
    };
    // "recto" asks for an odd page and "verso" for an even one. A capitalised name, a number or a
    // missing key gives the plain page break.
    const B cases[] = {{R"({"start_on":"recto"})", "#pagebreak(to: \"odd\")\n\n"},
                       {R"({"start_on":"verso"})", "#pagebreak(to: \"even\")\n\n"},
                       {R"({"start_on":"Recto"})", "#pagebreak()\n\n"},
                       {R"({"start_on":1})", "#pagebreak()\n\n"},
                       {"{}", "#pagebreak()\n\n"}};
    for (const auto& c : cases) {
        profile.chapter_headings_json = c.settings;
        auto src = build({chapter(1, "A"), chapter(2, "B")});
        // The labels are listed in chapter order, the same names the page lookup of the compiled
        // book uses.
        EXPECT_EQ(src.section_labels, (std::vector<std::string>{"qwl-ch-1", "qwl-ch-2"}));
        const std::string t = chapters_text({chapter(1, "A"), chapter(2, "B")});
        EXPECT_TRUE(contains(t, std::string("]\n") + c.brk + "#[#metadata(none) <qwl-ch-2>]\n")) << c.settings << t;
        // Both searches run from the front, so a different break standing ahead of the expected
        // one would make the positions differ.
        EXPECT_EQ(t.find("#pagebreak"), t.find(c.brk)) << "one break only: " << c.settings;
        // A lone chapter writes no break, since the break belongs to the chapters after the first.
        EXPECT_FALSE(contains(build({chapter(1, "A")}).text, "#pagebreak")) << c.settings;
    }
}

TEST_F(TypesetChapters, NumbersSinkRulesAndSubtitle) {
    // Some values are hostile to the markup on purpose. The quote in `number_font` must be escaped
    // inside its string, and the unknown `title_align` of "}[" must fall back to centre instead of
    // being copied into the source.
    profile.chapter_headings_json =
        R"({"number_enabled":true,"number_format":"chapter_word","sink_em":0,"rule_above":true,"rule_below":true,
            "rule_thickness_pt":0.75,"number_style":"smallcaps","number_size_pt":10,"number_font":"Fo\"o",
            "number_tracking_em":0.1,"number_align":"left","title_style":"bold","title_align":"}[","subtitle_style":"italic"})";
    // Chapter 2 is excluded from numbering, so chapter 3 takes the number Two. The title of
    // chapter 1 holds # and brackets, which have to be escaped both in the outline heading and in
    // the visible title.
    TypesetChapter a = chapter(1, "Up #1 [x]"), b = chapter(2, "Interlude"), c = chapter(3, "Down");
    a.subtitle = "in [brief]";
    b.exclude_from_numbering = true;
    const std::string t = chapters_text({a, b, c});
    EXPECT_TRUE(contains(t, "#heading(level: 1, outlined: true)[Up \\#1 \\[x\\]]\n#qwl-snap-open[\n"
                            "#line(length: 100%, stroke: 0.75pt)\n#v(6pt)\n#align(left)[\n  #{\n"
                            "    set text(size: 10pt)\n    set text(font: \"Fo\\\"o\")\n"
                            "    set text(tracking: 0.1em)\n    qwl-smallcaps[Chapter One]\n  }\n]\n#v(18pt)\n"
                            "#align(center)[\n  #{\n    set text(size: 18pt)\n    set text(font: \"Liberation Serif\")\n    set text(weight: \"bold\")\n"
                            "    [Up \\#1 \\[x\\]]\n  }\n]\n#v(9.600000000000001pt)\n#align(center)[\n  #{\n"
                            "    set text(size: 12pt)\n    set text(font: \"Liberation Serif\")\n    set text(style: \"italic\")\n    [in \\[brief\\]]\n  }\n]\n"
                            "#v(6pt)\n#line(length: 100%, stroke: 0.75pt)\n#v(36pt)\n]\n"))
        << t;
    // The excluded chapter shows no number and leaves no gap.
    EXPECT_TRUE(contains(t, "qwl-smallcaps[Chapter Two]"));
    EXPECT_FALSE(contains(t, "Chapter Three"));
    // A sink of 0 leaves the spacing call out altogether instead of writing one of zero height.
    EXPECT_FALSE(contains(t, "#v(0pt)"));

    // An excluded chapter's title as its number when the title is hidden.
    profile.chapter_headings_json = R"({"number_enabled":true,"title_enabled":false,"number_style":"regular"})";
    // This flag stays set for the checks below. It matters only while titles are hidden: once they
    // are shown again, the chapter must print its title a single time, without the 18 pt space
    // that follows a number.
    b.use_title_as_number = true;
    const std::string u = chapters_text({a, b, c});
    EXPECT_TRUE(contains(u, "    [1]\n  }\n]\n#v(18pt)\n#v(9.600000000000001pt)\n")) << u;
    EXPECT_TRUE(contains(u, "    [Interlude]\n  }\n]\n#v(18pt)\n#v(36pt)\n")) << u;
    EXPECT_TRUE(contains(u, "    [2]\n")) << u;
    // With the title shown, the excluded chapter shows only its title.
    profile.chapter_headings_json = R"({"number_enabled":true})";
    const std::string v = chapters_text({a, b, c});
    EXPECT_TRUE(contains(v, "<qwl-ch-2>]\n#heading(level: 1, outlined: true)[Interlude]\n#qwl-snap-open[\n#v(72pt)\n"
                            "#align(center)[\n  #{\n    set text(size: 18pt)\n    set text(font: \"Liberation Serif\")\n    [Interlude]\n  }\n]\n#v(36pt)\n]\n"))
        << v;
    // "none" writes neither the number nor its space.
    profile.chapter_headings_json = R"({"number_enabled":true,"number_format":"none","sink_em":-2})";
    // A negative sink counts like 0: the opening block starts directly with the title, with no
    // spacing call ahead of it.
    const std::string w = chapters_text({a});
    EXPECT_FALSE(contains(w, "#v(18pt)"));
    EXPECT_FALSE(contains(w, "    [1]"));
    EXPECT_TRUE(contains(w, "#qwl-snap-open[\n#align(center)[")) << w;
}

TEST_F(TypesetChapters, AnchorsCountThroughTheBookAndTakeTracking) {
    auto three = [](std::int64_t id) { return chapter(id, "C", {para("a"), para("b"), para("c")}); };
    // The tracking is keyed by paragraph number over the whole book. Chapter 1 uses 0 to 2, so
    // number 4 is the second paragraph of chapter 2. It is wrapped in a text call with four
    // decimals, -0.0020em, while a tracking of 0 for number 5 writes no wrapper.
    auto src = build({three(1), three(2)}, {{4, -0.002}, {5, 0}});
    EXPECT_EQ(src.paragraph_count, 6u);
    for (int n = 0; n < 6; ++n) EXPECT_TRUE(contains(src.text, "<qwl-par-" + std::to_string(n) + ">")) << n;
    // Six paragraphs are numbered 0 to 5, so the count itself must never appear as an anchor.
    EXPECT_FALSE(contains(src.text, "<qwl-par-6>"));
    EXPECT_TRUE(contains(src.text, "#par(first-line-indent: 0em)[#metadata(none) <qwl-par-0>a]\n\n"
                                   "#metadata(none) <qwl-par-1>b\n\n#metadata(none) <qwl-par-2>c\n\n]\n"));
    EXPECT_TRUE(contains(src.text, "#par(first-line-indent: 0em)[#metadata(none) <qwl-par-3>a]\n\n"
                                   "#text(tracking: -0.0020em)[#metadata(none) <qwl-par-4>b]\n\n"
                                   "#metadata(none) <qwl-par-5>c\n\n"));
}

TEST_F(TypesetChapters, BlankCentredAndRightParagraphs) {
    // The first paragraph holds only a space and a no-break space and leaves no trace. Centred and
    // right-aligned paragraphs carry no anchor and do not use up a number, so "next" is paragraph
    // 0. It is also no longer the opening paragraph, as the centred one came before it. Justified
    // text is written like left-aligned text.
    EXPECT_EQ(body_of({para(" \u00a0"), para("Centred [1]", TextAlign::Center), para("next"),
                       para("R", TextAlign::Right), para("J", TextAlign::Justify)}),
              "#align(center)[#par(first-line-indent: 0em, justify: false)[Centred \\[1\\]]]\n\n"
              "#metadata(none) <qwl-par-0>next\n\n"
              "#align(right)[#par(first-line-indent: 0em, justify: false)[R]]\n\n"
              "#metadata(none) <qwl-par-1>J\n\n]\n");
}

TEST_F(TypesetChapters, OpeningParagraphInTheFourQuoteModes) {
    struct Q {
        const char* mode;
        const char* written;
    };
    // The modes decide what becomes of the opening quotation mark: left out, set alone as the drop
    // cap, or set together with the R. An unknown mode acts like "letter_only". With
    // "disable_on_dialogue" a paragraph that opens with a quotation gets no drop cap.
    const Q cases[] = {
        {"letter_only", "#dropcap(height: 2, gap: 4pt)[R][un,\u201d she said.]\n\n"},
        {"nonsense", "#dropcap(height: 2, gap: 4pt)[R][un,\u201d she said.]\n\n"},
        {"first_char", "#dropcap(height: 2, gap: 4pt)[\u201c][Run,\u201d she said.]\n\n"},
        {"both_together", "#dropcap(height: 2, gap: 4pt)[\u201cR][un,\u201d she said.]\n\n"},
        {"disable_on_dialogue", "#par(first-line-indent: 0em)[\u201cRun,\u201d she said.]\n\n"},
    };
    for (const auto& c : cases) {
        profile.paragraph_json = std::string(R"({"drop_cap_enabled":true,"drop_cap_quote_mode":")") + c.mode + "\"}";
        // The blank first paragraph is skipped, so the quotation counts as the opening. That
        // opening carries no anchor in any of the modes, which leaves number 0 to "Then."
        EXPECT_EQ(body_of({para(""), para("\u201cRun,\u201d she said."), para("Then.")}),
                  std::string(c.written) + "#metadata(none) <qwl-par-0>Then.\n\n]\n")
            << c.mode;
    }
    // A digit is a letter of its own; a quotation without a letter is set plainly.
    profile.paragraph_json = R"({"drop_cap_enabled":true,"drop_cap_lines":3,"drop_cap_font":"Deco\"","drop_cap_color":"#8b0000"})";
    EXPECT_EQ(body_of({para("1984 was")}),
              "#dropcap(height: 3, gap: 4pt, font: \"Deco\\\"\", fill: rgb(\"#8b0000\"))[1][984 was]\n\n]\n");
    EXPECT_EQ(body_of({para("\u201c\u2026\u201d")}), "#par(first-line-indent: 0em)[\u201c\u2026\u201d]\n\n]\n");
    // Colours that are black, empty or no colour write no fill.
    for (const char* colour : {"#000000", "", "red)[x]"}) {
        profile.paragraph_json = std::string(R"({"drop_cap_enabled":true,"drop_cap_color":")") + colour + "\"}";
        // The call must hold only height and gap, with the colour text nowhere in it: "red)[x]"
        // would otherwise close the call early and spill into the page.
        EXPECT_EQ(body_of({para("Ab")}), "#dropcap(height: 2, gap: 4pt)[A][b]\n\n]\n") << colour;
    }
}

TEST_F(TypesetChapters, LeadInsOfSmallCapitals) {
    struct L {
        const char* settings;
        const char* written;
    };
    // A count of -1 and one beyond the paragraph's end, 9, both cover all the words, and 0
    // switches the lead-in off. With 0 lines the drop cap is off but the lead-in remains. When
    // both are on, the drop cap takes the T and the lead-in starts with the rest of the word,
    // "ALL".
    const L cases[] = {
        {R"({"small_caps_enabled":true,"small_caps_words":2})",
         "#par(first-line-indent: 0em)[T#text(size: 0.74em)[ALL] #text(size: 0.74em)[TALES] grow.]\n\n"},
        {R"({"small_caps_enabled":true,"small_caps_words":-1})",
         "#par(first-line-indent: 0em)[T#text(size: 0.74em)[ALL] #text(size: 0.74em)[TALES] "
         "#text(size: 0.74em)[GROW].]\n\n"},
        {R"({"small_caps_enabled":true,"small_caps_words":9})",
         "#par(first-line-indent: 0em)[T#text(size: 0.74em)[ALL] #text(size: 0.74em)[TALES] "
         "#text(size: 0.74em)[GROW].]\n\n"},
        {R"({"small_caps_enabled":true,"small_caps_words":0})", "#par(first-line-indent: 0em)[Tall tales grow.]\n\n"},
        {R"({"small_caps_enabled":true,"drop_cap_enabled":true,"drop_cap_lines":0,"small_caps_words":1})",
         "#par(first-line-indent: 0em)[T#text(size: 0.74em)[ALL] tales grow.]\n\n"},
        {R"({"small_caps_enabled":true,"drop_cap_enabled":true,"small_caps_words":1})",
         "#dropcap(height: 2, gap: 4pt)[T][#text(size: 0.74em)[ALL] tales grow.]\n\n"},
    };
    for (const auto& c : cases) {
        profile.paragraph_json = c.settings;
        EXPECT_EQ(body_of({para("Tall tales grow.")}), std::string(c.written) + "]\n") << c.settings;
    }
    // The rest after the lead-in keeps its marks.
    profile.paragraph_json = R"({"small_caps_enabled":true,"small_caps_words":1})";
    // Two runs, so the lead-in ends inside the first and the italic of the second has to survive.
    // The space after "Tall" must not be lost at the join.
    TextRun a, b;
    a.text = "Tall ";
    b.text = "tales";
    b.italic = true;
    EXPECT_EQ(body_of({DocBlock::paragraph({a, b}, TextAlign::Left)}),
              "#par(first-line-indent: 0em)[T#text(size: 0.74em)[ALL] #emph[tales]]\n\n]\n");
}

TEST_F(TypesetChapters, DrawingInAndScenesOpeningParagraphs) {
    // Without the word limit, every paragraph up to the scene break.
    profile.paragraph_json = R"({"drop_cap_enabled":true,"drop_cap_continue":true})";
    // The band written for a scene break with no settings: a pad of 2.4 em at 12 pt, about 28.8
    // pt, shared evenly above and below.
    const std::string band =
        "#qwl-snap-band(sticky: true, pad: 28.799999999999997pt, top-weight: 0.5)[\n"
        "  #set par(first-line-indent: 0em, justify: false)\n  #align(center)[\\* \\* \\*]\n]\n\n";
    // The drawn-in paragraphs go into the drop cap's second argument, separated by blank lines,
    // and the empty one vanishes. None of them has an anchor, so the paragraph after the break is
    // number 0.
    EXPECT_EQ(body_of({para("A b c."), para("D e."), para(""), para("F g."), DocBlock::scene_break(), para("H.")}),
              "#dropcap(height: 2, gap: 4pt)[A][ b c.\n\nD e.\n\nF g.]\n\n" + band +
                  "#par(first-line-indent: 0em)[#metadata(none) <qwl-par-0>H.]\n\n]\n");
    // With it, until 12 words per line of the drop cap, in a scope without indent.
    profile.paragraph_json =
        R"({"drop_cap_enabled":true,"drop_cap_continue":true,"drop_cap_ignore_indent":true,"drop_cap_lines":1})";
    // With one line the limit is 12 words. The paragraph "x y" is still drawn in, as a whole, and
    // "z" falls outside as paragraph 0 with its usual indent. The extra block keeps the zero
    // indent from reaching it.
    EXPECT_EQ(body_of({para("A 2 3 4 5 6 7 8 9 10 11 12 13"), para("x y"), para("z")}),
              "#[\n#set par(first-line-indent: 0em)\n#dropcap(height: 1, gap: 4pt)[A][ 2 3 4 5 6 7 8 9 10 11 12 13\n\nx y]"
              "\n\n]\n\n#metadata(none) <qwl-par-0>z\n\n]\n");
    // apply_when: the first paragraph after a break opens only with "breaks" or "both".
    for (const char* when : {"chapter", "breaks", "both"}) {
        profile.paragraph_json = std::string(R"({"drop_cap_enabled":true,"apply_when":")") + when + "\"}";
        // With "chapter" the paragraph after the break is only freed from its indent and keeps an
        // anchor. Opened with a drop cap, it has none.
        const std::string after = std::string(when) == "chapter"
                                      ? "#par(first-line-indent: 0em)[#metadata(none) <qwl-par-0>Ba]\n\n"
                                      : "#dropcap(height: 2, gap: 4pt)[B][a]\n\n";
        EXPECT_EQ(body_of({para("Ab"), DocBlock::scene_break(), para("Ba")}),
                  "#dropcap(height: 2, gap: 4pt)[A][b]\n\n" + band + after + "]\n")
            << when;
    }
}

TEST_F(TypesetChapters, SceneBreakBands) {
    struct S {
        const char* settings;
        const char* band;
    };
    // The pad is the sum of both spaces times 12 pt, and the weight is the share above: 2 and 1
    // give 36 pt and 2/3. With both at 0 that share would be a division by zero, so the weight is
    // 0.5. "none" and an empty custom text still write the band, as the space remains when nothing
    // is printed in it.
    const S cases[] = {
        {R"({"space_above_em":2,"space_below_em":1,"keep_with_content":false,"style":"asterism"})",
         "#qwl-snap-band(sticky: false, pad: 36pt, top-weight: 0.6666666666666666)[\n"
         "  #set par(first-line-indent: 0em, justify: false)\n  #align(center)[\u2042]\n]\n\n"},
        {R"({"space_above_em":0,"space_below_em":0,"style":"rule"})",
         "#qwl-snap-band(sticky: true, pad: 0pt, top-weight: 0.5)[\n"
         "  #set par(first-line-indent: 0em, justify: false)\n  #align(center)[#line(length: 25%, stroke: 0.6pt)]\n]\n\n"},
        {R"({"style":"custom","custom_text":"§ #"})",
         "#qwl-snap-band(sticky: true, pad: 28.799999999999997pt, top-weight: 0.5)[\n"
         "  #set par(first-line-indent: 0em, justify: false)\n  #align(center)[§ \\#]\n]\n\n"},
        {R"({"style":"none"})",
         "#qwl-snap-band(sticky: true, pad: 28.799999999999997pt, top-weight: 0.5)[\n"
         "  #set par(first-line-indent: 0em, justify: false)\n]\n\n"},
        {R"({"style":"custom","custom_text":""})",
         "#qwl-snap-band(sticky: true, pad: 28.799999999999997pt, top-weight: 0.5)[\n"
         "  #set par(first-line-indent: 0em, justify: false)\n]\n\n"},
    };
    for (const auto& c : cases) {
        profile.breaks_json = c.settings;
        EXPECT_EQ(body_of({DocBlock::scene_break()}), std::string(c.band) + "]\n") << c.settings;
    }
    // Unknown styles, a capitalised one, a missing custom text and an image
    // that cannot be read all give the dinkus.
    for (const char* s : {R"({"style":"Rule"})", R"({"style":"stars"})", R"({"style":"custom"})",
                          R"({"style":"image","image_id":5,"image_width_pct":250})", R"({"style":"image"})"}) {
        profile.breaks_json = s;
        // Two breaks in a row must give two bands, and a break as the first block must work
        // without a paragraph before it.
        const std::string t = body_of({DocBlock::scene_break(), DocBlock::scene_break(), para("x")});
        EXPECT_EQ(t.find("#qwl-snap-band"), 0u) << s;
        const std::string first = "  #align(center)[\\* \\* \\*]\n]\n\n#qwl-snap-band";
        EXPECT_TRUE(contains(t, first)) << s << t;
        // The paragraph after the breaks is set as an opening, without indent, even though no
        // chapter text came before.
        EXPECT_TRUE(contains(t, "#par(first-line-indent: 0em)[#metadata(none) <qwl-par-0>x]")) << s;
    }
}

}  // namespace
}  // namespace qwl::format
