// The PDF layout writer: faces through FreeType, pages through cairo's PDF
// surface into memory, the file through a temporary file and a rename.
#include "pdf_layout/pdf_layout.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <ft2build.h>
#include <sys/stat.h>
#include <unicode/utf8.h>
#include <unistd.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "util/replace_file.h"

namespace qwl::pdf {

// Turns a document's elements into PDF bytes and puts them in a file. Rendering opens a cairo
// surface that streams into a string, then a layout object walks the elements from top to bottom:
// each paragraph is cleaned, cut into lines and drawn line by line, with a page change when a line
// does not fit. Measuring and drawing share the advances cached with each face, which keeps line
// widths and glyph positions in step. The cursor and usable area belong to the current page, so a
// page must be begun before the first element. The target file is touched only after rendering has
// succeeded.
std::string could_not_create_file(std::string_view path) { return fmt::format("Could not create file {}", path); }

// The factories fill only the fields their kind uses and leave the rest at their defaults;
// Layout::element picks the fields to read by `kind`.
Element Element::vertical_break(double lines) {
    Element e;
    e.kind = Kind::VerticalBreak;
    e.lines = lines;
    return e;
}
Element Element::text(Paragraph p) {
    Element e;
    e.kind = Kind::Paragraph;
    e.paragraph = std::move(p);
    return e;
}
Element Element::bulleted(std::vector<Paragraph> items) {
    Element e;
    e.kind = Kind::BulletList;
    e.items = std::move(items);
    return e;
}
// The numbers are not stored here: Layout::element counts them while laying out, starting from 1
// for each list.
Element Element::numbered(std::vector<Paragraph> items) {
    Element e;
    e.kind = Kind::NumberedList;
    e.items = std::move(items);
    return e;
}
Element Element::page_break() {
    Element e;
    e.kind = Kind::PageBreak;
    return e;
}

// ---- faces ------------------------------------------------------------------------

namespace {

// One FreeType library for the process. FreeType asks that faces of one
// library are not created or freed on two threads at once.
std::mutex& ft_mutex() {
    static std::mutex m;
    return m;
}
FT_Library ft_library() {
    // Runs once, on first use. A failed start is remembered as null, so each later from_faces call
    // reports it instead of trying again.
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return lib;
}

// cairo tells user data entries apart by the key's address, so the value held here does not
// matter.
const cairo_user_data_key_t kFaceKey{};

// Takes ft_mutex itself, and the mutex is not recursive: calling this while holding the lock would
// deadlock.
void done_face(void* face) {
    std::lock_guard lock(ft_mutex());
    FT_Done_Face(static_cast<FT_Face>(face));
}

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

// One parsed face with its cairo handle and a cache of glyph lookups. The metrics are in font
// units; dividing by units_per_em gives ems, and multiplying by a size then gives points.
struct FontFamily::Face {
    FT_Face ft = nullptr;
    cairo_font_face_t* cairo = nullptr;
    double units_per_em = 2048;
    double height_units = 0;    // ascender - descender + line gap
    double ascender_units = 0;
    double descender_units = 0;  // negative

    struct Glyph {
        unsigned index = 0;
        double advance = -1;  // ems; negative: not looked up yet
    };
    mutable std::vector<Glyph> low;  // below U+3000
    mutable std::unordered_map<char32_t, Glyph> high;

    // Looks a character up once and answers from the cache afterwards. The low table is sized in
    // one go and map nodes do not move, so a returned reference stays valid while more glyphs are
    // added.
    const Glyph& glyph(char32_t c) const {
        Glyph* g;
        if (c < 0x3000) {
            if (low.empty()) low.resize(0x3000);
            g = &low[c];
        } else {
            g = &high[c];
        }
        if (g->advance < 0) {
            // A character the face lacks gets index 0, the missing-glyph shape, and is measured
            // with that glyph's advance.
            g->index = FT_Get_Char_Index(ft, c);
            FT_Fixed adv = 0;
            // Unscaled loading gives the advance in font units: 1024 units at 2048 per em is 0.5
            // em, or 6 points at size 12. A failed lookup is stored as 0, which also counts as
            // looked up, so it is not retried.
            if (FT_Get_Advance(ft, g->index, FT_LOAD_NO_SCALE, &adv) != 0) adv = 0;
            g->advance = static_cast<double>(adv) / units_per_em;
        }
        return *g;
    }

