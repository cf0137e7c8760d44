// A small PDF layout writer: styled paragraphs, lists, vertical and page
// breaks laid out top to bottom over pages of one size, drawn with cairo's
// PDF surface over FreeType faces given as TrueType bytes. The faces are
// embedded (as subsets) in the PDF.
//
// Lengths are points measured from the page's top-left corner unless a name
// says millimetres. Glyphs are placed at their unhinted advances, without
// kerning or shaping, so a text's width is the sum of its characters'
// advances and measuring and drawing always agree.
//
// Line breaking: a line breaks only after a space (U+0020); the spaces at the
// end of a line hang past its edge and do not count for its width or its
// alignment. A word wider than the whole line is broken between characters.
// A line-break piece ends its line. Lines are never hyphenated.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace qwl::pdf {

inline constexpr double kPointsPerMm = 72.0 / 25.4;
inline double mm(double millimetres) { return millimetres * kPointsPerMm; }

// The writer's failure texts.
inline constexpr const char* kCouldNotFit = "Could not fit an element on a new page";
inline constexpr const char* kFontLoadFailed = "Failed to load PDF font";
inline constexpr const char* kSaveFailed = "Failed to save document";
std::string could_not_create_file(std::string_view path);  // "Could not create file {}"

struct Area {
    double x = 0, y = 0, width = 0, height = 0;
};

// A piece's own settings; what is unset comes from the document style.
struct TextStyle {
    bool bold = false;
    bool italic = false;
    std::optional<double> size;
    std::optional<double> line_spacing;
};

struct DocStyle {
    double size = 12;
    double line_spacing = 1.5;
};

struct Piece {
    std::string text;
    TextStyle style;
    bool line_break = false;  // ends the line; its text is not drawn
};

enum class Align { Left, Center, Right };

struct Paragraph {
    std::vector<Piece> pieces;
    Align align = Align::Left;
};

struct Element {
    enum class Kind { VerticalBreak, Paragraph, BulletList, NumberedList, PageBreak };
    Kind kind = Kind::Paragraph;
    double lines = 0;            // VerticalBreak
    Paragraph paragraph;         // Paragraph
    std::vector<Paragraph> items;  // lists

    static Element vertical_break(double lines);
    static Element text(Paragraph p);
    static Element bulleted(std::vector<Paragraph> items);
    static Element numbered(std::vector<Paragraph> items);
    static Element page_break();
};

// List geometry: items are indented by this much, and the marker ends this
// far before the item's text.
inline constexpr double kListIndentMm = 10;
inline constexpr double kMarkerGapMm = 2;

// Four faces parsed from TrueType bytes: regular, bold, italic, bold italic.
// The bytes must outlive the family and every PDF made with it.
class FontFamily {
public:
    static Result<FontFamily> from_faces(const std::array<std::span<const std::uint8_t>, 4>& faces);

    FontFamily(FontFamily&&) noexcept;
    FontFamily& operator=(FontFamily&&) noexcept;
    ~FontFamily();

    // The face a style selects: 0 regular, 1 bold, 2 italic, 3 bold italic.
    static int face_index(bool bold, bool italic) { return (bold ? 1 : 0) + (italic ? 2 : 0); }

    // Height of one line: (ascender - descender + line gap) / units per em of
    // the face's horizontal header, times size, times line spacing.
    double line_height(int face, double size, double line_spacing) const;
    // Width of `text` at `size` (1 point: the width in ems).
    double text_width(int face, std::string_view text, double size) const;

    // The parsed face with its drawing handle (defined by the writer).
    struct Face;
    const Face& face(int index) const { return *faces_[index]; }

private:
    FontFamily() = default;
    std::array<std::unique_ptr<Face>, 4> faces_;
};

// One line of a broken paragraph: pieces of text in piece order.
struct LineSegment {
    std::size_t piece = 0;
    std::string text;   // what is drawn, trailing spaces of the line included
    double x = 0;       // offset from the line's start
    double width = 0;
};
struct Line {
    std::vector<LineSegment> segments;
    double width = 0;               // without the spaces that end it
    std::optional<std::size_t> break_piece;  // the line-break piece that ended it
};

// Measures the width of a text in a piece's style.
using Measure = std::function<double(std::size_t piece, std::string_view text)>;

// Breaks the pieces into lines no wider than `max_width` by the rules above.
// Pieces without text give nothing; a paragraph of only such pieces gives no
// line.
std::vector<Line> break_lines(const std::vector<Piece>& pieces, double max_width, const Measure& measure);

// What a page decorator may do besides returning the area: lay out one
// paragraph into an area of its choosing.
class PageContext {
public:
    virtual ~PageContext() = default;
    virtual Status lay_out_paragraph(const Paragraph& p, const Area& area) = 0;
};

// Called once for each page, in order, before anything is laid out on it,
// with the page's full area; answers the area the elements may use.
using PageDecorator = std::function<Result<Area>(PageContext& page, const Area& full, const DocStyle& style)>;

// Points in the writing where a test can make it fail.
enum class FailurePoint { LayoutStarted, TemporaryFileWritten };
using FailureHook = std::function<Status(FailurePoint)>;

class Document {
public:
    explicit Document(FontFamily family);

    void set_paper_size_mm(double width, double height);
    void set_page_decorator(PageDecorator d) { decorator_ = std::move(d); }
    void set_text_size(double size) { style_.size = size; }
    void set_line_spacing(double factor) { style_.line_spacing = factor; }
    void set_title(std::string title) { title_ = std::move(title); }
    void push(Element e) { elements_.push_back(std::move(e)); }

    const DocStyle& style() const { return style_; }
    const FontFamily& family() const { return family_; }
    double page_width() const { return width_; }
    double page_height() const { return height_; }

    // Lays the document out and answers the PDF's bytes.
    Result<std::string> render(const FailureHook& hook = {}) const;

    // Renders, then writes the bytes to a temporary file in the target's
    // folder and renames it over `path` once complete: a failed export never
    // empties or damages an existing file, and leaves no temporary file.
    Status write_to_file(const std::string& path, const FailureHook& hook = {}) const;

private:
    FontFamily family_;
    double width_ = mm(210), height_ = mm(297);
    PageDecorator decorator_;
    DocStyle style_;
    std::string title_;
    std::vector<Element> elements_;
};

// Writes `bytes` to `path` through a temporary file in the same folder that
// is renamed over it when complete, and removed on any failure.
Status replace_file(const std::string& path, std::string_view bytes, const FailureHook& hook = {});

}  // namespace qwl::pdf
