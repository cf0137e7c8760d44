// The bounds of one typesetting command: profile values judged on write and
// clamped when typesetting, the paragraph length the engine is given, the
// command's deadline and the engine's memory cap, and the plain texts the
// writer sees for each. The refusals through the commands are in
// tests/commands/format_limits.jsonl.
#include <signal.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "db/chapters.h"
#include "db/format_profiles.h"
#include "db/project_fixture.h"
#include "format/book_compile.h"
#include "format/engine/compile.h"
#include "format/markup/profile_limits.h"
#include "format/engine/typeset_limits.h"
#include "format/markup/typeset_source.h"
#include "support/format_engine.h"
#include "support/test_app.h"
#include "yjs/fixture.h"

namespace qwl::format {
namespace {

using manuscript::DocBlock;
using qwl::testing::TempDir;

// ---- values judged on write ---------------------------------------------------------------

struct CheckCase {
    // Label given to SCOPED_TRACE, so a failing case can be told from the others that run through
    // the same two assertions.
    const char* why;
    // Edits a fresh default profile in place, so a case states only what differs from the
    // defaults.
    std::function<void(db::FormatProfile&)> change;
    // Compared for equality with the whole message, so wording, units and number format are all
    // pinned.
    const char* error;  // nullptr: accepted
};

TEST(ProfileLimits, ValuesOutOfRangeAreRefusedWithTheirSetting) {
    // The margin cases count on the default 6 by 9 in page with side margins of 0.625 and 0.875
    // in. Margins of 5 and 4 in leave nothing of 9 in and are refused, while 4.25 twice leaves
    // exactly 0.5 in and passes, so the bound is inclusive. Insets are measured against the text
    // width: 6 - 0.625 - 0.875 = 4.5 in, which 2.5 twice exceeds.
    const std::vector<CheckCase> cases = {
        {"the defaults", [](db::FormatProfile&) {}, nullptr},
        {"a huge font size", [](auto& p) { p.font_size_pt = 1e9; },
         "Font size must be from 4 to 72 pt, not 1e+09 pt."},
        {"the smallest and largest type", [](auto& p) { p.font_size_pt = 72; }, nullptr},
        {"type below the range", [](auto& p) { p.font_size_pt = 3.5; }, "Font size must be from 4 to 72 pt, not 3.5 pt."},
        {"a zero line spacing (the engine divided by it)", [](auto& p) { p.line_spacing = 0; },
         "Line spacing must be from 0.8 to 4 times the font size, not 0."},
        {"a line spacing that is no number", [](auto& p) { p.line_spacing = std::nan(""); },
         "Line spacing must be a number from 0.8 to 4."},
        {"a page 100 in wide", [](auto& p) { p.trim_width_in = 100; },
         "Page width must be from 1 to 40 in, not 100 in."},
        {"a page 0 in tall", [](auto& p) { p.trim_height_in = 0; }, "Page height must be from 1 to 40 in, not 0 in."},
        {"a negative margin", [](auto& p) { p.margin_top_in = -1; }, "Top margin must be from 0 to 40 in, not -1 in."},
        {"margins taller than the page", [](auto& p) { p.margin_top_in = 5, p.margin_bottom_in = 4; },
         "The top and bottom margins (5 in and 4 in) leave less than 0.5 in of the page's 9 in height for the text."},
        {"a page narrower than its margins", [](auto& p) { p.trim_width_in = 1.5; },
         "The outside and inside margins (0.625 in and 0.875 in) leave less than 0.5 in of the page's 1.5 in width "
         "for the text."},
        {"the print layout's margins count, not the columns",
         [](auto& p) { p.print_layout_json = R"({"margin_outside_in": 3, "margin_inside_in": 2.75})"; },
         "The outside and inside margins (3 in and 2.75 in) leave less than 0.5 in of the page's 6 in width for the "
         "text."},
        {"margins that leave just the text block", [](auto& p) { p.margin_top_in = 4.25, p.margin_bottom_in = 4.25; },
         nullptr},
        {"typography size", [](auto& p) { p.typography_json = R"({"font":"X","size_pt":1000000000})"; },
         "Font size must be from 4 to 72 pt, not 1e+09 pt."},
        {"typography spacing", [](auto& p) { p.typography_json = R"({"line_spacing":0})"; },
         "Line spacing must be from 0.8 to 4 times the font size, not 0."},
        {"a chapter title size", [](auto& p) { p.chapter_headings_json = R"({"title_size_pt":500})"; },
         "Chapter title size must be from 4 to 72 pt, not 500 pt."},
        {"a chapter sink", [](auto& p) { p.chapter_headings_json = R"({"sink_em":-2})"; },
         "Chapter sink must be from 0 to 30 em, not -2 em."},
        {"a chapter image width", [](auto& p) { p.chapter_headings_json = R"({"image_width_pct":5000})"; },
         "Chapter image width must be from 1 to 200%, not 5000%."},
        {"a paragraph indent", [](auto& p) { p.paragraph_json = R"({"indent_em":1e6})"; },
         "Paragraph indent must be from 0 to 10 em, not 1000000 em."},
        {"a drop cap height", [](auto& p) { p.paragraph_json = R"({"drop_cap_lines":400})"; },
         "Drop cap height must be from 0 to 10 lines, not 400 lines."},
        {"a subheading size", [](auto& p) { p.headings_json = R"({"h3_size_pt":0})"; },
         "Heading 3 size must be from 4 to 72 pt, not 0 pt."},
        {"a scene break image width", [](auto& p) { p.breaks_json = R"({"image_width_pct":0})"; },
         "Scene break image width must be from 1 to 100%, not 0%."},
        {"a bleed", [](auto& p) { p.print_layout_json = R"({"bleed_in":3})"; }, "Bleed must be from 0 to 1 in, not 3 in."},
        {"a running head's size names its slot",
         [](auto& p) { p.header_footer_json = R"({"slots":{"recto_footer_center":{"content":"page_number","size_pt":300}}})"; },
         "Header and footer text size (recto footer center) must be from 4 to 72 pt, not 300 pt."},
        {"insets wider than the text",
         [](auto& p) { p.header_footer_json = R"({"margin_left_in":2.5,"margin_right_in":2.5})"; },
         "The header and footer insets (2.5 in and 2.5 in) leave less than 0.5 in of the text's 4.5 in width."},
        {"keys of another kind read as missing and are not judged",
         [](auto& p) { p.typography_json = R"({"size_pt":"1e9","line_spacing":null})"; }, nullptr},
        {"a document that is no JSON object is stored as sent", [](auto& p) { p.paragraph_json = "not json {"; },
         nullptr},
        {"values the editors offer", [](auto& p) {
             // These documents are set together on one profile, so they must pass both singly and
             // in combination: the layout's 1 in margins still leave 7 in of the 9 in height.
             p.typography_json = R"({"font":"Liberation Serif","size_pt":18,"line_spacing":2})";
             p.chapter_headings_json = R"({"title_size_pt":54,"sink_em":20,"image_width_pct":150,"rule_thickness_pt":3})";
             p.paragraph_json = R"({"indent_em":5,"spacing_em":3,"drop_cap_lines":5})";
             p.print_layout_json = R"({"margin_top_in":1,"margin_bottom_in":1,"bleed_in":0.5})";
         }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case starts again from the defaults; a shared profile would carry one case's bad
        // value into the next.
        db::FormatProfile p = new_profile_defaults();
        c.change(p);
        // With no stored profile to compare against, every value counts as new and is judged.
        Status s = check_profile_values(nullptr, p);
        if (c.error) {
            // ASSERT leaves the whole test here, so a case that is wrongly accepted never gets as
            // far as having its message compared.
            ASSERT_FALSE(s.ok());
            EXPECT_EQ(s.error(), c.error);
        } else {
            EXPECT_TRUE(s.ok()) << s.error();
        }
    }
}

// check_profile_values takes the stored profile first and the wanted one second, and judges only
// what differs between them. Without that, a profile holding one old bad value could not be edited
// at all.
TEST(ProfileLimits, AnOutOfRangeValueAlreadyStoredIsNotJudgedAgain) {
    // An older file holds a huge font size and margins wider than the page.
    db::FormatProfile stored = new_profile_defaults();
    stored.font_size_pt = 1e9;
    stored.margin_top_in = 6, stored.margin_bottom_in = 6;
    stored.typography_json = R"({"size_pt":500})";
    // Each edit below is made on its own copy of the stored profile, so the differences do not add
    // up from one check to the next.
    db::FormatProfile renamed = stored;
    renamed.name = "Renamed";
    EXPECT_TRUE(check_profile_values(&stored, renamed).ok()) << "other settings stay editable";
    db::FormatProfile retyped = stored;
    // The document's text changes but its size_pt stays 500, so the comparison has to be made
    // value by value and not on the JSON text as a whole.
    retyped.typography_json = R"({"size_pt":500,"font":"Other"})";
    EXPECT_TRUE(check_profile_values(&stored, retyped).ok());
    // A value that changes is judged, out of range as before or newly.
    db::FormatProfile bigger = stored;
    bigger.font_size_pt = 2e9;
    EXPECT_EQ(check_profile_values(&stored, bigger).error(), "Font size must be from 4 to 72 pt, not 2e+09 pt.");
    db::FormatProfile taller = stored;
    // A height of 10 in is within its own range. It is refused because the margin rule joins
    // several values: changing one of them brings the unchanged 6 in and 6 in margins into
    // judgement, and 12 in do not fit on 10.
    taller.trim_height_in = 10;
    EXPECT_EQ(check_profile_values(&stored, taller).error(),
              "The top and bottom margins (6 in and 6 in) leave less than 0.5 in of the page's 10 in height for the "
              "text.");
    db::FormatProfile mended = stored;
    // The size_pt of 500 in typography_json is left as it was, so this also shows that mending
    // some values does not force the writer to mend the rest at once.
    mended.font_size_pt = 12;
    mended.margin_top_in = mended.margin_bottom_in = 1;
    EXPECT_TRUE(check_profile_values(&stored, mended).ok());
}

// ---- values clamped when typesetting ---------------------------------------------------------

TEST(ProfileLimits, StoredValuesOutOfRangeAreClampedForTheEngine) {
    db::FormatProfile p = new_profile_defaults();
    p.font_size_pt = 1e9;
    p.line_spacing = 0;
    p.trim_width_in = 0;  // clamped to 1 in: its margins are then scaled down to leave the text block
    // One value above its range, one below and one that is no number at all, to show that a single
    // document can be clamped at both ends while its other keys survive.
    p.chapter_headings_json = R"({"title_size_pt":1e300,"sink_em":-4,"title_align":"left"})";
    p.header_footer_json = R"({"slots":{"verso_header_left":{"content":"book_title","size_pt":0}}})";
    p.breaks_json = R"({"style":"dinkus"})";
    std::vector<std::string> notes;
    // The result is a separate profile; p keeps its bad values, which the comparison of
    // breaks_json and the markup check below both rely on.
    db::FormatProfile b = bounded_profile(p, &notes);
    EXPECT_EQ(b.font_size_pt, 72);
    EXPECT_EQ(b.line_spacing, 0.8);
    EXPECT_EQ(b.trim_width_in, 1);
    // The page is now 1 in wide and 0.5 in of it is kept for text, so the margins share 0.5 in.
    // Their 1.5 in are multiplied by 0.5 / 1.5, giving about 0.208 and 0.292 in.
    EXPECT_NEAR(b.margin_outside_in + b.margin_inside_in, 0.5, 1e-9);
    EXPECT_NEAR(b.margin_outside_in / b.margin_inside_in, 0.625 / 0.875, 1e-9) << "scaled, not cut";
    const CategorySettings headings(b.chapter_headings_json);
    EXPECT_EQ(headings.number("title_size_pt", 0), 72);
    // The fallback of -1 differs from the expected 0, so a key that was dropped instead of clamped
    // would fail here.
    EXPECT_EQ(headings.number("sink_em", -1), 0);
    EXPECT_EQ(headings.text("title_align", ""), "left") << "other keys stay";
    const CategorySettings hf(b.header_footer_json);
    // Clamping reaches into nested slots too: the size of 0 is raised to the lower bound of 4. The
    // -1 stands for a missing number.
    EXPECT_EQ(json_number(*json_object(*hf.object("slots"), "verso_header_left"), "size_pt").value_or(-1), 4);
    // The text itself is compared, so a document with nothing to clamp must not even be written
    // out again with other spacing or key order.
    EXPECT_EQ(b.breaks_json, p.breaks_json) << "a document in range keeps its text";
    EXPECT_TRUE(check_profile_values(nullptr, b).ok()) << "the clamped profile is one the commands accept";
    // An ASSERT, because the next lines index into the list and would read past its end if it were
    // empty.
    ASSERT_GE(notes.size(), 5u);
    // The notes come in a fixed order, with the page width ahead of the font size, and each gives
    // the old value and the one used instead.
    EXPECT_EQ(notes[0], "Page width 0 in is out of range; typeset with 1 in");
    EXPECT_EQ(notes[1], "Font size 1e+09 pt is out of range; typeset with 72 pt");

    // The markup is written from the clamped values.
    TypesetInputs in;
    // The unclamped profile goes in on purpose: build_typst_document has to do the clamping
    // itself, whatever its caller passes.
    in.profile = p;
    const std::string text = build_typst_document(in).text;
    EXPECT_NE(text.find("#let qwl-size = 72pt\n"), std::string::npos);
    EXPECT_NE(text.find("  width: 1in,\n"), std::string::npos);
    // Numbers such as 1e9 and 1e300 would be printed with an exponent, so finding none shows that
    // no huge value slipped into the markup by another way.
    EXPECT_EQ(text.find("1e+"), std::string::npos);
}

TEST(ProfileLimits, MarginsInTheLayoutDocumentAreScaledWhereTheyAreRead) {
    db::FormatProfile p = new_profile_defaults();
    p.print_layout_json = R"({"margin_top_in":6,"margin_bottom_in":4,"justify":false})";
    db::FormatProfile b = bounded_profile(p);
    const CategorySettings layout(b.print_layout_json);
    // The margins add up to 10 in on a 9 in page that must keep 0.5 in for text, so 8.5 in are
    // left for them. Both are scaled by 8.5 / 10, to 5.1 and 3.4 in, which keeps their proportion.
    EXPECT_NEAR(layout.number("margin_top_in", 0), 6 * 8.5 / 10, 1e-9);
    EXPECT_NEAR(layout.number("margin_bottom_in", 0), 4 * 8.5 / 10, 1e-9);
    // The fallback is true, so only a stored false that survived the rewriting of the document
    // passes.
    EXPECT_FALSE(layout.boolean("justify", true));
    EXPECT_EQ(b.margin_top_in, 0.875) << "the column is only the fallback";
}

// ---- paragraph length and the texts of a stopped engine -------------------------------------

TypesetChapter chapter_of(std::string title, std::vector<std::uint64_t> paragraph_words) {
    // Builds one paragraph for each count, holding exactly that many words; an empty list gives a
    // chapter without blocks.
    TypesetChapter c;
    c.title = std::move(title);
    for (auto n : paragraph_words) {
        TextRun r;
        // The space goes before every word but the first, so a count of 3 gives "word word word"
        // with nothing at either end.
        for (std::uint64_t i = 0; i < n; ++i) r.text += i ? " word" : "word";
        c.blocks.push_back(DocBlock::paragraph({r}, manuscript::TextAlign::Left));
    }
    return c;
}

TEST(TypesetLimits, WordsAndTheLongestParagraph) {
    TextRun a, b;
    a.text = "  Two words ";
    b.text = "and\tthree\nmore ";
    // Two words in a, three in b and two in a again make 7. Tabs and newlines separate words as
    // spaces do, and neither blanks at the ends nor the line break run count as words.
    EXPECT_EQ(paragraph_words({a, b, manuscript::line_break_run(), a}), 7u);
    EXPECT_EQ(paragraph_words({}), 0u);
    // Both chapters hold a paragraph of 9 words, which sets up the tie checked below.
    std::vector<TypesetChapter> book = {chapter_of("One", {3, 9}), chapter_of("", {2, 9, 4})};
    auto longest = longest_paragraph(book);
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->chapter, 0u) << "the first of equals";
    EXPECT_EQ(longest->words, 9u);
    // A chapter without a title is named by its position counted from 1, so index 1 becomes
    // "chapter 2".
    EXPECT_EQ(chapter_name(book, 1), "chapter 2");
    EXPECT_EQ(grouped_number(2000000), "2,000,000");
    EXPECT_EQ(grouped_number(999), "999");
}

TEST(TypesetLimits, AParagraphTooLongForTheEngineIsNamedBeforeAnyCompile) {
    // Exactly at the limit, 50,000 words, to fix on which side of the bound that length falls.
    std::vector<TypesetChapter> book = {chapter_of("Prologue", {100}), chapter_of("The Flood", {kMaxParagraphWords})};
    EXPECT_FALSE(oversized_paragraph_text(book)) << "the limit itself is typeset";
    // A single word more tips it over. The chapter stands last, so the two before it have to be
    // passed over.
    book.push_back(chapter_of("The Wall", {kMaxParagraphWords + 1}));
    EXPECT_EQ(oversized_paragraph_text(book).value_or(""),
              "The chapter \"The Wall\" has a paragraph of 50,001 words, too long to typeset: a paragraph can have at "
              "most 50,000 words. Split it into shorter paragraphs.");
}

TEST(TypesetLimits, TheStoppedEnginesTextNamesTheHeaviestChapter) {
    FormatConfig config;
    config.command_deadline = std::chrono::seconds(60);
    config.engine_memory_mb = 3072;
    // One paragraph of 6,000 words is long enough for the text to point at the paragraph itself.
    // The chapter has no title, so the sentence opens with "Chapter 2".
    const std::vector<TypesetChapter> long_paragraph = {chapter_of("Calm", {10, 10}), chapter_of("", {6000})};
    // With only short paragraphs the text falls back to the chapter with the most words in total:
    // Storm has 10 + 15 = 25 against 20 for Calm.
    const std::vector<TypesetChapter> plain = {chapter_of("Calm", {10, 10}), chapter_of("Storm", {10, 15})};
    struct Case {
        EngineStop why;
        const std::vector<TypesetChapter>* book;
        const char* text;
    };
    const std::vector<Case> cases = {
        {EngineStop::TimeLimit, &long_paragraph,
         "Typesetting was stopped after 60 seconds, the longest one typesetting may take. Chapter 2 has a paragraph "
         "of 6,000 words; shorter paragraphs typeset much faster."},
        {EngineStop::MemoryCap, &plain,
         "Typesetting was stopped when it needed more than 3072 MB of memory. The longest is the chapter \"Storm\", "
         "with 25 words."},
        {EngineStop::Ended, &plain,
         "The typesetting engine stopped unexpectedly; the next typesetting starts it again. The longest is the "
         "chapter \"Storm\", with 25 words."},
    };
    // The last sentence depends on the book alone, while the first depends on the reason and on
    // the configured limits.
    for (const auto& c : cases) EXPECT_EQ(engine_stopped_text(c.why, config, *c.book), c.text);
    // A deadline that is not a whole number of seconds is shown with its fraction: 1500 ms reads
    // "1.5 seconds".
    config.command_deadline = std::chrono::milliseconds(1500);
    // An empty book has no heaviest chapter, so the second sentence is left out altogether.
    EXPECT_EQ(engine_stopped_text(EngineStop::TimeLimit, config, {}),
              "Typesetting was stopped after 1.5 seconds, the longest one typesetting may take.");
}

TEST(TypesetLimits, AnEngineErrorIsToldByItsPlaceInTheBook) {
    // Settings, one front page, two chapters, one back page: a line each, the
    // pages after their labels.
    const std::string markup =
        "#let qwl-pitch = 0pt\n#[#metadata(none) <qwl-fp-1>]\nTitle\n= Chapter one\n= Chapter two\n"
        "#[#metadata(none) <qwl-fp-2>]\nAfterword\n";
    // Byte offsets at which the chapters start in the markup, one for each chapter of the book and
    // in the same order. They are what lets a line number be turned into a chapter.
    const std::size_t one = markup.find("= Chapter one"), two = markup.find("= Chapter two");
    const std::vector<TypesetChapter> book = {chapter_of("Storm", {}), chapter_of("", {})};
    auto at = [&](std::size_t line, std::string path = "/data/book/main.typ") {
        EngineDiagnostic d;
        d.message = "cannot divide by zero";
        d.path = std::move(path);
        d.line = line;
        d.column = 3;
        return d;
    };
    struct Case {
        std::vector<EngineDiagnostic> errors;
        const char* text;  // nullptr: none
    };
    EngineDiagnostic unplaced = at(0);
    // An error without a line cannot be placed, so it is passed over in favour of a later one that
    // can; alone it gives no text.
    unplaced.line.reset();
    EngineDiagnostic in_package = at(0);
    in_package.package = "@preview/droplet:0.3.1";
    const std::vector<Case> cases = {
        {{at(0)}, "Typesetting failed in the format profile's settings: cannot divide by zero. The details are in the log."},
        {{at(2)}, "Typesetting failed in the front matter: cannot divide by zero. The details are in the log."},
        {{at(3)}, "Typesetting failed in the chapter \"Storm\": cannot divide by zero. The details are in the log."},
        {{at(4)}, "Typesetting failed in chapter 2: cannot divide by zero. The details are in the log."},
        {{at(6)}, "Typesetting failed in the back matter: cannot divide by zero. The details are in the log."},
        {{unplaced, at(4)}, "Typesetting failed in chapter 2: cannot divide by zero. The details are in the log."},
        {{unplaced}, nullptr},
        {{in_package}, nullptr},
        {{at(2, "/data/book/.qwl-readback.typ")}, nullptr},
        {{}, nullptr},
    };
    for (const auto& c : cases) {
        // The offsets and the book are parallel lists: the first offset belongs to "Storm", the
        // second to the chapter without a title.
        auto text = engine_error_text(c.errors, markup, {one, two}, book);
        // With value_or a missing text shows up as a readable mismatch instead of an exception.
        if (c.text) EXPECT_EQ(text.value_or("<none>"), c.text);
        else EXPECT_FALSE(text) << *text;
    }
}

TEST(TypesetLimits, TheLimitsCanBeSetThroughTheEnvironment) {
    FormatConfig config;
    // The defaults are checked before the variables are set, since apply_limit_overrides changes
    // the configuration in place.
    EXPECT_EQ(config.command_deadline, std::chrono::seconds(60));
    EXPECT_EQ(config.engine_memory_mb, 3072u);
    ::setenv("QWL_TYPESET_DEADLINE_MS", "250", 1);
    ::setenv("QWL_TYPESET_MEMORY_MB", "0", 1);
    apply_limit_overrides(config);
    EXPECT_EQ(config.command_deadline, std::chrono::milliseconds(250));
    // Zero is a valid setting for the memory cap and is taken as given, not treated as missing.
    EXPECT_EQ(config.engine_memory_mb, 0u);
    ::setenv("QWL_TYPESET_DEADLINE_MS", "soon", 1);
    ::setenv("QWL_TYPESET_MEMORY_MB", "-5", 1);
    // The same configuration is used again, so the 250 ms and the 0 from the first call show that
    // bad values leave the current limits alone and do not bring back the defaults. The variables
    // are removed afterwards because they belong to the process and would reach later tests.
    apply_limit_overrides(config);
    EXPECT_EQ(config.command_deadline, std::chrono::milliseconds(250)) << "a value that is no number is ignored";
    EXPECT_EQ(config.engine_memory_mb, 0u);
    ::unsetenv("QWL_TYPESET_DEADLINE_MS");
    ::unsetenv("QWL_TYPESET_MEMORY_MB");
}

// ---- the engine under its memory cap ----------------------------------------------------------

TEST(EngineMemoryCap, AHelperGrowingPastTheCapIsStoppedAndTheNextCompileWorks) {
    TempDir dir;
    auto state = qwl::testing::make_format_state(dir.path());
    // Far below the default of 3072 MB, so the cap is reached soon and without using up the
    // machine's memory.
    state->config.engine_memory_mb = 400;
    EngineStop stop = EngineStop::None;
    CompileOptions options;
    options.stopped = &stop;
    // Arrays of a few million entries each, kept alive together.
    const auto t0 = std::chrono::steady_clock::now();
    // Forty arrays of 2,000,000 integers are 80 million values. At 8 bytes each that is already
    // 640 MB, well past the cap, and parts holds on to all of them.
    auto r = compile_document(*state,
                              "#let parts = range(40).map(i => range(2000000).map(x => x + i))\n"
                              "#parts.len()\n",
                              {}, options);
    const auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Typst compilation failed: the typesetting engine stopped (used more than 400 MB of memory)");
    // The caller learns the reason through options.stopped as well as from the message, so it need
    // not take the text apart.
    EXPECT_EQ(stop, EngineStop::MemoryCap);
    EXPECT_LT(took, std::chrono::seconds(60));
    // The next compile starts a new helper and works.
    CompileOptions again;
    // The variable still holds MemoryCap from the first compile, so the check for None below shows
    // that each compile sets it anew.
    again.stopped = &stop;
    auto next = compile_document(*state, "After\n", {}, again);
    EXPECT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(stop, EngineStop::None);
}

// ---- one deadline for the whole command -------------------------------------------------------

class TypesetDeadline : public qwl::testing::ProjectTest {
protected:
    // Returns the running application's own state, so a limit changed through it applies to the
    // commands that follow.
    FormatState& fmt() { return *app().app().states.try_get<FormatState>(); }
    // Id of the print profile, filled in by SetUp before args() puts it into the command's JSON.
    std::int64_t print = 0;

