// Drop caps and small capitals as the printed page shows them. The drop cap
// comes with the program: books with drop caps typeset with the registry out
// of reach, and the page is measured against the geometry a drop cap must
// have (the letter's top on the first line's cap height, its baseline on the
// baseline of the last dropped line, the text beside it for exactly those
// lines), from the ink of the rendered page, not from a stored picture. The
// pages are written to build/test-output/ for a person to look at.
#include <cairo.h>
#include <glib.h>
#include <netinet/in.h>
#include <poppler.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include "db/chapters.h"
#include "db/format_profiles.h"
#include "db/project_fixture.h"
#include "format/book_compile.h"
#include "format/markup/chapters.h"
#include "format/engine/compile.h"
#include "format/engine/modules.h"
#include "format/markup/typeset_source.h"
#include "support/format_engine.h"
#include "yjs/fixture.h"

namespace qwl::format {
namespace {

namespace fs = std::filesystem;
using manuscript::DocBlock;

// An address on this machine that nothing listens on.
std::string closed_registry() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
}

struct Box {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // points from the page's top-left corner
    double height() const { return y2 - y1; }
};

struct Glyph {
    gunichar c = 0;
    Box box;
};

// One page of a PDF: its characters with their boxes (as the PDF's text
// layout gives them), and its ink, drawn at kScale pixels per point.
class RenderedPage {
public:
    static constexpr double kScale = 4;

    RenderedPage(const std::string& pdf, int index) {
        bytes_ = g_bytes_new(pdf.data(), pdf.size());
        doc_ = poppler_document_new_from_bytes(bytes_, nullptr, nullptr);
        if (!doc_) return;
        page_ = poppler_document_get_page(doc_, index);
        if (!page_) return;
        double w = 0, h = 0;
        poppler_page_get_size(page_, &w, &h);
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(w * kScale),
                                              static_cast<int>(h * kScale));
        cairo_t* cr = cairo_create(surface_);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_scale(cr, kScale, kScale);
        poppler_page_render_for_printing(page_, cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface_);

        char* text = poppler_page_get_text(page_);
        PopplerRectangle* rects = nullptr;
        guint n = 0;
        if (text && poppler_page_get_text_layout(page_, &rects, &n)) {
            const char* p = text;
            for (guint i = 0; i < n && *p; ++i, p = g_utf8_next_char(p)) {
                const gunichar c = g_utf8_get_char(p);
                if (g_unichar_isspace(c)) continue;
                glyphs_.push_back({c, {rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2}});
            }
        }
        g_free(rects);
        g_free(text);
    }
    ~RenderedPage() {
        if (surface_) cairo_surface_destroy(surface_);
        if (page_) g_object_unref(page_);
        if (doc_) g_object_unref(doc_);
        g_bytes_unref(bytes_);
    }
    RenderedPage(const RenderedPage&) = delete;

    bool ok() const { return surface_ != nullptr; }
    const std::vector<Glyph>& glyphs() const { return glyphs_; }

    // The first and the last row with ink inside the box, in points; nothing
    // when the box holds no ink.
    std::optional<std::pair<double, double>> ink_rows(const Box& b) const {
        const int w = cairo_image_surface_get_width(surface_), h = cairo_image_surface_get_height(surface_);
        const int stride = cairo_image_surface_get_stride(surface_);
        const unsigned char* data = cairo_image_surface_get_data(surface_);
        const int x1 = std::max(0, static_cast<int>(std::floor(b.x1 * kScale)));
        const int x2 = std::min(w, static_cast<int>(std::ceil(b.x2 * kScale)));
        const int y1 = std::max(0, static_cast<int>(std::floor(b.y1 * kScale)));
        const int y2 = std::min(h, static_cast<int>(std::ceil(b.y2 * kScale)));
        std::optional<int> top, bottom;
        for (int y = y1; y < y2; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
            for (int x = x1; x < x2; ++x) {
                const std::uint32_t px = row[x];
                const int grey = (((px >> 16) & 0xff) + ((px >> 8) & 0xff) + (px & 0xff)) / 3;
                if (grey < 128) {
                    if (!top) top = y;
                    bottom = y;
                    break;
                }
            }
        }
        if (!top) return std::nullopt;
        return std::pair{*top / kScale, (*bottom + 1) / kScale};
    }

