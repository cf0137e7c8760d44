// Writing the typesetting source of a book.
#include "format/markup/typeset_source.h"

#include <chrono>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "format/markup/markup_text.h"
#include "format/markup/matter_pages.h"
#include "format/markup/profile_limits.h"
#include "format/markup/running_heads.h"
#include "profile_defaults_gen.h"
#include "db/books.h"
#include "db/chapters.h"
#include "db/settings.h"

namespace qwl::format {
namespace {

namespace pd = defaults::paragraph;
namespace hd = defaults::headings;
namespace ld = defaults::print_layout;

// Builds the Typst text of a whole book from a profile and database rows. gather_typeset_inputs
// loads the data; build_typst_document then clamps the profile, derives body and page values once
// and hands them to the writers, whose strings it joins at the end. The vertical measures serve
// one aim, keeping text on a grid of equal line pitches, from body_values through the qwl-*
// definitions to the heading and paragraph rules. A gap changed in one of them therefore has to be
// checked against the others.
std::string pt(double v) { return markup_number(v) + "pt"; }

// The texts are escaped because they land inside content brackets. Empty values still define their
// name, since a running head that refers to an undefined name would stop the compile. These lines
// must come before the running heads.
void write_book_variables(std::string& out, const TypesetInputs& in) {
    out += "#let qwl-book-title = [" + escape_typst(in.book_title) + "]\n";
    out += "#let qwl-author-name = [" + escape_typst(in.author_name) + "]\n";
    out += "#let qwl-series-name = [" + escape_typst(in.series_name) + "]\n";
    out += "#let qwl-series-number = [" + escape_typst(in.series_number) + "]\n";
    out += "\n";
}

void write_page_setup(std::string& out, const PageGeometry& g) {
    out += "#set page(\n";
    out += "  width: " + markup_number(g.width) + "in,\n";
    out += "  height: " + markup_number(g.height) + "in,\n";
    out += "  margin: (top: " + markup_number(g.top) + "in, bottom: " + markup_number(g.bottom) +
           "in, outside: " + markup_number(g.outside) + "in, inside: " + markup_number(g.inside) + "in),\n";
    out += ")\n\n";
}

}  // namespace

BodyValues body_values(const db::FormatProfile& profile, const CategorySettings& typography,
                       const CategorySettings& paragraph, const CategorySettings& print_layout) {
    BodyValues b;
    // A blank family falls back as the Typography editor shows it: the
    // profile's column, then the default face.
    b.font = typography.text("font", profile.font_body);
    if (b.font.empty()) b.font = profile.font_body;
    if (b.font.empty()) b.font = defaults::profile_columns::font_body;
    b.size = typography.number("size_pt", profile.font_size_pt);
    b.line_spacing = typography.number("line_spacing", profile.line_spacing);
    // The two edges make a line box exactly one size tall, and the leading fills the rest of the
    // pitch. Size 11 at spacing 1.4 gives pitch 15.4, edges 8.25 and -2.75, and leading 4.4.
    b.pitch = b.line_spacing * b.size;
    b.top_edge = 0.75 * b.size;
    b.bottom_edge = -0.25 * b.size;
    b.leading = b.pitch - b.size;
    const std::string style = paragraph.text("paragraph_style", pd::paragraph_style);
    const bool indented = style == "indented" || style == "both";
    const bool spaced = style == "spaced" || style == "both";
    b.indent_em = indented ? paragraph.number("indent_em", pd::indent_em) : 0;
    // Without a spaced style the gap is the ordinary leading in em, 0.4 at spacing 1.4, so
    // paragraphs follow each other like lines.
    b.gap_em = spaced ? paragraph.number("spacing_em", pd::spacing_em) : b.line_spacing - 1;
    // std::round takes halves away from zero; a quotient that is not a number
    // (a zero pitch) leaves one line.
    const double lines = std::round((b.gap_em * b.size + b.size) / b.pitch);
    // The gap snaps to whole grid lines. With size 11 and pitch 15.4, a gap of 1.5 em gives 27.5 /
    // 15.4 = 1.79, so 2 lines and a spacing of 30.8 - 11 = 19.8. A gap of 0.4 em gives 1 line and
    // 4.4, the same as the leading.
    b.grid_lines_per_gap = lines > 1 ? lines : 1;
    b.paragraph_spacing = b.grid_lines_per_gap * b.pitch - b.size;
    b.justify = print_layout.boolean("justify", ld::justify);
    b.hyphenate = print_layout.boolean("hyphens", ld::hyphens);
    return b;
}

PageGeometry page_geometry(const db::FormatProfile& profile, const CategorySettings& layout, bool header_content,
                           bool footer_content, bool extend_no_header, bool extend_no_footer) {
    const double bleed = layout.boolean("bleed_enabled", ld::bleed_enabled) ? layout.number("bleed_in", ld::bleed_in) : 0;
    double top = layout.number("margin_top_in", profile.margin_top_in);
    double bottom = layout.number("margin_bottom_in", profile.margin_bottom_in);
    const double outside = layout.number("margin_outside_in", profile.margin_outside_in);
    const double inside = layout.number("margin_inside_in", profile.margin_inside_in);
    // An empty area gives up 40 percent of its margin, with a floor of 0.375: 0.75 becomes 0.45,
    // while 0.5 would give 0.3 and becomes 0.375. This comes before the bleed is added, so the
    // bleed is not scaled.
    if (extend_no_header && !header_content) top = std::max(0.6 * top, 0.375);
    if (extend_no_footer && !footer_content) bottom = std::max(0.6 * bottom, 0.375);
    PageGeometry g;
    g.bleed = bleed;
    // Bleed is added once across, as the inside edge lies at the spine, and twice down. A 6 by 9
    // trim with 0.125 bleed gives 6.125 by 9.25. The outside margin grows by the same amount, so
    // text_width() does not change.
    g.width = profile.trim_width_in + bleed;
    g.height = profile.trim_height_in + 2 * bleed;
    g.top = top + bleed;
    g.bottom = bottom + bleed;
    g.outside = outside + bleed;
    g.inside = inside;
    return g;
}

// The definitions go first because the heading rules and running heads call them by name. Bodies
// are measured at qwl-tw so that they wrap as on the page. qwl-snap-open rounds body plus gap up
// to whole pitches and takes the gap off again: with pitch 15.4 and gap 4.4, a height of 40 gives
// 44.4 / 15.4 = 2.88, so 3 lines and a block of 41.8.
void write_grid_definitions(std::string& out, const BodyValues& b, const PageGeometry& page) {
    out += "#let qwl-pitch = " + pt(b.pitch) + "\n";
    out += "#let qwl-size = " + pt(b.size) + "\n";
    out += "#let qwl-gap = " + pt(b.paragraph_spacing) + "\n";
    out += "#let qwl-tw = " + markup_number(page.text_width()) + "in\n";
    // qwl-snap-band stands between paragraphs. The text above ends one leading short of a whole
    // pitch, and leading plus size is one pitch, so taking off the size and both gaps puts the
    // next line back on the grid. Height 14 and pad 16.5 with size 11, gap 4.4 and pitch 15.4 give
    // 50.3 / 15.4 = 3.27, so 4 lines and a band of 41.8; top-weight splits the spare 27.8. The
    // 0.001 keeps a rounding error from costing a whole line.
    out += "#let qwl-snap-open(body) = context {\n"
           "  let m = measure(body, width: qwl-tw).height\n"
           "  let n = calc.max(1, calc.ceil((m + qwl-gap) / qwl-pitch - 0.001))\n"
           "  block(width: 100%, height: n * qwl-pitch - qwl-gap, body)\n"
           "}\n"
           "#let qwl-snap-band(body, sticky: false, pad: 0pt, top-weight: 0.5) = context {\n"
           "  let m = measure(body, width: qwl-tw).height\n"
           "  let cost = qwl-size + 2 * qwl-gap\n"
           "  let n = calc.max(1, calc.ceil((m + pad + cost) / qwl-pitch - 0.001))\n"
           "  let h = n * qwl-pitch - cost\n"
           "  block(width: 100%, height: h, sticky: sticky)[\n"
           "    #v((h - m) * top-weight)\n"
           "    #body\n"
           "  ]\n"
           "}\n"
           // Small capitals with any face: the face's own where it has them
           // (its small-cap forms change the width of the lower-case
           // alphabet), else capitals at 0.74 em for the lower-case letters,
           // as the lead-in draws them; the default faces have none.
           "#let qwl-smallcaps(body) = context {\n"
           "  let abc = \"abcdefghijklmnopqrstuvwxyz\"\n"
           "  if measure(smallcaps(abc)).width != measure(text(abc)).width { smallcaps(body) } else {\n"
           "    show regex(\"\\\\p{Ll}+\"): it => text(size: 0.74em, upper(it.text))\n"
           "    body\n"
           "  }\n"
           "}\n"
           "\n";
}

void write_heading_rules(std::string& out, const CategorySettings& h, const BodyValues& body) {
    // Above and below use the same gap that qwl-snap-band takes off twice; another value here
    // would break that sum.
    out += "#show heading: set block(above: " + pt(body.paragraph_spacing) + ", below: " +
           pt(body.paragraph_spacing) + ")\n";
    // A level 1 heading draws nothing but stays in the document, so the running heads can still
    // query its title and page.
    out += "#show heading.where(level: 1): it => {}\n\n";
    struct Level {
        int level;
        const char* prefix;
        bool enabled;
        std::string_view font;
        double size;
        std::string_view align, style;
        double tracking, above, below;
        bool rule_above, rule_below;
    };
    const Level levels[] = {
        {2, "h2", hd::h2_enabled, hd::h2_font, hd::h2_size_pt, hd::h2_align, hd::h2_style, hd::h2_tracking_em,
         hd::h2_space_above_em, hd::h2_space_below_em, hd::h2_rule_above, hd::h2_rule_below},
        {3, "h3", hd::h3_enabled, hd::h3_font, hd::h3_size_pt, hd::h3_align, hd::h3_style, hd::h3_tracking_em,
         hd::h3_space_above_em, hd::h3_space_below_em, hd::h3_rule_above, hd::h3_rule_below},
        {4, "h4", hd::h4_enabled, hd::h4_font, hd::h4_size_pt, hd::h4_align, hd::h4_style, hd::h4_tracking_em,
         hd::h4_space_above_em, hd::h4_space_below_em, hd::h4_rule_above, hd::h4_rule_below},
    };
    for (const Level& lv : levels) {
        auto key = [&](const char* name) { return std::string(lv.prefix) + name; };
        // A level that is switched off gets no rule of its own and keeps Typst's heading look.
        if (!h.boolean(key("_enabled"), lv.enabled)) continue;
        const std::string font = h.text(key("_font"), lv.font);
        const double size_pt = h.number(key("_size_pt"), lv.size);
        const std::string align_setting = h.text(key("_align"), lv.align);
        const std::string_view align = markup_alignment(align_setting, "left");
        const std::string style = h.text(key("_style"), lv.style);
        const double tracking = h.number(key("_tracking_em"), lv.tracking);
        const double a = h.number(key("_space_above_em"), lv.above);
        const double b = h.number(key("_space_below_em"), lv.below);
        // The spaces count in em of the body size, not the heading's. With body size 11, 1 above
        // and 0.5 below give a pad of 16.5 and a weight of 0.667, so two thirds of the spare
        // height goes on top. A sum of zero takes an even split instead of dividing by zero.
        const double pad = body.size * (a + b);
        const double top_weight = a + b > 0 ? a / (a + b) : 0.5;
        const std::string rule_gap = pt(0.3 * body.size);
        out += fmt::format("#show heading.where(level: {}): it => {{\n", lv.level);
        out += "  qwl-snap-band(pad: " + pt(pad) + ", top-weight: " + markup_number(top_weight) + ")[\n";
        if (h.boolean(key("_rule_above"), lv.rule_above)) out += "  #line(length: 100%, stroke: 0.5pt)\n  #v(" + rule_gap + ")\n";
        out += "  #{\n";
        out += "    set text(size: " + pt(size_pt) + ")\n";
        out += "    set text(top-edge: 0.75em, bottom-edge: -0.25em)\n";
        if (!font.empty()) out += "    set text(font: \"" + escape_typst_string(font) + "\")\n";
        if (style == "bold") out += "    set text(weight: \"bold\")\n";
        else if (style == "italic") out += "    set text(style: \"italic\")\n";
        if (tracking > 0) out += "    set text(tracking: " + markup_number(tracking) + "em)\n";
        // Capitals have to wrap the heading's body, while bold and italic are text properties set
        // above. An unknown style leaves the body plain.
        const char* shown = style == "smallcaps" ? "qwl-smallcaps(it.body)" : style == "uppercase" ? "upper(it.body)" : "it.body";
        out += fmt::format("    align({}, {})\n", align, shown);
        out += "  }\n";
        if (h.boolean(key("_rule_below"), lv.rule_below)) out += "  #v(" + rule_gap + ")\n  #line(length: 100%, stroke: 0.5pt)\n";
        out += "  ]\n";
        out += "}\n\n";
    }
}

// The ladder value sets no hard limit on hyphens in a row; it only raises the price of
// hyphenating. "low" with 2 gives 320 * 1.8 = 576, "high" with 3 gives 35 * 1.35 = 47.25.
double hyphenation_cost(std::string_view aggressiveness, std::int64_t ladder) {
    const double base = aggressiveness == "low" ? 320 : aggressiveness == "high" ? 35 : 100;
    const double factor = ladder == 2 ? 1.8 : ladder == 3 ? 1.35 : ladder == 4 ? 1.15 : 1.0;
    return base * factor;
}

// Values without a case of their own, such as 5, cost 160; 0 turns the penalty off.
double runt_cost(std::int64_t min_chars) {
    switch (min_chars) {
        case 0: return 0;
        case 3: return 100;
        case 8: return 260;
        default: return 160;
    }
}

void write_paragraph_rules(std::string& out, const BodyValues& body, const CategorySettings& paragraph) {
    out += "#set par(first-line-indent: " + markup_number(body.indent_em) + "em, spacing: " +
           pt(body.paragraph_spacing) + ")\n";
    // Blocks share the paragraph spacing, so the grid holds whichever of the two follows the
    // other.
    out += "#set block(spacing: " + pt(body.paragraph_spacing) + ")\n";
    const double hyphenation = hyphenation_cost(paragraph.text("hyphen_aggressiveness", pd::hyphen_aggressiveness),
                                                paragraph.integer("max_consecutive_hyphens", pd::max_consecutive_hyphens));
    const double runt = runt_cost(paragraph.integer("last_line_min_chars", pd::last_line_min_chars));
    // At 0% Typst does not move lines between pages to avoid widows and orphans.
    out += "#set text(costs: (hyphenation: " + markup_rounded(hyphenation) + "%, runt: " + markup_rounded(runt) +
           "%, widow: 0%, orphan: 0%))\n\n";
}

TypesetSource build_typst_document(const TypesetInputs& in) {
    // Values out of the typesetting's ranges (an older file may hold them)
    // are clamped before anything is written from them.
    const db::FormatProfile profile = bounded_profile(in.profile);
    const CategorySettings layout(profile.print_layout_json), typography(profile.typography_json),
        paragraph(profile.paragraph_json), header_footer(profile.header_footer_json),
        headings(profile.headings_json), chapter_headings(profile.chapter_headings_json),
        breaks(profile.breaks_json);

    TypesetSource src;
    // Read before the geometry, because extending a margin depends on whether its area has
    // content. The result points into header_footer, which must therefore outlive every use of
    // heads.
    const RunningHeads heads = RunningHeads::read(header_footer);
    const BodyValues body = body_values(profile, typography, paragraph, layout);
    const PageGeometry page = page_geometry(profile, layout, heads.header_content, heads.footer_content,
                                            heads.extend_no_header, heads.extend_no_footer);

    std::string main;
    write_book_variables(main, in);
    write_page_setup(main, page);
    install_header(main, heads, true);
    // With page numbers in the header only, "footer: none" keeps Typst from also drawing a number
    // at the foot once page numbering is set.
    if (heads.footer_content) install_footer(main, heads, true);
    else if (heads.page_numbers) main += "#set page(footer: none)\n\n";
    write_paragraph_rules(main, body, paragraph);

    MatterContext ctx;
    ctx.body_font = body.font;
    ctx.body_size_pt = body.size;
    ctx.heads = &heads;
    ctx.images = &src.image_files;
    ctx.db = in.db;
    ctx.preview = in.preview;
    // Front matter, chapters and back matter append to the same label list, so they must be
    // written in document order.
    write_front_matter(main, src.section_labels, in.front_pages, ctx);
    ChapterContext chapter_ctx;
    chapter_ctx.body_font = body.font;
    chapter_ctx.size = body.size;
    chapter_ctx.top_edge = body.top_edge;
    chapter_ctx.bottom_edge = body.bottom_edge;
    chapter_ctx.leading = body.leading;
    chapter_ctx.indent_em = body.indent_em;
    chapter_ctx.paragraph_spacing = body.paragraph_spacing;
    chapter_ctx.justify = body.justify;
    chapter_ctx.hyphenate = body.hyphenate;
    chapter_ctx.page_width_in = page.width;
    chapter_ctx.page_height_in = page.height;
    chapter_ctx.images = &src.image_files;
    chapter_ctx.db = in.db;
    chapter_ctx.preview = in.preview;
    chapter_ctx.widow_tracking = &in.widow_tracking;
    chapter_ctx.drop_caps_available = in.drop_caps_available;
    src.paragraph_count = write_chapters(main, src.section_labels, in.chapters, chapter_headings, paragraph, breaks,
                                         chapter_ctx, &src.chapter_starts);
    write_back_matter(main, src.section_labels, in.back_pages, ctx);

    std::string rules;
    write_heading_rules(rules, headings, body);
    std::string grid;
    write_grid_definitions(grid, body, page);
    // Both conditions count: without the module the profile's wish is passed over, so the source
    // never imports a file the engine was not given.
    const bool drop_caps = in.drop_caps_available && paragraph.boolean("drop_cap_enabled", pd::drop_cap_enabled);

    src.text.reserve(grid.size() + rules.size() + main.size() + 64);
    src.text = std::move(grid);
    if (drop_caps) {
        src.text += kDropCapImport;
        src.text += "\n";
    }
    src.text += rules;
    const std::size_t main_at = src.text.size();
    // write_chapters counts from the start of the main text, so the length of all that precedes it
    // is added. With 3000 bytes in front, a chapter at 1200 moves to 4200. A new piece placed
    // before the main text must be appended before main_at is taken.
    for (auto& at : src.chapter_starts) at += main_at;
    src.text += main;
    return src;
}

Result<TypesetInputs> gather_typeset_inputs(sql::Database& db, std::int64_t profile_id, bool preview,
                                            GatherTiming* timing) {
    auto profile = db::load_format_profile(db, profile_id);
    if (!profile.ok()) return std::move(profile).take_error();
    // A failed query passes on its own error, while a query that finds no row answers
    // kProfileNotFound.
    if (!profile.value()) return err(db::kProfileNotFound);
    return gather_typeset_inputs(db, std::move(*profile.value()), preview, timing);
}

Result<TypesetInputs> gather_typeset_inputs(sql::Database& db, db::FormatProfile profile, bool preview,
                                            GatherTiming* timing) {
    using Clock = std::chrono::steady_clock;
    auto since = [](Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); };
    const std::int64_t profile_id = profile.id;
    const auto db_start = Clock::now();
    auto pages = db::list_format_pages(db);
    if (!pages.ok()) return std::move(pages).take_error();
    auto excluded = db::list_profile_exclusions(db, profile_id);
    if (!excluded.ok()) return std::move(excluded).take_error();

