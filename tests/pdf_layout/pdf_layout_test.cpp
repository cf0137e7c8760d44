// The PDF layout writer: line heights of the embedded faces, the break rules
// (on a measure where every byte is one unit wide), page flow and the file
// replacement that never damages what was there.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

#include "fonts/liberation_serif.h"
#include "pdf_layout/pdf_layout.h"
#include "support/test_app.h"

namespace qwl::pdf {
namespace {

// Hands each caller its own freshly parsed family. The check is EXPECT because ASSERT returns
// without a value and won't compile in a function that returns one, so after a failed parse the
// error is printed and take() is still reached.
FontFamily serif() {
    auto f = FontFamily::from_faces(fonts::liberation_serif_family());
    EXPECT_TRUE(f.ok()) << f.error();
    return std::move(f).take();
}

TEST(PdfFaces, TheEmbeddedFilesAreLiberationSerif215) {
    auto family = fonts::liberation_serif_family();
    // Exact byte counts in face order, where index 1 is bold and index 2 italic. Replacing an
    // embedded file means updating its number here, and probably the 2355 / 2048 ratio used below
    // as well.
    const std::size_t sizes[] = {393576, 370096, 375632, 376772};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(family[i].size(), sizes[i]);
        // TrueType outlines: version 1.0 in the first four bytes.
        ASSERT_GE(family[i].size(), 4u);
        EXPECT_EQ(family[i][0], 0);
        EXPECT_EQ(family[i][1], 1);
    }
}

TEST(PdfFaces, LineHeightIsTheHorizontalHeaderHeightTimesSizeTimesSpacing) {
    FontFamily f = serif();
    for (int face = 0; face < 4; ++face) {
        SCOPED_TRACE(face);
        // All four faces must give the same height, so a bold or italic word doesn't change the
        // height of its line. With the numbers here, 2355 / 2048 is about 1.1499, and times 12
        // times 1.5 that gives 20.698 pt.
        EXPECT_DOUBLE_EQ(f.line_height(face, 12, 1.5), 2355.0 / 2048 * 12 * 1.5);
        EXPECT_NEAR(f.line_height(face, 12, 1.5), 20.70, 0.005);  // A4 body line
        EXPECT_NEAR(f.line_height(face, 10, 1.5), 17.25, 0.005);  // book body line
        EXPECT_NEAR(f.line_height(face, 12, 1.5) / kPointsPerMm, 7.302, 0.001);  // 7.30 mm
        EXPECT_NEAR(f.line_height(face, 10, 1.5) / kPointsPerMm, 6.085, 0.001);  // 6.09 mm
    }
}

TEST(PdfFaces, WidthsAddUpAndFollowTheFace) {
    FontFamily f = serif();
    EXPECT_EQ(f.text_width(0, "", 12), 0);
    double a = f.text_width(0, "Storm", 12), b = f.text_width(0, " night", 12);
    EXPECT_GT(a, 0);
    // The text is cut between "m" and the space, and the two widths must add up to the whole, so
    // text can be measured in parts. The next check needs the width to grow linearly with the
    // size, with no rounding to whole units.
    EXPECT_DOUBLE_EQ(f.text_width(0, "Storm night", 12), a + b);
    EXPECT_DOUBLE_EQ(f.text_width(0, "Storm", 24), 2 * a);
    EXPECT_NE(f.text_width(1, "Storm", 12), a);  // bold is wider
    // Invalid bytes and characters the face lacks still take their place.
    EXPECT_GT(f.text_width(0, "\xFF", 12), 0);
}

TEST(PdfFaces, BytesThatAreNoFontAreRefused) {
    std::array<std::uint8_t, 8> junk{1, 2, 3, 4, 5, 6, 7, 8};
    auto faces = fonts::liberation_serif_family();
    // The other three faces stay valid, so the message has to say which face failed, not just that
    // loading failed.
    faces[2] = junk;
    auto f = FontFamily::from_faces(faces);
    ASSERT_FALSE(f.ok());
    EXPECT_NE(f.error().find("italic"), std::string::npos) << f.error();
}

// ---- break rules ------------------------------------------------------------------

Piece piece(std::string text) {
    Piece p;
    p.text = std::move(text);
    return p;
}
// A hard break is a piece of its own with no text. It still takes up an index in the piece list,
// and that index is what a line's break_piece reports.
Piece hard_break() {
    Piece p;
    p.line_break = true;
    return p;
}

// Joins the segments of each line, so comparisons see the text with its trailing spaces but not
// where one piece ends and the next begins.
std::vector<std::string> texts(const std::vector<Line>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) {
        std::string s;
        for (const auto& seg : l.segments) s += seg.text;
        out.push_back(s);
    }
    return out;
}