    void write_png(const fs::path& file) const {
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        cairo_surface_write_to_png(surface_, file.c_str());
    }

private:
    GBytes* bytes_ = nullptr;
    PopplerDocument* doc_ = nullptr;
    PopplerPage* page_ = nullptr;
    cairo_surface_t* surface_ = nullptr;
    std::vector<Glyph> glyphs_;
};

// Glyphs of one height in rows: a text line each, top to bottom.
struct TextLine {
    Box box;
};

std::vector<TextLine> lines_of(const std::vector<Glyph>& glyphs) {
    std::vector<Glyph> sorted = glyphs;
    std::sort(sorted.begin(), sorted.end(), [](const Glyph& a, const Glyph& b) { return a.box.y1 < b.box.y1; });
    std::vector<TextLine> lines;
    for (const auto& g : sorted) {
        if (!lines.empty() && std::fabs(lines.back().box.y1 - g.box.y1) < 0.5) {
            Box& b = lines.back().box;
            b.x1 = std::min(b.x1, g.box.x1);
            b.x2 = std::max(b.x2, g.box.x2);
            b.y2 = std::max(b.y2, g.box.y2);
        } else {
            lines.push_back({g.box});
        }
    }
    return lines;
}

DocBlock plain_para(std::string text) {
    TextRun r;
    r.text = std::move(text);
    return DocBlock::paragraph({r}, manuscript::TextAlign::Left);
}

// Words of capitals whose ink is flat at the cap height and on the baseline,
// so the ink of a line shows both.
std::string flat_capitals(int words) {
    static const char* kWords[] = {"THE", "FELL", "HILL", "LIFT", "TILE", "FILE", "EFT", "HEFT", "TELL", "FILLET"};
    std::string s;
    for (int i = 0; i < words; ++i) s += (i ? " " : "") + std::string(kWords[i % 10]);
    return s;
}

db::FormatProfile profile_with(std::string paragraph_json, std::string chapter_headings_json = "{}") {
    db::FormatProfile p;
    p.id = 1;
    p.trim_width_in = 6;
    p.trim_height_in = 9;
    p.margin_top_in = p.margin_bottom_in = 0.875;
    p.margin_outside_in = 0.625;
    p.margin_inside_in = 0.875;
    p.font_body = "Liberation Serif";
    p.font_size_pt = 11;
    p.line_spacing = 1.4;
    for (auto* s : {&p.chapter_headings_json, &p.headings_json, &p.breaks_json, &p.print_layout_json,
                    &p.typography_json, &p.header_footer_json, &p.trim_json})
        *s = "{}";
    p.paragraph_json = std::move(paragraph_json);
    p.chapter_headings_json = std::move(chapter_headings_json);
    return p;
}

class DropCaps : public ::testing::Test {
protected:
    sql::Database db = std::move(sql::Database::open(":memory:")).take();
    qwl::testing::TempDir data;
    std::unique_ptr<FormatState> engine = qwl::testing::make_format_state(data.path(), closed_registry());

    TypesetSource source(const db::FormatProfile& profile, std::vector<DocBlock> blocks) {
        TypesetInputs in;
        in.profile = profile;
        TypesetChapter c;
        c.id = 1;
        c.title = "One";
        c.blocks = std::move(blocks);
        in.chapters = {std::move(c)};
        in.db = &db;
        return build_typst_document(in);
    }
    std::string pdf_of(const TypesetSource& src) {
        auto doc = compile_document(*engine, src.text, src.image_files, CompileOptions{false, src.chapter_starts});
        EXPECT_TRUE(doc.ok()) << doc.error();
        return doc.ok() ? doc.value()->pdf : std::string();
    }
};

