// The chapters in the typesetting source: each chapter's opening (page break,
// label, optional image page, hidden level-1 heading, the visible heading
// block fitted to the grid), its body (anchored paragraphs, opening paragraphs
// with drop cap and small-capital lead-in, scene-break bands) and the texts of
// chapter numbers. Nothing here fails: settings of the wrong kind take their
// fallbacks and images that do not resolve are left out.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/markup/category_settings.h"
#include "format/engine/compile.h"
#include "manuscript/doc_blocks.h"
#include "util/sqlite.h"

namespace qwl::format {

struct TypesetChapter {
    std::int64_t id = 0;
    std::string title;
    std::string subtitle;
    std::optional<std::int64_t> chapter_image_id;
    bool exclude_from_numbering = false;
    bool use_title_as_number = false;
    std::vector<manuscript::DocBlock> blocks;
};

// Paragraph number -> letter spacing in em, set by widow fitting.
using WidowTracking = std::map<std::uint64_t, double>;

// Roman numeral in capitals, no upper limit; empty for 0.
std::string to_roman(std::uint64_t n);
// "numeric" 7, "chapter_numeric" Chapter 7, "word" Seven (1..59, digits
// otherwise), "chapter_word", "roman" VII, "chapter_roman"; any other format
// "Chapter 7".
std::string format_chapter_number(std::uint64_t n, std::string_view format);

// A lead-in's small capitals: lower-case characters upper-cased (full
// mapping) at 0.74 em, the rest unchanged, each stretch escaped.
std::string small_caps_markup(std::string_view text);

// What the chapters need of the rest of the source.
struct ChapterContext {
    std::string body_font;
    double size = 0, top_edge = 0, bottom_edge = 0, leading = 0, indent_em = 0, paragraph_spacing = 0;
    bool justify = true, hyphenate = true;
    double page_width_in = 0, page_height_in = 0;  // bleed included
    ImageFileMap* images = nullptr;
    sql::Database* db = nullptr;
    bool preview = false;
    const WidowTracking* widow_tracking = nullptr;
    // False when the drop-cap module cannot be had: drop caps are then left
    // out as if they were off.
    bool drop_caps_available = true;
};

// The tallest drop cap the markup writes, in lines.
inline constexpr std::int64_t kMaxDropCapLines = 10;

// Writes all chapters in order, appending "qwl-ch-<id>" to `labels` for each
// and, with `starts`, the size of `out` where each chapter's markup begins (a
// line start). Answers the number of anchored paragraphs written.
std::uint64_t write_chapters(std::string& out, std::vector<std::string>& labels,
                             const std::vector<TypesetChapter>& chapters, const CategorySettings& chapter_headings,
                             const CategorySettings& paragraph, const CategorySettings& breaks,
                             const ChapterContext& ctx, std::vector<std::size_t>* starts = nullptr);

}  // namespace qwl::format