    TypesetInputs in;
    in.profile = std::move(profile);
    auto shown = drop_excluded_pages(std::move(pages).take(),
                                     std::set<std::int64_t>(excluded.value().begin(), excluded.value().end()));
    in.front_pages = select_front_pages(shown);
    auto chapters = db::list_chapters(db);
    if (!chapters.ok()) return std::move(chapters).take_error();
    // The first timing ends with the chapter rows and the second covers the loop below; the later
    // reads of title and settings fall in neither.
    if (timing) timing->db_load_ms = since(db_start);
    const auto doc_start = Clock::now();
    // Titles are moved out of the rows, so the rows must not be read for them after this loop.
    for (auto& c : chapters.value()) {
        TypesetChapter t;
        t.id = c.id;
        t.title = std::move(c.title);
        t.subtitle = std::move(c.subtitle);
        t.chapter_image_id = c.chapter_image_id;
        t.exclude_from_numbering = c.exclude_from_numbering;
        t.use_title_as_number = c.use_title_as_number;
        t.blocks = manuscript::document_blocks_for_typesetting(c.content);
        in.chapters.push_back(std::move(t));
    }
    if (timing) timing->ydoc_extract_ms = since(doc_start);
    in.back_pages = select_back_pages(shown);
    // Unlike the queries above, a failed read of the title or a setting does not end the
    // gathering; the text just stays empty.
    if (auto book = db::get_book_row(db); book.ok()) in.book_title = book.value().title;
    auto setting = [&](const char* key) {
        auto v = db::get_book_setting_value(db, key);
        return v.ok() && v.value() ? *v.value() : std::string();
    };
    in.author_name = setting("author_name");
    in.series_name = setting("series_name");
    in.series_number = setting("series_number");
    // Only the address is kept, so the database must outlive the inputs and the build made from
    // them.
    in.db = &db;
    in.preview = preview;
    return in;
}

}  // namespace qwl::format
