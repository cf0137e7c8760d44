// What every reader shares: the white-space rule, the block text, heading
// style names and attribute values; and chapter-break detection with the
// command's choice of method.
#include <gtest/gtest.h>

#include "import/import.h"
#include "import/readers.h"

namespace qwl::import {
namespace {

// The tests feed hand-built runs and blocks to the functions that the readers share, without any
// file or project. Runs are first cleaned of surplus white space and joined into a block's text; a
// list of blocks and a method name then go to detect_chapter_breaks, which returns the index,
// source and title of each chapter start. Most tests are tables, and the failure message names the
// row by its text or its reason.
TextRun run(std::string text, bool bold = false, bool italic = false) {
    TextRun r;
    r.text = std::move(text);
    r.bold = bold;
    r.italic = italic;
    return r;
}

// Both flags are bool, so swapping them compiles without complaint: the heading flag comes first,
// the page break second.
ImportBlock block(std::string text, bool heading = false, bool page_break = false) {
    ImportBlock b;
    b.text = std::move(text);
    b.is_heading = heading;
    b.page_break_before = page_break;
    return b;
}

TEST(Whitespace, NormaliseRunsTable) {
    struct Case {
        std::vector<TextRun> in;
        std::vector<TextRun> want;
        const char* why;
    } cases[] = {
        {{run("Hello ", true), run("  world ", false, true)},
         {run("Hello ", true), run("world", false, true)},
         "a space that spans runs stays in the run where it began; the trailing one goes"},
        {{run("  \t "), run("\n")}, {}, "runs of only white space leave no runs"},
        {{run(" a"), run("\xC2\xA0\xE3\x80\x80"), run("b\xE2\x80\xA8")},
         {run("a"), run(" "), run("b")},
         "NBSP, ideographic space and the line separator are white space; leading space is dropped"},
        {{run("x\xE2\x80\x8B" "y")}, {run("x\xE2\x80\x8By")}, "a zero-width space is not White_Space"},
        {{run("a", true), run("b", true)}, {run("a", true), run("b", true)}, "equal runs are not merged"},
        {{run("word"), run("   ")}, {run("word")}, "a last run emptied by trimming is dropped"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_run_whitespace(c.in), c.want) << c.why;

    auto runs = normalize_run_whitespace({run("Hello ", true), run("  world ", false, true)});
    // The first run keeps its trailing space, so joining gives one space between the words. The
    // second argument is the raw text, unused while there are runs.
    EXPECT_EQ(runs_to_text(runs, "ignored"), "Hello world");
    EXPECT_EQ(runs_to_text({}, "  raw \t text\n "), "raw text");
    // The fallback follows the same white-space rule, so a text of spaces and NBSP becomes empty.
    EXPECT_EQ(runs_to_text({}, " \xC2\xA0 "), "");
}

TEST(HeadingStyleNames, Table) {
    // "Heading" counts as a prefix in any case, whatever follows; "Title" and "Subtitle" must be
    // the whole name. The last literal is split because b is a hex digit and would be taken into
    // the escape before it.
    struct Case {
        const char* name;
        bool heading;
    } cases[] = {
        {"Heading1", true}, {"heading 2", true}, {"HEADINGX", true}, {"Heading", true}, {"heading9", true},
        {"Title", true},    {"Subtitle", true},  {"TITLE", true},    {"Titles", false}, {"Chapter Title", false},
        {" Heading", false}, {"Normal", false},  {"", false},        {"\xC3\x9C" "berschrift", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_heading_style_name(c.name), c.heading) << c.name;
}

TEST(XmlAttrValue, RawBytesWithBadUtf8Repaired) {
    // Entities are left undecoded, so a caller that wants "&" has to decode the value itself.
    EXPECT_EQ(xml_attr_value(R"( w:val="Rock &amp; Roll")", "w:val"), "Rock &amp; Roll");
    // The byte FF cannot occur in UTF-8 and is replaced by U+FFFD, the three bytes EF BF BD.
    EXPECT_EQ(xml_attr_value(" w:val=\"a\xFF" "b\"", "w:val"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(xml_attr_value(R"( w:val="")", "w:val"), "");
    // No value differs from an empty one, and the name must match together with its prefix.
    EXPECT_EQ(xml_attr_value(R"( val="x")", "w:val"), std::nullopt);
}

TEST(BreakTitles, LengthsInScalarValues) {
    std::string eighty;
    for (int i = 0; i < 80; ++i) eighty += "\xC3\xA9";  // é: 80 scalar values, 160 bytes
    EXPECT_EQ(make_break_title(eighty, 0), eighty);
    std::string eighty_one = eighty + "x";
    std::string cut;
    for (int i = 0; i < 77; ++i) cut += "\xC3\xA9";
    // 81 characters are over the limit of 80, so 77 are kept and an ellipsis added, 78 in all.
    // Cutting by bytes could split an é in two.
    EXPECT_EQ(make_break_title(eighty_one, 0), cut + "\u2026");
    // The index counts from 0 and the title from 1, so 3 gives "Chapter 4".
    EXPECT_EQ(make_break_title("  \xC2\xA0 ", 3), "Chapter 4");
    EXPECT_EQ(make_break_title("\t Prologue \n", 0), "Prologue");
}

std::vector<std::size_t> indexes(const std::vector<ImportBreak>& breaks) {
    std::vector<std::size_t> out;
    for (const auto& b : breaks) out.push_back(b.block_index);
    return out;
}

TEST(ChapterPattern, MatchesTable) {
    // A keyword must stand as a whole word at the start. A number may have up to three digits, so
    // "007" passes and "1000" does not. Letters are merely checked for being Roman numerals'
    // letters, which lets in "Mix" and "Did", while the e in "Mixed" rules it out.
    const char* matched[] = {"Chapter One", "PROLOGUE", "Part II: Winter", "Book", "xii", "IV", "7", "007",
                             "Mix", "Did", "I", "  epilogue  ", "chapter\xC2\xA0" "3", "\xD9\xA3"};  // Arabic-Indic 3
    const char* not_matched[] = {"Chapters", "Chapter1", "Bookish", "1000", "\"Chapter One\"", "The chapter",
                                 "Mixed", "12a", ""};
    Blocks blocks;
    for (const char* t : matched) blocks.push_back(block(t));
    for (const char* t : not_matched) blocks.push_back(block(t));
    auto breaks = detect_chapter_breaks(blocks, "pattern");
    std::vector<std::size_t> want;
    // The matching texts were added first, so the wanted indexes are 0 up to their count; a false
    // match would show as a higher index.
    for (std::size_t i = 0; i < std::size(matched); ++i) want.push_back(i);
    EXPECT_EQ(indexes(breaks), want);
    ASSERT_FALSE(breaks.empty());
    EXPECT_EQ(breaks[0].source, "pattern");
    // Entry 11 is "  epilogue  ", so a text inserted before it in the table shifts this index.
    EXPECT_EQ(breaks[11].title, "epilogue");
}

TEST(ChapterPattern, CandidatesAreAtMost79Bytes) {
    std::string chapter79 = "Chapter " + std::string(71, 'x');
    ASSERT_EQ(chapter79.size(), 79u);
    std::string chapter80 = chapter79 + "x";
    // Shows that bytes are counted: "Part " plus 74 bytes is 79 and passes, while one more letter
    // makes 80 and fails, though that is just 43 characters.
    std::string two_byte37;
    for (int i = 0; i < 37; ++i) two_byte37 += "\xC3\xAF";  // 37 characters, 74 bytes
    Blocks blocks{block(chapter79), block(chapter80), block("Part " + two_byte37),
                  block("Part x" + two_byte37)};
    ASSERT_EQ(blocks[2].text.size(), 79u);
    ASSERT_EQ(blocks[3].text.size(), 80u);
    EXPECT_EQ(indexes(detect_chapter_breaks(blocks, "pattern")), (std::vector<std::size_t>{0, 2}));

    // Under page_break, a long first-of-page text is numbered, not shortened;
    // under heading, the same text is shortened.
    std::string long_text(120, 'a');
    Blocks pages{block("Opening"), block(long_text, true, true), block(chapter80, false, true)};
    auto pb = detect_chapter_breaks(pages, "page_break");
    ASSERT_EQ(pb.size(), 3u);
    // The first block has no page break of its own, yet it opens a chapter, marked "manual", so
    // that the text before the first break belongs to one.
    EXPECT_EQ(pb[0], (ImportBreak{0, "manual", "Opening"}));
    EXPECT_EQ(pb[1], (ImportBreak{1, "page_break", "Chapter 2"}));
    EXPECT_EQ(pb[2], (ImportBreak{2, "page_break", "Chapter 3"}));
    auto hd = detect_chapter_breaks(pages, "heading");
    ASSERT_EQ(hd.size(), 1u);
    EXPECT_EQ(hd[0], (ImportBreak{1, "heading", std::string(77, 'a') + "\u2026"}));
}

TEST(Detection, PageBreakAndHeadingTable) {
    Blocks thirty;
    for (int i = 0; i < 30; ++i) thirty.push_back(block("Paragraph"));
    EXPECT_EQ(detect_chapter_breaks(thirty, "page_break"), (std::vector<ImportBreak>{{0, "manual", "Paragraph"}}));
    EXPECT_TRUE(detect_chapter_breaks(thirty, "heading").empty());

    Blocks first_on_page{block("Title page", false, true), block("Next", false, true)};
    // Here the first block does have a page break, so index 0 is marked with that instead of
    // "manual".
    EXPECT_EQ(detect_chapter_breaks(first_on_page, "page_break")[0].source, "page_break");

    Blocks headings;
    for (int i = 0; i < 501; ++i) headings.push_back(block("", true));
    auto hb = detect_chapter_breaks(headings, "heading");
    ASSERT_EQ(hb.size(), 501u);
    // Empty headings are numbered by their place among the breaks, and no limit cuts the list at
    // 500.
    EXPECT_EQ(hb[500].title, "Chapter 501");

    // Method names are matched exactly, and an unknown one gives an empty list and no error.
    // "auto" is unknown here too.
    for (const char* unknown : {"auto", "AUTO", "Heading", ""}) {
        EXPECT_TRUE(detect_chapter_breaks(headings, unknown).empty()) << unknown;
    }
    EXPECT_TRUE(detect_chapter_breaks({}, "page_break").empty());
}

TEST(Detection, BlankLinesTable) {
    struct Case {
        std::vector<const char*> texts;
        std::vector<std::size_t> want;
        const char* why;
    } cases[] = {
        {{"a", "", "", "", "b", "", "c"}, {0, 4}, "three empties start a chapter; one does not"},
        {{"", "a", "", "", "", "", "b"}, {6}, "no break at 1 after one empty; four count like three"},
        {{"", "", "a"}, {}, "a first text after two empties starts nothing"},
        {{"a", " ", "\xC2\xA0", "\t", "b"}, {0, 4}, "white-space-only blocks are empty"},
        {{"a", "", "", "b", "", "c"}, {0}, "the count is reset by text"},
    };
    for (const auto& c : cases) {
        Blocks blocks;
        for (const char* t : c.texts) blocks.push_back(block(t));
        auto breaks = detect_chapter_breaks(blocks, "blank_lines");
        EXPECT_EQ(indexes(breaks), c.want) << c.why;
        // The index is tested because some rows have no break at 0: in the second, the first break
        // is at block 6 and is not "manual".
        if (!breaks.empty() && breaks[0].block_index == 0) {
            EXPECT_EQ(breaks[0].source, "manual");
        }
        if (breaks.size() > 1) {
            EXPECT_EQ(breaks[1].source, "blank_lines");
        }
    }
}

}  // namespace
}  // namespace qwl::import
