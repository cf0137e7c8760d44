// The manuscript PDF's own rules: presets, the page decorator's areas and
// numbers, the paragraphs made from runs, and an export that fails halfway.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "book_export/manuscript_pdf.h"
#include "support/test_app.h"
#include "yjs/fixture.h"

namespace qwl::book_export {
namespace {

using manuscript::TextAlign;

// Compares addresses, since the function returns a reference to one of two constants. The match is
// exact: other case, a trailing space, an empty name and an unknown one all select A4.
TEST(ManuscriptPdf, OnlyBookSelectsTheBookPreset) {
    EXPECT_EQ(&pdf_preset("book"), &kBookPreset);
    for (const char* other : {"Book", "BOOK", "a4", "A4", "letter", "", "book "}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(&pdf_preset(other), &kA4Preset);
    }
}

// Records what the decorator lays out.
struct Recorder : pdf::PageContext {
    // Each call adds the paragraph's joined text and its area here, while the whole paragraph goes
    // to "last" for checks of style. The call then returns "result", which a test can set to an
    // error to play a page that refuses the text.
    std::vector<std::pair<std::string, pdf::Area>> laid;
    pdf::Paragraph last;
    Status result = ok_status();
    Status lay_out_paragraph(const pdf::Paragraph& p, const pdf::Area& area) override {
        std::string text;
        for (const auto& piece : p.pieces) text += piece.text;
        laid.emplace_back(text, area);
        last = p;
        return result;
    }
};

// Areas are in points and the expectations in millimetres; the tolerance absorbs the rounding of
// converting there and back.
void expect_area_mm(const pdf::Area& a, double x, double y, double w, double h) {
    EXPECT_NEAR(a.x / pdf::kPointsPerMm, x, 1e-9);
    EXPECT_NEAR(a.y / pdf::kPointsPerMm, y, 1e-9);
    EXPECT_NEAR(a.width / pdf::kPointsPerMm, w, 1e-9);
    EXPECT_NEAR(a.height / pdf::kPointsPerMm, h, 1e-9);
}

TEST(ManuscriptPdf, TheDecoratorTakesTheMarginsAndTheNumberBand) {
    struct Case {
        const PdfPreset* preset;
        double left, top, width, title_height, body_height, band_top;
    };
    // The columns depend on each other: the body is the title page's height less the 8 mm band,
    // and the band starts where the body ends. For A4 that is 242 - 8 = 234 and 25 + 234 = 259;
    // for the book 168 - 8 = 160 and 15 + 160 = 175.
    const Case cases[] = {
        {&kA4Preset, 25, 25, 160, 242, 234, 259},
        {&kBookPreset, 12, 15, 103, 168, 160, 175},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset->width);
        // The decorator counts its own calls, as no page number is passed in. Each document needs
        // a fresh one, and the calls must come in page order.
        auto decorate = export_pdf_page_decorator(*c.preset);
        pdf::Area full{0, 0, pdf::mm(c.preset->width), pdf::mm(c.preset->height)};
        pdf::DocStyle style{c.preset->body_size, 1.5};
        Recorder rec;
        // The title page: margins only, no number.
        auto first = decorate(rec, full, style);
        ASSERT_TRUE(first.ok());
        expect_area_mm(first.value(), c.left, c.top, c.width, c.title_height);
        EXPECT_TRUE(rec.laid.empty());
        // Then page n shows n - 1 in the 8 mm band above the bottom margin.
        for (int page = 2; page <= 10; ++page) {
            auto area = decorate(rec, full, style);
            ASSERT_TRUE(area.ok());
            expect_area_mm(area.value(), c.left, c.top, c.width, c.body_height);
            // One paragraph for each page after the first: a number laid out twice, or one on the
            // title page, would break the count.
            ASSERT_EQ(rec.laid.size(), static_cast<std::size_t>(page - 1));
            EXPECT_EQ(rec.laid.back().first, std::to_string(page - 1));
            expect_area_mm(rec.laid.back().second, c.left, c.band_top, c.width, 8);
        }
        EXPECT_EQ(rec.last.align, pdf::Align::Center);
        ASSERT_EQ(rec.last.pieces.size(), 1u);
        EXPECT_EQ(rec.last.pieces[0].style.size, 9);
        EXPECT_FALSE(rec.last.pieces[0].style.bold);
        // A failure to lay the number out is the page's failure.
        rec.result = err("no room");
        auto failed = decorate(rec, full, style);
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error(), "no room");
    }
}

// Leaves font size and family empty and the other marks at their defaults, so a test sets just the
// ones it is about.
TextRun run(std::string text, bool bold = false, bool italic = false) {
    return TextRun{.text = std::move(text), .bold = bold, .italic = italic, .font_size = {}, .font_family = {}};
}