    ~Face() {
        // The FreeType face goes with the last reference to the cairo face.
        if (cairo) cairo_font_face_destroy(cairo);
    }
};

// Parses the four faces in face_index order and stops at the first one that fails. Faces already
// stored are released with `fam`.
Result<FontFamily> FontFamily::from_faces(const std::array<std::span<const std::uint8_t>, 4>& faces) {
    static constexpr const char* kNames[] = {"regular", "bold", "italic", "bold italic"};
    FT_Library lib = ft_library();
    if (!lib) return err("FreeType could not be initialised");
    FontFamily fam;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        auto face = std::make_unique<Face>();
        {
            // The lock covers only the parsing. It has to be released before the error paths
            // below, because done_face takes it again.
            std::lock_guard lock(ft_mutex());
            FT_Error e = FT_New_Memory_Face(lib, faces[i].data(), static_cast<FT_Long>(faces[i].size()), 0, &face->ft);
            if (e != 0) return err(fmt::format("the {} face cannot be read (FreeType error {})", kNames[i], e));
        }
        // Bitmap-only fonts have no outlines to scale, and a zero em size would be a divisor in
        // every later measurement. No cairo face exists yet, so the FreeType face is freed by
        // hand.
        if (!FT_IS_SCALABLE(face->ft) || face->ft->units_per_EM == 0) {
            done_face(face->ft);
            return err(fmt::format("the {} face is not a scalable font", kNames[i]));
        }
        face->units_per_em = face->ft->units_per_EM;
        face->height_units = face->ft->height;
        face->ascender_units = face->ft->ascender;
        face->descender_units = face->ft->descender;
        face->cairo = cairo_ft_font_face_create_for_ft_face(face->ft, 0);
        // cairo does not own the FreeType face it was given. Attaching it as user data makes cairo
        // call done_face when the cairo face is really destroyed, which may be later than ~Face if
        // cairo still holds a reference.
        if (cairo_font_face_set_user_data(face->cairo, &kFaceKey, face->ft, done_face) != CAIRO_STATUS_SUCCESS) {
            cairo_font_face_destroy(face->cairo);
            // Nothing was attached, so both handles are released here. The pointer is cleared so
            // that ~Face does not drop the same reference a second time.
            face->cairo = nullptr;
            done_face(face->ft);
            return err(fmt::format("the {} face cannot be used for drawing", kNames[i]));
        }
        fam.faces_[i] = std::move(face);
    }
    return fam;
}

// Defaulted here and not in the header, because destroying a unique_ptr<Face> needs the complete
// Face type.
FontFamily::FontFamily(FontFamily&&) noexcept = default;
FontFamily& FontFamily::operator=(FontFamily&&) noexcept = default;
FontFamily::~FontFamily() = default;

double FontFamily::line_height(int face, double size, double line_spacing) const {
    const Face& f = *faces_[face];
    return f.height_units / f.units_per_em * size * line_spacing;
}

namespace {

// Decodes one code point; invalid bytes read as U+FFFD.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    UChar32 c;
    int32_t pos = static_cast<int32_t>(i);
    // U8_NEXT moves past at least one byte even when the input is malformed, so loops built on
    // this function end. The caller must pass an index below the size, and offsets have to fit in
    // 32 bits.
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), c);
    i = static_cast<std::size_t>(pos);
    return c < 0 ? kReplacement : static_cast<char32_t>(c);
}

}  // namespace