constexpr double kPitch = 15.4;  // 11 pt at a line spacing of 1.4

// What a first chapter page shows of a drop cap `n` lines tall. The profile
// hides the chapter title, so the letter is the first of the tallest glyphs.
struct DropCapGeometry {
    Box letter;
    std::pair<double, double> letter_ink;  // its top, and its bottom above line n + 1
    std::vector<TextLine> lines;           // the body's lines from the first one beside the letter on
    std::size_t beside = 0;                // how many of them start right of the letter
    std::pair<double, double> first_ink;   // the first line's cap height and baseline
};

std::optional<DropCapGeometry> measure_drop_cap(const RenderedPage& page, int n) {
    DropCapGeometry g;
    const auto& glyphs = page.glyphs();
    if (glyphs.empty()) return std::nullopt;
    // The tallest glyph; of equally tall ones (a letter one line tall), the
    // top left one.
    auto tallest = std::min_element(glyphs.begin(), glyphs.end(), [](const Glyph& a, const Glyph& b) {
        if (std::fabs(a.box.height() - b.box.height()) > 0.01) return a.box.height() > b.box.height();
        if (std::fabs(a.box.y1 - b.box.y1) > 0.5) return a.box.y1 < b.box.y1;
        return a.box.x1 < b.box.x1;
    });
    g.letter = tallest->box;
    // The body text: the other glyphs of the commonest height.
    std::vector<double> heights;
    for (const auto& x : glyphs) heights.push_back(x.box.height());
    std::sort(heights.begin(), heights.end());
    const double body = heights[heights.size() / 2];
    std::vector<Glyph> text;
    for (auto it = glyphs.begin(); it != glyphs.end(); ++it)
        if (it != tallest && std::fabs(it->box.height() - body) < 0.3) text.push_back(*it);
    g.lines = lines_of(text);
    if (g.lines.empty()) return std::nullopt;
    for (const auto& l : g.lines)
        if (l.box.y1 < g.letter.y2 && l.box.x1 > g.letter.x2 - 0.5) ++g.beside;
    auto first = page.ink_rows(g.lines[0].box);
    // The letter's own ink, down to the bottom of line n's box (the line
    // under it starts within its font box but not above that).
    Box ink = g.letter;
    ink.y2 = g.lines[0].box.y2 + (n - 1) * kPitch;
    auto letter = page.ink_rows(ink);
    if (!first || !letter) return std::nullopt;
    g.first_ink = *first;
    g.letter_ink = *letter;
    return g;
}

const char* kNoTitle = R"({"title_enabled":false})";

TEST_F(DropCaps, LetterSpansTheDroppedLinesFromCapHeightToBaseline) {
    for (int n : {2, 3}) {
        SCOPED_TRACE("drop_cap_lines " + std::to_string(n));
        const auto src = source(profile_with(R"({"drop_cap_enabled":true,"drop_cap_lines":)" + std::to_string(n) + "}", kNoTitle),
                                {plain_para(flat_capitals(90)), plain_para(flat_capitals(40))});
        ASSERT_NE(src.text.find(kDropCapImport), std::string::npos);
        ASSERT_EQ(src.text.find("@preview"), std::string::npos);
        const std::string pdf = pdf_of(src);
        ASSERT_FALSE(pdf.empty());
        RenderedPage page(pdf, 0);
        ASSERT_TRUE(page.ok());
        page.write_png(fs::path(QWL_BIN_DIR).parent_path() / "test-output" / ("drop_cap_" + std::to_string(n) + "_lines.png"));

        const auto g = measure_drop_cap(page, n);
        ASSERT_TRUE(g);
        ASSERT_GE(g->lines.size(), static_cast<std::size_t>(n + 2));
        // Exactly n lines stand beside the letter; the next starts at its left edge.
        EXPECT_EQ(g->beside, static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) EXPECT_GT(g->lines[i].box.x1, g->letter.x2 - 0.5) << "line " << i + 1;
        EXPECT_NEAR(g->lines[n].box.x1, g->letter.x1, 1.0);
        // The letter's top on the first line's cap height, its baseline on line n's.
        const auto last = page.ink_rows(g->lines[n - 1].box);
        ASSERT_TRUE(last);
        EXPECT_NEAR(g->letter_ink.first, g->first_ink.first, 0.5);
        EXPECT_NEAR(g->letter_ink.second, last->second, 0.5);
        // Every line keeps the body's pitch, beside the letter and under it.
        for (std::size_t i = 1; i < g->lines.size() && i < static_cast<std::size_t>(n + 3); ++i)
            EXPECT_NEAR(g->lines[i].box.y1 - g->lines[i - 1].box.y1, kPitch, 0.05) << "line " << i + 1;
    }
}