    void SetUp() override {
        // The base fixture has to be ready first, because the rows below are written into its
        // project database.
        ProjectTest::SetUp();
        with_db([&](sql::Database& db) {
            print = db::insert_format_profile(db, "Trade", "print", 5, 8).value();
            // The title matters: the stopped-engine text is expected to name this chapter.
            auto one = db::create_chapter_row(db, "Storm").value();
            ASSERT_TRUE(db::store_chapter_content(db, one, qwl::testing::yjs_fixture("storm-prose-1")).ok());
        });
    }
    // The id is a number and needs no quoting, so an id of 7 gives {"profileId":7}.
    std::string args() const { return R"({"profileId":)" + std::to_string(print) + "}"; }
};

TEST_F(TypesetDeadline, ACompileOverTheDeadlineStopsWithThePlainTextAndTheNextOneWorks) {
    // A run under the normal deadline proves that the book typesets, starts the helper once and
    // gives the page count the last run is compared with.
    JsonIn first = app().ok("compile_preview", args());
    ASSERT_GT(first["page_count"].get<int>(), 0);
    // No compile and PDF of a book fits into a millisecond.
    fmt().config.command_deadline = std::chrono::milliseconds(1);
    const std::string text = app().fail("compile_preview", args());
    // A search from the end limited to position 0 is a test for a prefix; what follows the first
    // sentence is checked separately. One millisecond is written as 0.001 seconds.
    EXPECT_EQ(text.rfind("Typesetting was stopped after 0.001 seconds, the longest one typesetting may take.", 0), 0u)
        << text;
    EXPECT_NE(text.find("the chapter \"Storm\""), std::string::npos) << text;
    EXPECT_EQ(text.find("Typst"), std::string::npos) << "no engine text";
    // The PDF export is held to the same deadline as the preview and answers with the same text.
    EXPECT_EQ(app().fail("export_format_pdf", args()).rfind("Typesetting was stopped after", 0), 0u);
    // The product's deadline again: the helper is started anew and the book typesets.
    fmt().config.command_deadline = std::chrono::seconds(60);
    JsonIn again = app().ok("compile_preview", args());
    // The same number of pages as before the stop, so the interrupted commands left nothing behind
    // that changes the layout.
    EXPECT_EQ(again["page_count"], first["page_count"]);
    auto lock = fmt().engine.lock();
    // One start for the first preview and at least one after the helper was stopped. It is a lower
    // bound because the failed export in between can add a start of its own.
    EXPECT_GE(lock.value()->get()->starts(), 2);
}

}  // namespace
}  // namespace qwl::format