// Adds the advances in ems and scales once at the end. Empty text is 0 wide.
double FontFamily::text_width(int face, std::string_view text, double size) const {
    const Face& f = *faces_[face];
    double ems = 0;
    for (std::size_t i = 0; i < text.size();) ems += f.glyph(next_code_point(text, i)).advance;
    return ems * size;
}

// ---- line breaking --------------------------------------------------------------

std::vector<Line> break_lines(const std::vector<Piece>& pieces, double max_width, const Measure& measure) {
    // Absorbs rounding in summed widths, so text that exactly fills the line is not pushed to the
    // next one.
    constexpr double kSlack = 1e-6;
    std::vector<Line> lines;
    Line cur;
    double cur_w = 0;  // with the spaces that end it

    // Appends a run to the current line. cur_w grows with every run, but the line's own width
    // moves only on non-space text, which leaves trailing spaces out of it while spaces between
    // words count once a word follows.
    auto add = [&](std::size_t piece, std::string_view text, double w, bool space) {
        // Neighbouring runs of one piece become a single segment, so they are later drawn as one
        // string. A new segment starts at the width reached so far.
        if (!cur.segments.empty() && cur.segments.back().piece == piece) {
            cur.segments.back().text.append(text);
            cur.segments.back().width += w;
        } else {
            cur.segments.push_back(LineSegment{piece, std::string(text), cur_w, w});
        }
        cur_w += w;
        if (!space) cur.width = cur_w;
    };
    auto end_line = [&](std::optional<std::size_t> brk) {
        cur.break_piece = brk;
        lines.push_back(std::move(cur));
        // Moving from `cur` leaves its contents unspecified, so it is reset before the next line
        // is built.
        cur = Line{};
        cur_w = 0;
    };

    struct Token {
        std::size_t piece;
        // A view into the caller's pieces, which stay alive and unchanged for the whole call.
        std::string_view text;
        double width;
    };
    std::vector<Token> word;  // a word may run across pieces
    double word_w = 0;
    // Places the pending word. With every character 1 wide and a limit of 5, "ab cd ef" puts "ab
    // cd" on the first line at width 5; the space after it brings cur_w to 6, so "ef" opens the
    // second line.
    auto flush_word = [&] {
        if (word.empty()) return;
        // An overlong word also starts on a new line when the current one holds anything, instead
        // of filling up what is left of it.
        if (!cur.segments.empty() && cur_w + word_w > max_width + kSlack) end_line(std::nullopt);
        if (word_w <= max_width + kSlack) {
            for (const auto& t : word) add(t.piece, t.text, t.width, false);
        } else {
            // Wider than a whole line: broken between characters, as many on
            // each line as fit (at least one).
            for (const auto& t : word) {
                for (std::size_t i = 0; i < t.text.size();) {
                    std::size_t start = i;
                    next_code_point(t.text, i);
                    std::string_view ch = t.text.substr(start, i - start);
                    double w = measure(t.piece, ch);
                    // The test for segments is what guarantees one character per line: without it,
                    // a character wider than the limit would end an empty line. The last part of
                    // the word stays open, so following text continues after it.
                    if (!cur.segments.empty() && cur_w + w > max_width + kSlack) end_line(std::nullopt);
                    add(t.piece, ch, w, false);
                }
            }
        }
        word.clear();
        word_w = 0;
    };

    for (std::size_t p = 0; p < pieces.size(); ++p) {
        const Piece& piece = pieces[p];
        if (piece.line_break) {
            flush_word();
            // Ends the line even when it is empty, so two breaks in a row give a blank line. The
            // piece's index is kept because a blank line takes its height from it.
            end_line(p);
            continue;
        }
        std::string_view text = piece.text;
        std::size_t i = 0;
        while (i < text.size()) {
            bool space = text[i] == ' ';
            std::size_t j = i;
            while (j < text.size() && (text[j] == ' ') == space) ++j;
            std::string_view run = text.substr(i, j - i);
            double w = measure(p, run);
            if (space) {
                flush_word();
                add(p, run, w, true);
            } else {
                // The word stays pending across the end of a piece, so a word whose first half is
                // bold is measured and moved as a whole.
                word.push_back(Token{p, run, w});
                word_w += w;
            }
            i = j;
        }
    }
    flush_word();
    // Only a line with content is closed here; a break at the very end of the paragraph therefore
    // adds no further blank line.
    if (!cur.segments.empty()) end_line(std::nullopt);
    return lines;
}

