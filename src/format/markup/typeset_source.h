// The typesetting source of one book: a single Typst text that the engine
// compiles into the print layout. It is written from the format profile, the
// book's matter pages and its variables; equal inputs give an equal text, so
// the widow fitting can rebuild it and compare like with like.
//
// The source is four pieces in this order: the baseline grid definitions, the
// drop-cap package import (only with drop caps on), the heading rules, and
// the main text (book variables, page set-up, running heads, paragraph and
// line-breaking rules, front matter, body numbering, chapters, back matter).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/format_pages.h"
#include "db/format_profiles.h"
#include "format/markup/category_settings.h"
#include "format/markup/chapters.h"
#include "format/engine/compile.h"
#include "util/sqlite.h"

namespace qwl::format {

struct TypesetInputs {
    db::FormatProfile profile;
    std::vector<db::FormatPage> front_pages;  // in display order
    std::vector<TypesetChapter> chapters;     // in book order
    std::vector<db::FormatPage> back_pages;
    std::string book_title, author_name, series_name, series_number;
    sql::Database* db = nullptr;  // must be set; read only for images
    bool preview = false;         // the preview copies of images
    WidowTracking widow_tracking;  // empty until widow fitting tightens paragraphs
    // False when the program's drop-cap module cannot be had: the source then
    // neither imports it nor writes drop caps (the book is shown without them).
    bool drop_caps_available = true;
};

// The line that imports the program's own drop cap (Typst markup shipped with
// the program, handed to the engine with each compile; nothing is fetched).
inline constexpr std::string_view kDropCapImport = "#import \"/qwl/dropcap.typ\": dropcap\n";

struct TypesetSource {
    std::string text;
    std::vector<std::string> section_labels;  // in document order
    ImageFileMap image_files;
    std::uint64_t paragraph_count = 0;
    // Where each chapter's markup begins in `text`: byte offsets of line
    // starts, ascending. The engine gets each chapter as a file of its own.
    std::vector<std::size_t> chapter_starts;
};

// The body-text values of a profile, derived once per source.
struct BodyValues {
    std::string font;
    double size = 0, line_spacing = 0;
    double pitch = 0, top_edge = 0, bottom_edge = 0, leading = 0;
    double indent_em = 0, gap_em = 0;
    double grid_lines_per_gap = 1;
    double paragraph_spacing = 0;
    bool justify = true, hyphenate = true;
};
BodyValues body_values(const db::FormatProfile& profile, const CategorySettings& typography,
                       const CategorySettings& paragraph, const CategorySettings& print_layout);

// The page set-up: width, height and margins in inches, bleed included.
struct PageGeometry {
    double width = 0, height = 0, top = 0, bottom = 0, outside = 0, inside = 0, bleed = 0;
    double text_width() const { return width - outside - inside; }
};
PageGeometry page_geometry(const db::FormatProfile& profile, const CategorySettings& print_layout,
                           bool header_content, bool footer_content, bool extend_no_header, bool extend_no_footer);

// The sections, each appending to `out`.
void write_grid_definitions(std::string& out, const BodyValues& body, const PageGeometry& page);
void write_heading_rules(std::string& out, const CategorySettings& headings, const BodyValues& body);
void write_paragraph_rules(std::string& out, const BodyValues& body, const CategorySettings& paragraph);
// Hyphenation and runt costs in percent, before rounding.
double hyphenation_cost(std::string_view aggressiveness, std::int64_t max_consecutive_hyphens);
double runt_cost(std::int64_t last_line_min_chars);

// The whole source. Never fails.
TypesetSource build_typst_document(const TypesetInputs& in);

// The inputs for profile `profile_id` of the open project: the profile, the
// active book's matter pages less the profile's exclusions, split into front
// and back, the live chapters with their blocks, the book's title and its author, series and number settings
// (empty when unset or unreadable). "Profile not found" for an id without a
// row; a failing page or exclusion query answers its error.
struct GatherTiming {
    double db_load_ms = 0;       // matter pages, exclusions and chapter rows
    double ydoc_extract_ms = 0;  // decoding the chapters' content documents
};
Result<TypesetInputs> gather_typeset_inputs(sql::Database& db, std::int64_t profile_id, bool preview,
                                            GatherTiming* timing = nullptr);
// The same for a profile the caller has already read.
Result<TypesetInputs> gather_typeset_inputs(sql::Database& db, db::FormatProfile profile, bool preview,
                                            GatherTiming* timing = nullptr);

}  // namespace qwl::format