// Bad settings never fail the book: a family that does not exist and a colour
// that is no colour leave a drop cap of the body font in black; a height of 0
// or less writes no drop cap, 1 a letter of the body's own cap height, and
// anything over 10 is drawn 10 lines tall. A paragraph shorter than the
// letter leaves the next one under it.
TEST_F(DropCaps, BadSettingsGiveAClearDropCapOrNone) {
    struct Case {
        const char* settings;
        int lines;        // 0: no drop cap
        const char* markup;  // a piece of the opening paragraph's markup
        int words = 200;  // of the opening paragraph
    };
    const Case cases[] = {
        {R"({"drop_cap_enabled":true,"drop_cap_font":"No Such Family Anywhere"})", 2, "font: \"No Such Family Anywhere\""},
        {R"({"drop_cap_enabled":true,"drop_cap_color":"not a colour"})", 2, "#dropcap(height: 2, gap: 4pt)[T]"},
        {R"({"drop_cap_enabled":true,"drop_cap_color":"#12345g"})", 2, "#dropcap(height: 2, gap: 4pt)[T]"},
        {R"({"drop_cap_enabled":true,"drop_cap_color":"\")) #panic(\""})", 2, "#dropcap(height: 2, gap: 4pt)[T]"},
        {R"({"drop_cap_enabled":true,"drop_cap_lines":0})", 0, "#par(first-line-indent: 0em)[THE"},
        {R"({"drop_cap_enabled":true,"drop_cap_lines":-3})", 0, "#par(first-line-indent: 0em)[THE"},
        {R"({"drop_cap_enabled":true,"drop_cap_lines":1})", 1, "#dropcap(height: 1, gap: 4pt)[T]"},
        {R"({"drop_cap_enabled":true,"drop_cap_lines":10})", 10, "#dropcap(height: 10, gap: 4pt)[T]"},
        {R"({"drop_cap_enabled":true,"drop_cap_lines":1000000})", 10, "#dropcap(height: 10, gap: 4pt)[T]"},
        {R"({"drop_cap_enabled":true,"drop_cap_lines":10})", 10, "#dropcap(height: 10, gap: 4pt)[T]", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + " with " + std::to_string(c.words) + " words");
        const auto src = source(profile_with(c.settings, kNoTitle), {plain_para(flat_capitals(c.words)), plain_para(flat_capitals(200))});
        const std::size_t opening = src.text.find("<qwl-ch-1>");
        EXPECT_NE(src.text.find(c.markup, opening), std::string::npos) << src.text.substr(opening);
        EXPECT_EQ(src.text.find("fill: rgb("), std::string::npos);
        const std::string pdf = pdf_of(src);
        ASSERT_FALSE(pdf.empty());
        RenderedPage page(pdf, 0);
        ASSERT_TRUE(page.ok());
        if (c.lines == 0) {
            EXPECT_EQ(src.text.find("#dropcap("), std::string::npos);
            continue;
        }
        const auto g = measure_drop_cap(page, c.lines);
        ASSERT_TRUE(g);
        EXPECT_NEAR(g->letter_ink.first, g->first_ink.first, 0.5);
        EXPECT_NEAR(g->letter_ink.second, g->first_ink.second + (c.lines - 1) * kPitch, 0.5);
        if (c.words == 200) {
            EXPECT_EQ(g->beside, static_cast<std::size_t>(c.lines));
            continue;
        }
        // The short paragraph's lines beside the letter, then the next
        // paragraph on the first line under the letter, at the left edge
        // and its first-line indent.
        ASSERT_LT(g->beside, static_cast<std::size_t>(c.lines));
        const TextLine& next = g->lines.at(g->beside);
        EXPECT_NEAR(next.box.y1 - g->lines[0].box.y1, c.lines * kPitch, 0.05);
        EXPECT_NEAR(next.box.x1 - g->letter.x1, 1.5 * 11, 1.0);
    }
}