// ---- layout ---------------------------------------------------------------------

namespace {

constexpr double kSlack = 1e-6;

// Control characters would be drawn as missing glyphs and read back as line
// ends: they are set as spaces. Invalid UTF-8 becomes U+FFFD.
std::string clean_text(std::string_view s) {
    // Runs before line breaking, so a tab or newline turned into a space becomes a place where the
    // line may break.
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t start = i;
        char32_t c = next_code_point(s, i);
        if (c < 0x20 || c == 0x7F) out.push_back(' ');
        else if (c == kReplacement) out.append("\xEF\xBF\xBD");
        else out.append(s.substr(start, i - start));
    }
    return out;
}

// A cheap test that spares plain printable ASCII the copy. Any byte from 0x7F up answers true,
// since a single byte cannot tell whether the UTF-8 is valid.
bool needs_cleaning(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c >= 0x7F) return true;
    return false;
}

// Holds the drawing position for one rendering. y_ is the top of the next line within area_, and
// fresh_ means nothing has taken up space on the page yet. The document and the cairo context must
// outlive it.
class Layout final : public PageContext {
public:
    Layout(const Document& doc, const PageDecorator& decorator, cairo_t* cr)
        : doc_(doc), fam_(doc.family()), decorator_(decorator), cr_(cr) {
        // Hinting is switched off so that cairo does not round glyph metrics or shapes to a pixel
        // grid. cairo_set_font_options copies the options, so the destructor may free them while
        // the context lives on.
        options_ = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options_, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options_, CAIRO_HINT_STYLE_NONE);
        cairo_set_font_options(cr_, options_);
        cairo_set_source_rgb(cr_, 0, 0, 0);
    }
    ~Layout() override { cairo_font_options_destroy(options_); }

    Status begin_page() {
        Area full{0, 0, doc_.page_width(), doc_.page_height()};
        // The decorator receives this object and may draw through lay_out_paragraph before the
        // area is settled. The cursor is set only afterwards, from the area it answers.
        if (decorator_) area_ = QWL_TRY(decorator_(*this, full, doc_.style()));
        else area_ = full;
        y_ = area_.y;
        fresh_ = true;
        return ok_status();
    }

    Status new_page() {
        cairo_show_page(cr_);
        return begin_page();
    }

    // Emits the last page without beginning another, so the decorator is not called for a page
    // that would stay unused. A document without elements still gives one page.
    void finish() { cairo_show_page(cr_); }

    Status element(const Element& e) {
        switch (e.kind) {
            case Element::Kind::VerticalBreak: {
                double h = e.lines * fam_.line_height(0, doc_.style().size, doc_.style().line_spacing);
                // A gap that does not fit is used up by the page change. With the bottom at 800,
                // y_ at 790 and a gap of 20, the next element starts at the top of the new page,
                // not 20 points below it.
                if (y_ + h > bottom() + kSlack) return new_page();
                y_ += h;
                // Once a gap has taken space, a following line that does not fit may still fit on
                // an empty page, so flow must be free to try one.
                if (h > 0) fresh_ = false;
                return ok_status();
            }
            case Element::Kind::Paragraph: return flow(e.paragraph, 0, {});
            case Element::Kind::BulletList:
            case Element::Kind::NumberedList: {
                int n = 0;
                for (const auto& item : e.items) {
                    // The counter advances only in the numbered branch. It counts items, so an
                    // item that yields no lines still uses up its number.
                    std::string marker = e.kind == Element::Kind::BulletList ? "\xE2\x80\x93" : std::to_string(++n) + ".";
                    QWL_TRY(flow(item, mm(kListIndentMm), marker));
                }
                return ok_status();
            }
            case Element::Kind::PageBreak: return new_page();
        }
        return ok_status();
    }

    // Works with its own y and leaves y_ and fresh_ alone, so a decorator can draw headers without
    // moving the body text. The area's width sets the line breaks; its height is not checked.
    Status lay_out_paragraph(const Paragraph& p, const Area& area) override {
        Prepared prep = prepare(p);
        double y = area.y;
        for (const auto& line : break_lines(prep.pieces, area.width, measurer(prep))) {
            double h = height_of(prep, line);
            draw_line(prep, line, area.x, area.width, p.align, y, h, {});
            y += h;
        }
        return ok_status();
    }