TEST(ManuscriptPdf, ParagraphsFromRuns) {
    TextRun under = run("under");
    under.underline = true;
    under.strike = true;
    TextRun sup = run("up", true);
    sup.superscript = true;
    sup.font_size = "30pt";
    // Seven runs go in and six pieces come out. The empty bold run is dropped, so from "both"
    // onwards a piece's index is one less than its run's. The line break stays although its piece
    // has no text: it is kept for its flag.
    std::vector<TextRun> runs = {run("  "), run("", true), run("both", true, true), under, sup, manuscript::line_break_run(),
                                 run("it", false, true)};
    pdf::Paragraph p = pdf_paragraph_from_runs(runs, TextAlign::Justify);
    EXPECT_EQ(p.align, pdf::Align::Left);  // justified text is set flush left
    // The empty run goes; spaces stay; every piece takes the body size.
    ASSERT_EQ(p.pieces.size(), 6u);
    EXPECT_EQ(p.pieces[0].text, "  ");
    EXPECT_TRUE(p.pieces[1].style.bold && p.pieces[1].style.italic);
    EXPECT_EQ(p.pieces[2].text, "under");
    // Underline and strike must not turn into bold or italic.
    EXPECT_FALSE(p.pieces[2].style.bold || p.pieces[2].style.italic);
    EXPECT_TRUE(p.pieces[3].style.bold);
    EXPECT_FALSE(p.pieces[3].style.italic);
    EXPECT_TRUE(p.pieces[4].line_break);
    EXPECT_EQ(p.pieces[4].text, "");
    EXPECT_TRUE(p.pieces[5].style.italic);
    for (const auto& piece : p.pieces) {
        // This covers the superscript run too, whose own "30pt" must not reach the piece.
        EXPECT_EQ(piece.style.size, std::nullopt);
        EXPECT_EQ(piece.style.line_spacing, std::nullopt);
    }
    EXPECT_EQ(pdf_paragraph_from_runs({run("c")}, TextAlign::Center).align, pdf::Align::Center);
    EXPECT_EQ(pdf_paragraph_from_runs({run("r")}, TextAlign::Right).align, pdf::Align::Right);
    EXPECT_EQ(pdf_paragraph_from_runs({run("l")}, TextAlign::Left).align, pdf::Align::Left);
}

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as empty, so a lost
// target fails the comparison with the old content.
std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ManuscriptPdf, AnExportThatFailsHalfwayLeavesTheOldFileAlone) {
    testing::TempDir dir;
    auto target = dir / "m.pdf";
    const std::string old = "%PDF-1.5 an earlier export";
    std::ofstream(target, std::ios::binary) << old;
    Bytes content = testing::yjs_fixture("storm-elements");
    std::vector<ManuscriptChapter> chapters = {{"One", content}, {"Two", {}}};
    // The two points lie on either side of writing the temporary file: at the first nothing has to
    // be cleaned up, at the second a finished temporary file has to go.
    for (pdf::FailurePoint at : {pdf::FailurePoint::LayoutStarted, pdf::FailurePoint::TemporaryFileWritten}) {
        SCOPED_TRACE(static_cast<int>(at));
        // The callback is asked at each point and fails at the chosen one alone, so the export
        // really gets as far as the later point before it stops.
        auto s = export_manuscript_pdf(chapters, target.string(), "Storm", "a4", [&](pdf::FailurePoint p) -> Status {
            return p == at ? Status(err("Failed to save document")) : ok_status();
        });
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(read_all(target), old);
        std::size_t files = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file() ? 1 : 0;
        // The one file is the old export; a temporary file left behind would make it two.
        EXPECT_EQ(files, 1u);
    }
    // Without the callback the same export replaces the file, which shows that the failures above
    // came from the callback and not from the chapters.
    ASSERT_TRUE(export_manuscript_pdf(chapters, target.string(), "Storm", "book").ok());
    EXPECT_NE(read_all(target), old);
}

// Success is all that is checked. The titles are an empty one, a word of 10000 letters with no
// space to break at, and 2000 words that overflow a page. The long word is also a chapter title,
// and the junk bytes stand where a chapter's document belongs.
TEST(ManuscriptPdf, UnreadableChaptersAndHugeTitlesStillGivePages) {
    testing::TempDir dir;
    Bytes junk = {1, 2, 3, 4};
    std::string long_word(10000, 'W');
    std::string long_title;
    for (int i = 0; i < 2000; ++i) long_title += "Storm ";
    for (const std::string& title : {std::string(), long_word, long_title}) {
        std::vector<ManuscriptChapter> chapters = {{"Damaged", junk}, {long_word, {}}};
        auto s = export_manuscript_pdf(chapters, (dir / "m.pdf").string(), title, "book");
        EXPECT_TRUE(s.ok()) << s.error();
    }
}

}  // namespace
}  // namespace qwl::book_export