// The measure ignores the piece index and returns the byte count, so widths in these tests can be
// counted by hand. A two-byte character such as \xC3\xA9 is therefore two units wide.
std::vector<Line> unit_break(const std::vector<Piece>& pieces, double width) {
    return break_lines(pieces, width, [](std::size_t, std::string_view t) { return static_cast<double>(t.size()); });
}

TEST(PdfBreaks, LinesBreakOnlyAfterSpaces) {
    struct Case {
        const char* why;
        std::vector<Piece> pieces;
        double width;
        std::vector<std::string> lines;
    };
    // Spaces at the end of a line don't count against the width: "aaa bbb " has 8 bytes but
    // measures 7, so it fits in 7 and not in 6. In the over-wide case at width 3, the eight b's
    // split into 3, 3 and 2; "bb c" would measure 4, so "c" moves to a line of its own.
    std::vector<Case> cases = {
        {"fits exactly", {piece("aaa bbb ccc")}, 7, {"aaa bbb ", "ccc"}},
        {"one word a line", {piece("aaa bbb ccc")}, 6, {"aaa ", "bbb ", "ccc"}},
        // Hyphens, dashes and slashes are no break opportunities.
        {"no break at a hyphen", {piece("ab-cd ef")}, 5, {"ab-cd ", "ef"}},
        // A run of spaces hangs at the end of its line, all of it.
        {"a run of spaces", {piece("aa    bb")}, 4, {"aa    ", "bb"}},
        {"spaces between pieces", {piece("aa "), piece("  bb")}, 4, {"aa   ", "bb"}},
        // Spaces at the start of a paragraph are kept as they are.
        {"leading spaces", {piece("  x")}, 10, {"  x"}},
        // A word running over two pieces is one word.
        {"a word over pieces", {piece("x bo"), piece("ld")}, 4, {"x ", "bold"}},
        // Wider than the line: broken between characters, on its own lines.
        {"an over-wide word", {piece("a bbbbbbbb c")}, 3, {"a ", "bbb", "bbb", "bb ", "c"}},
        {"an over-wide word over pieces", {piece("aaa"), piece("aa")}, 2, {"aa", "aa", "a"}},
        {"multi-byte characters stay whole", {piece("\xC3\xA9\xC3\xA9\xC3\xA9")}, 2, {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9"}},
        // A hard break ends its line; one at the very end adds nothing.
        {"hard breaks", {piece("A"), hard_break(), piece("B"), hard_break()}, 10, {"A", "B"}},
        {"a leading hard break", {hard_break(), piece("B")}, 10, {"", "B"}},
        {"nothing to set", {piece(""), piece("")}, 10, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(texts(unit_break(c.pieces, c.width)), c.lines);
    }
}

TEST(PdfBreaks, WidthLeavesOutTheSpacesThatEndALine) {
    auto lines = unit_break({piece("ab  "), piece("cd ef")}, 6);
    ASSERT_EQ(texts(lines), (std::vector<std::string>{"ab  cd ", "ef"}));
    // "ab  cd " measures 6: the two spaces inside the line count, the one at its end does not.
    // Counting that one would give 7 and push "cd" to the next line.
    EXPECT_EQ(lines[0].width, 6);
    EXPECT_EQ(lines[1].width, 2);
    // Segments keep their pieces and their offsets on the line.
    ASSERT_EQ(lines[0].segments.size(), 2u);
    EXPECT_EQ(lines[0].segments[1].piece, 1u);
    // The second segment starts after the four bytes of "ab  ", so spaces at the end of a piece
    // move the next segment along when they are inside the line.
    EXPECT_EQ(lines[0].segments[1].x, 4);
    auto broken = unit_break({piece("A"), hard_break(), piece("B")}, 10);
    // The first line was ended by the piece at index 1, the hard break. The last line ended
    // because the text ran out, so it has no such index.
    EXPECT_EQ(broken[0].break_piece, std::optional<std::size_t>(1));
    EXPECT_EQ(broken[1].break_piece, std::nullopt);
}

TEST(PdfBreaks, NoTextIsLostAndNoLineRunsOverOnRandomParagraphs) {
    // Every character comes back, in order, and a line is wider than the
    // measure only where one character alone is.
    std::mt19937 rng(37);
    const std::string alphabet = "ab  c-\xC3\xA9";
    // The seed is fixed, the standard defines the output of mt19937 exactly, and the draws use
    // plain remainders instead of library distributions. The same 300 paragraphs therefore come up
    // on every platform and a failing round can be repeated.
    for (int round = 0; round < 300; ++round) {
        std::vector<Piece> pieces;
        std::string all;
        int n = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < n; ++i) {
            if (rng() % 5 == 0) {
                // A hard break adds nothing to the expected text, so the final comparison holds
                // however many of them are drawn, in a row or at either end.
                pieces.push_back(hard_break());
                continue;
            }
            std::string text;
            // Lengths run from 0 to 24, so empty pieces are drawn too.
            int len = static_cast<int>(rng() % 25);
            for (int k = 0; k < len; ++k) {
                // The alphabet has eight bytes, so the index runs from 0 to 6 and the final \xA9
                // is never drawn by itself; drawing \xC3 appends both bytes. This keeps the text
                // valid UTF-8. Two of the seven slots are spaces, which makes runs of spaces
                // common, also across pieces.
                std::size_t at = rng() % (alphabet.size() - 1);
                if (alphabet[at] == '\xC3' || alphabet[at] == '\xA9') text += "\xC3\xA9";
                else text += alphabet[at];
            }
            all += text;
            pieces.push_back(piece(text));
        }
        // Widths run from 1 to 12. At width 1 the two-byte character is wider than the line, which
        // is the exception that one_char allows below.
        double width = 1 + static_cast<double>(rng() % 12);
        std::string back;
        for (const auto& line : unit_break(pieces, width)) {
            std::string text;
            for (const auto& seg : line.segments) text += seg.text;
            back += text;
            std::string_view set = text;
            while (!set.empty() && set.back() == ' ') set.remove_suffix(1);
            bool one_char = set == "\xC3\xA9" || set.size() == 1;
            // The expected width is the byte count without trailing spaces, so a line of spaces
            // alone must report 0.
            EXPECT_EQ(line.width, static_cast<double>(set.size()));
            EXPECT_TRUE(line.width <= width || one_char) << "[" << text << "] " << line.width << " > " << width;
        }
        // Trailing spaces are trimmed only from the view used for measuring. The text joined here
        // keeps them, so a space dropped at a line end would fail this check.
        EXPECT_EQ(back, all);
    }
}

// ---- page flow -----------------------------------------------------------------

// Counts the pages of a PDF made by cairo by its page objects.
int page_count(const std::string& pdf) {
    int n = 0;
    // The character after "/Page" is part of both patterns, so the "/Type /Pages" node of the page
    // tree isn't counted as a page.
    for (std::size_t at = 0; (at = pdf.find("/Type /Page\n", at)) != std::string::npos; ++at) ++n;
    for (std::size_t at = 0; (at = pdf.find("/Type /Page ", at)) != std::string::npos; ++at) ++n;
    return n;
}

Paragraph words(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "word ";
    Paragraph p;
    p.pieces.push_back(piece(s));
    return p;
}

// n lines of one word each, ended by hard breaks.
Paragraph lines(int n) {
    Paragraph p;
    for (int i = 0; i < n; ++i) {
        // Breaks go only between the words, so n lines need n - 1 of them.
        if (i > 0) p.pieces.push_back(hard_break());
        p.pieces.push_back(piece("line"));
    }
    return p;
}

TEST(PdfFlow, PagesFollowBreaksAndOverflow) {
    struct Case {
        const char* why;
        std::vector<Element> elements;
        int pages;
    };
    // Vertical breaks are measured in lines here and the page holds ten. 9.5 and 0.5 fill it
    // exactly, and one more line opens page two. A break of 30 uses up only the rest of its page;
    // the remainder isn't carried over, or the line after it would land beyond page two.
    std::vector<Case> cases = {
        {"an empty document is one page", {}, 1},
        {"a page break as the last element opens one more page", {Element::page_break()}, 2},
        {"two page breaks", {Element::page_break(), Element::page_break()}, 3},
        // A vertical break that does not fit ends the page; the next element
        // begins on the next one.
        {"a break that fills the page", {Element::vertical_break(30), Element::text(lines(1))}, 2},
        {"breaks that just fit", {Element::vertical_break(9.5), Element::vertical_break(0.5)}, 1},
        {"breaks one line too many", {Element::vertical_break(9.5), Element::vertical_break(0.5), Element::text(lines(1))}, 2},
        {"ten lines fit", {Element::text(lines(10))}, 1},
        {"the eleventh runs over", {Element::text(lines(11))}, 2},
        {"and the twenty-first", {Element::text(lines(21))}, 3},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.why);
        Document doc(serif());
        // Room for exactly ten lines of 10 pt at spacing 1.
        doc.set_paper_size_mm(100, 2355.0 / 2048 * 100 / kPointsPerMm + 0.001);
        // Size 10 at spacing 1 gives lines of about 11.499 pt, a tenth of the paper height set
        // above, so these three settings must change together. The extra 0.001 mm there absorbs
        // rounding in the unit conversion, which could otherwise push the tenth line to a new
        // page.
        doc.set_text_size(10);
        doc.set_line_spacing(1);
        for (auto& e : c.elements) doc.push(std::move(e));
        auto pdf = doc.render();
        ASSERT_TRUE(pdf.ok()) << pdf.error();
        EXPECT_EQ(page_count(pdf.value()), c.pages);
    }
}

TEST(PdfFlow, ALineTallerThanAFreshPageCannotBePlaced) {
    Document doc(serif());
    // 10 mm is about 28 pt, while a 200 pt line is about 230 pt high before spacing. No fresh page
    // could ever hold it, so render has to stop with an error instead of opening page after page.
    doc.set_paper_size_mm(50, 10);
    Paragraph p;
    p.pieces.push_back(piece("Huge"));
    p.pieces[0].style.size = 200;
    doc.push(Element::text(p));
    auto pdf = doc.render();
    ASSERT_FALSE(pdf.ok());
    EXPECT_EQ(pdf.error(), "Could not fit an element on a new page");
}

TEST(PdfFlow, TheDecoratorSeesEveryPageInOrderAndItsFailureEndsTheLayout) {
    Document doc(serif());
    std::vector<double> widths;
    // The decorator gets the full page and returns the area left for the content, here 10 points
    // less on each side. It is set before the text size, yet must see 11, so the style is read at
    // render time.
    doc.set_page_decorator([&](PageContext&, const Area& full, const DocStyle& style) -> Result<Area> {
        widths.push_back(full.width);
        EXPECT_EQ(style.size, 11);
        if (widths.size() == 3) return err("decorator failed");
        return Area{full.x + 10, full.y + 10, full.width - 20, full.height - 20};
    });
    doc.set_text_size(11);
    doc.push(Element::page_break());
    auto two = doc.render();
    ASSERT_TRUE(two.ok());
    EXPECT_EQ(widths.size(), 2u);
    EXPECT_DOUBLE_EQ(widths[0], mm(210));
    // Rendering keeps the elements, so this second break makes three pages and the third decorator
    // call fails. The list must be cleared first because its length triggers the failure: with the
    // two old entries left in, the first page would already fail.
    doc.push(Element::page_break());
    widths.clear();
    auto three = doc.render();
    ASSERT_FALSE(three.ok());
    EXPECT_EQ(three.error(), "decorator failed");
}

TEST(PdfFlow, TheTitleIsTheDocumentTitle) {
    Document doc(serif());
    doc.set_title("Storm");
    auto pdf = doc.render();
    ASSERT_TRUE(pdf.ok());
    EXPECT_NE(pdf.value().find("/Title (Storm)"), std::string::npos);
}

// ---- replacing the file ------------------------------------------------------------

std::string read_all(const std::filesystem::path& p) {
    // Binary mode keeps the bytes unchanged on platforms that translate line ends. A file that
    // can't be opened reads as an empty string.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> entries(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // The order of directory_iterator is unspecified, so the names are sorted to make comparisons
    // stable.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(PdfFile, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    testing::TempDir dir;
    auto target = dir / "m.pdf";
    // The stream is a temporary that is destroyed at the end of this statement, so the old bytes
    // are flushed and the file is closed before the writer touches it.
    std::ofstream(target, std::ios::binary) << "old bytes";
    // The first point comes before any output, the second when the new bytes are already in a
    // temporary file beside the target. In both cases the hook's own error must come back and the
    // directory must hold only the old file.
    for (FailurePoint at : {FailurePoint::LayoutStarted, FailurePoint::TemporaryFileWritten}) {
        SCOPED_TRACE(static_cast<int>(at));
        Document doc(serif());
        doc.push(Element::text(words(50)));
        auto s = doc.write_to_file(target.string(), [&](FailurePoint p) -> Status {
            if (p == at) return err("injected");
            return ok_status();
        });
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error(), "injected");
        EXPECT_EQ(read_all(target), "old bytes");
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"m.pdf"});
    }
    // Without a failure the file is replaced whole.
    Document doc(serif());
    ASSERT_TRUE(doc.write_to_file(target.string()).ok());
    EXPECT_EQ(read_all(target).substr(0, 5), "%PDF-");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"m.pdf"});
}

TEST(PdfFile, ATargetThatCannotBeCreatedIsNamedAndNothingIsWritten) {
    testing::TempDir dir;
    // Three different causes: a parent directory that doesn't exist, a path that is itself a
    // directory, and a name ending in a slash. The message must quote the path just as it was
    // given.
    for (const std::string& path : {std::string("/no/such/dir/m.pdf"), dir.path().string(), (dir / "sub/").string()}) {
        SCOPED_TRACE(path);
        auto s = replace_file(path, "bytes");
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error(), "Could not create file " + path);
    }
    // Neither a temporary file nor a "sub" directory may be left behind; missing parents are not
    // created.
    EXPECT_TRUE(entries(dir.path()).empty());
    EXPECT_FALSE(std::filesystem::exists("/no/such/dir"));
}

}  // namespace
}  // namespace qwl::pdf