private:
    // The vectors run in parallel, with one entry for each piece of the paragraph. The piece
    // numbers in a Line index all of them.
    struct Prepared {
        std::vector<Piece> pieces;  // cleaned
        std::vector<int> face;
        std::vector<double> size, spacing;
    };

    Prepared prepare(const Paragraph& p) const {
        Prepared out;
        out.pieces.reserve(p.pieces.size());
        for (const auto& piece : p.pieces) {
            Piece c = piece;
            if (needs_cleaning(c.text)) c.text = clean_text(c.text);
            out.face.push_back(FontFamily::face_index(c.style.bold, c.style.italic));
            out.size.push_back(c.style.size.value_or(doc_.style().size));
            out.spacing.push_back(c.style.line_spacing.value_or(doc_.style().line_spacing));
            out.pieces.push_back(std::move(c));
        }
        return out;
    }

    // The returned function refers to `prep` and does not copy it, so `prep` must outlive every
    // use of the function.
    Measure measurer(const Prepared& prep) const {
        return [this, &prep](std::size_t piece, std::string_view text) {
            return fam_.text_width(prep.face[piece], text, prep.size[piece]);
        };
    }

    double piece_height(const Prepared& prep, std::size_t i) const {
        return fam_.line_height(prep.face[i], prep.size[i], prep.spacing[i]);
    }

    // The tallest piece sets the height. A blank line has no segments and takes the height of the
    // break piece that ended it, so a break in a larger size leaves a taller gap.
    double height_of(const Prepared& prep, const Line& line) const {
        double h = 0;
        for (const auto& s : line.segments) h = std::max(h, piece_height(prep, s.piece));
        if (line.segments.empty() && line.break_piece) h = piece_height(prep, *line.break_piece);
        return h;
    }

    double bottom() const { return area_.y + area_.height; }

    // Lays a paragraph out from the current position, line by line, moving
    // to a new page when a line does not fit.
    Status flow(const Paragraph& p, double indent, const std::optional<std::string>& marker) {
        Prepared prep = prepare(p);
        double width = area_.width - indent;
        auto lines = break_lines(prep.pieces, width, measurer(prep));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            double h = height_of(prep, lines[i]);
            if (y_ + h > bottom() + kSlack) {
                // A page where nothing has taken space offers all the room there is, so a line
                // that fails here would fail on each further page. Without this test such a line
                // would first leave an empty page behind.
                if (fresh_) return err(kCouldNotFit);
                QWL_TRY(new_page());
                // Tested again because the decorator may answer a different area for the new page.
                if (y_ + h > bottom() + kSlack) return err(kCouldNotFit);
            }
            // Only the first line carries the marker; the item's later lines keep the indent
            // alone.
            draw_line(prep, lines[i], area_.x + indent, width, p.align, y_, h, i == 0 ? marker : std::nullopt);
            y_ += h;
            fresh_ = false;
        }
        return ok_status();
    }

    void set_font(int face, double size) {
        cairo_set_font_face(cr_, fam_.face(face).cairo);
        cairo_set_font_size(cr_, size);
    }

    // Draws `text` with its first glyph's origin at (x, baseline), one glyph
    // per code point at the advances the measuring used. The clusters carry
    // the text into the PDF, so it can be searched and copied.
    void draw_text(int face, double size, std::string_view text, double x, double baseline) {
        const FontFamily::Face& f = fam_.face(face);
        glyphs_.clear();
        clusters_.clear();
        for (std::size_t i = 0; i < text.size();) {
            std::size_t start = i;
            const auto& g = f.glyph(next_code_point(text, i));
            glyphs_.push_back(cairo_glyph_t{g.index, x, baseline});
            // Each cluster maps the bytes of one code point to one glyph. cairo requires the
            // clusters to cover the text exactly, which holds because `i` runs over every byte.
            clusters_.push_back(cairo_text_cluster_t{static_cast<int>(i - start), 1});
            x += g.advance * size;
        }
        if (glyphs_.empty()) return;
        set_font(face, size);
        cairo_show_text_glyphs(cr_, text.data(), static_cast<int>(text.size()), glyphs_.data(), static_cast<int>(glyphs_.size()),
                               clusters_.data(), static_cast<int>(clusters_.size()), cairo_text_cluster_flags_t(0));
    }

    void draw_line(const Prepared& prep, const Line& line, double x, double width, Align align, double top, double h,
                   const std::optional<std::string>& marker) {
        // The baseline sits where the tallest piece puts it: half its extra
        // line spacing above, then its ascender.
        double baseline = top;
        for (const auto& s : line.segments) {
            const FontFamily::Face& f = fam_.face(prep.face[s.piece]);
            double natural = f.height_units / f.units_per_em * prep.size[s.piece];
            // With a natural height of 14.4, a piece height of 21.6 and an ascender of 10.8, the
            // baseline is 3.6 + 10.8 = 14.4 points below the top. The largest value wins, so mixed
            // sizes share one baseline.
            double b = top + (piece_height(prep, s.piece) - natural) / 2 + f.ascender_units / f.units_per_em * prep.size[s.piece];
            baseline = std::max(baseline, b);
        }
        // A blank line has no piece to take a baseline from, yet it can carry a marker when a list
        // item begins with a line break. The document's regular face stands in.
        if (line.segments.empty()) {
            const FontFamily::Face& f = fam_.face(0);
            double natural = f.height_units / f.units_per_em * doc_.style().size;
            baseline = top + (h - natural) / 2 + f.ascender_units / f.units_per_em * doc_.style().size;
        }
        double offset = 0;
        // line.width leaves out hanging spaces, so they do not shift the text. A line of 150 in a
        // width of 200 moves by 25 when centred and by 50 when set right.
        if (align == Align::Center) offset = (width - line.width) / 2;
        else if (align == Align::Right) offset = width - line.width;
        // The marker first, so the text reads in order.
        if (marker) {
            double size = doc_.style().size;
            double w = fam_.text_width(0, *marker, size);
            // Subtracting the marker's own width aligns markers at their right edge, so "9." and
            // "10." end at the same place. The paragraph's alignment does not move them.
            draw_text(0, size, *marker, x - mm(kMarkerGapMm) - w, baseline);
        }
        for (const auto& s : line.segments)
            draw_text(prep.face[s.piece], prep.size[s.piece], s.text, x + offset + s.x, baseline);
    }

    const Document& doc_;
    const FontFamily& fam_;
    const PageDecorator& decorator_;
    cairo_t* cr_;
    cairo_font_options_t* options_;
    Area area_;
    double y_ = 0;
    bool fresh_ = true;
    std::vector<cairo_glyph_t> glyphs_;
    std::vector<cairo_text_cluster_t> clusters_;
};