// A letter whose family the engine lacks is drawn in the body's font, at the
// drop cap's size.
TEST_F(DropCaps, UnknownFamilyFallsBackToTheBodyFont) {
    const auto src = source(profile_with(R"({"drop_cap_enabled":true,"drop_cap_font":"No Such Family Anywhere"})", kNoTitle),
                            {plain_para(flat_capitals(60))});
    const std::string pdf = pdf_of(src);
    ASSERT_FALSE(pdf.empty());
    GBytes* bytes = g_bytes_new(pdf.data(), pdf.size());
    PopplerDocument* doc = poppler_document_new_from_bytes(bytes, nullptr, nullptr);
    ASSERT_NE(doc, nullptr);
    PopplerFontInfo* info = poppler_font_info_new(doc);
    PopplerFontsIter* it = nullptr;
    std::vector<std::string> fonts;
    while (poppler_font_info_scan(info, 1, &it)) {
        do {
            if (const char* name = poppler_fonts_iter_get_name(it)) fonts.push_back(name);
        } while (poppler_fonts_iter_next(it));
        poppler_fonts_iter_free(it);
        it = nullptr;
    }
    poppler_font_info_free(info);
    g_object_unref(doc);
    g_bytes_unref(bytes);
    ASSERT_FALSE(fonts.empty());
    for (const auto& f : fonts) EXPECT_NE(f.find("LiberationSerif"), std::string::npos) << f;
}

// "Chapter One" with the style Small Caps in Liberation Serif, which has no
// small capitals of its own: the capitals of the words at the set size, the
// rest as capitals 0.74 times as tall.
TEST_F(DropCaps, SmallCapsNumberDrawsTwoSizesOfCapitalsWithTheDefaultFace) {
    const auto src = source(profile_with("{}", R"({"number_enabled":true,"number_format":"chapter_word",
                                                   "number_style":"smallcaps","number_size_pt":20,"title_enabled":false})"),
                            {plain_para("Plain text.")});
    ASSERT_NE(src.text.find("qwl-smallcaps[Chapter One]"), std::string::npos);
    const std::string pdf = pdf_of(src);
    ASSERT_FALSE(pdf.empty());
    RenderedPage page(pdf, 0);
    ASSERT_TRUE(page.ok());
    std::string shown;
    std::vector<double> heights;
    for (const auto& g : page.glyphs()) {
        if (g.box.height() < 11.5) continue;  // the body text
        shown += static_cast<char>(g.c);
        heights.push_back(g.box.height());
    }
    ASSERT_EQ(shown, "CHAPTERONE");
    for (std::size_t i : {0u, 7u}) EXPECT_NEAR(heights[i] / heights[0], 1.0, 0.01) << shown[i];
    for (std::size_t i : {1u, 2u, 3u, 4u, 5u, 6u, 8u, 9u}) EXPECT_NEAR(heights[i] / heights[0], 0.74, 0.01) << shown[i];
}

// The whole command: without its module the book is shown without drop caps
// and the answer says so in one sentence; a module the engine fails on is
// left out the same way.
class DropCapModule : public qwl::testing::ProjectTest {
protected:
    qwl::testing::TempDir data, modules;