// cairo calls this repeatedly as it produces output, so the bytes are appended in order to the
// string passed as the closure.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

bool is_font_status(cairo_status_t s) {
    return s == CAIRO_STATUS_FREETYPE_ERROR || s == CAIRO_STATUS_FONT_TYPE_MISMATCH || s == CAIRO_STATUS_USER_FONT_ERROR ||
           s == CAIRO_STATUS_USER_FONT_IMMUTABLE || s == CAIRO_STATUS_INVALID_CLUSTERS;
}

}  // namespace

Document::Document(FontFamily family) : family_(std::move(family)) {}

void Document::set_paper_size_mm(double width, double height) {
    width_ = mm(width);
    height_ = mm(height);
}

Result<std::string> Document::render(const FailureHook& hook) const {
    // Declared before the surface because cairo writes into it until the surface is finished.
    std::string out;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append_bytes, &out, width_, height_);
    if (!title_.empty()) cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title_.c_str());
    cairo_t* cr = cairo_create(surface);
    // The lambda keeps an early failure from leaving render directly: the cairo objects below are
    // released on every path, and the Layout is gone before its context is destroyed.
    Status laid = [&]() -> Status {
        Layout layout(*this, decorator_, cr);
        QWL_TRY(layout.begin_page());
        if (hook) QWL_TRY(hook(FailurePoint::LayoutStarted));
        for (const auto& e : elements_) QWL_TRY(layout.element(e));
        layout.finish();
        return ok_status();
    }();
    // cairo errors stick to the context, so one look after all the drawing is enough. It must come
    // before the context is destroyed.
    cairo_status_t drawn = cairo_status(cr);
    cairo_destroy(cr);
    // Finishing writes the end of the PDF through append_bytes; before that `out` is incomplete.
    // The surface status is read afterwards to include errors from this step.
    cairo_surface_finish(surface);
    cairo_status_t written = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    // A layout error takes precedence over cairo's status, since its message says more about what
    // went wrong.
    if (!laid.ok()) return std::move(laid).take_error();
    for (cairo_status_t s : {drawn, written}) {
        if (s == CAIRO_STATUS_SUCCESS) continue;
        return err(is_font_status(s) ? kFontLoadFailed : kSaveFailed);
    }
    return out;
}

namespace {

// Whether a file could be made at `path`: a name in an existing folder, not
// a folder itself. Checked before the layout, so a hopeless target costs
// nothing; the write itself can still fail and says so the same way.
bool can_create(const std::string& path) {
    namespace fs = std::filesystem;
    // A NUL inside the path would cut it short once it is passed on as a C string, naming a
    // different file.
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    fs::path target(path);
    std::error_code ec;
    // A path ending in a slash has no file name. The error_code overload makes a failed lookup
    // answer false instead of throwing.
    if (!target.has_filename() || fs::is_directory(target, ec)) return false;
    fs::path dir = target.parent_path();
    // No parent part means the name is relative to the current folder, which is accepted.
    return dir.empty() || fs::is_directory(dir, ec);
}

}  // namespace

Status Document::write_to_file(const std::string& path, const FailureHook& hook) const {
    if (!can_create(path)) return err(could_not_create_file(path));
    std::string bytes = QWL_TRY(render(hook));
    return replace_file(path, bytes, hook);
}

Status replace_file(const std::string& path, std::string_view bytes, const FailureHook& hook) {
    // Checked again here because this function can also be called on its own, without
    // write_to_file.
    if (!can_create(path)) return err(could_not_create_file(path));
    std::function<Status()> before_rename;
    // Capturing the hook by reference is enough, as the callback is used only during the call
    // below. Without a hook the callback stays empty.
    if (hook) before_rename = [&hook] { return hook(FailurePoint::TemporaryFileWritten); };
    auto failed = files::replace_file(path, bytes, before_rename);
    if (!failed) return ok_status();
    // A failure to create the temporary file reads the same as the early check. A refusal keeps
    // its own message, and every other step is reported as a failed save.
    if (failed->step == files::ReplaceStep::create) return err(could_not_create_file(path));
    if (failed->step == files::ReplaceStep::refused) return err(std::move(failed->message));
    return err(kSaveFailed);
}

}  // namespace qwl::pdf