    std::int64_t book_with_drop_caps() {
        std::int64_t profile = 0;
        with_db([&](sql::Database& db) {
            profile = db::insert_format_profile(db, "Trade", "print", 6, 9).value();
            ASSERT_TRUE(db::set_profile_category_json(db, profile, "paragraph_json", R"({"drop_cap_enabled":true})").ok());
        });
        app().ok("add_chapter", R"({"title":"Storm"})");
        with_db([&](sql::Database& db) {
            const std::int64_t chapter = db::list_chapters(db).value().at(0).id;
            ASSERT_TRUE(db::store_chapter_content(db, chapter, qwl::testing::yjs_fixture("storm-prose-1")).ok());
        });
        return profile;
    }
    FormatConfig config_with_modules(const fs::path& dir) {
        FormatConfig c;
        c.data_dir = data.path();
        c.helper_script = qwl::testing::bin_dir() / "resources" / "typst-helper" / "helper.js";
        c.registry = closed_registry();
        c.typst_modules_dir = dir;
        return c;
    }
};

TEST_F(DropCapModule, AMissingOrBrokenModuleLeavesDropCapsOutAndSaysSo) {
    const std::int64_t profile = book_with_drop_caps();
    struct Case {
        const char* what;
        const char* module;  // nothing: no file at all
        const char* why;
    };
    const Case cases[] = {
        {"missing", nullptr, "dropcap.typ is missing"},
        {"broken", "#let dropcap(..args) = panic(\"this drop cap is broken\")\n", "this drop cap is broken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = modules.path() / c.what;
        fs::create_directories(dir);
        if (c.module) std::ofstream(dir / "dropcap.typ") << c.module;
        auto state = new_format_state(config_with_modules(dir));
        std::string markup;
        with_db([&](sql::Database& db) {
            auto r = compile_book(db, *state, profile, true, {}, &markup);
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_GE(r.value().page_count, 1u);
            ASSERT_EQ(r.value().notices.size(), 1u);
            const std::string& notice = r.value().notices[0];
            EXPECT_EQ(notice.rfind("Drop caps need the drop-cap module that comes with the program (dropcap.typ), "
                                   "which could not be loaded: ",
                                   0),
                      0u)
                << notice;
            EXPECT_NE(notice.find(c.why), std::string::npos) << notice;
            EXPECT_TRUE(notice.ends_with("; the book is shown without them.")) << notice;
            EXPECT_EQ(compile_result_json(r.value())["notices"], Json::array({notice}));
        });
        EXPECT_EQ(markup.find("#dropcap("), std::string::npos);
        EXPECT_EQ(markup.find("dropcap.typ"), std::string::npos);
    }
    // With the module shipped beside the helper there is nothing to say.
    auto shipped = qwl::testing::make_format_state(data.path(), closed_registry());
    with_db([&](sql::Database& db) {
        auto r = compile_book(db, *shipped, profile, true);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_TRUE(r.value().notices.empty());
        EXPECT_EQ(compile_result_json(r.value())["notices"], Json::array());
    });
}

TEST(ModuleImports, OnlyTheProgramsImportLinesName) {
    EXPECT_EQ(imported_module_paths(std::string("#let a = 1\n") + std::string(kDropCapImport) +
                                    "#import \"/qwl/dropcap.typ\": dropcap\n  #import \"/qwl/other.typ\"\n"
                                    "\\#import \"/qwl/text.typ\"\nx #import \"/qwl/mid.typ\"\n#import \"/qwl/last.typ\""),
              (std::vector<std::string>{"/qwl/dropcap.typ", "/qwl/last.typ"}));
    ASSERT_NE(bundled_module_at("/qwl/dropcap.typ"), nullptr);
    EXPECT_EQ(bundled_module_at("/qwl/dropcap.typ")->file, kDropCapModule.file);
    EXPECT_EQ(bundled_module_at("/qwl/other.typ"), nullptr);
}

}  // namespace
}  // namespace qwl::format
