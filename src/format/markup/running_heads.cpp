// Markup of the running headers and footers.
#include "format/markup/running_heads.h"

#include <array>

#include <fmt/format.h>

#include "format/markup/markup_text.h"
#include "profile_defaults_gen.h"

namespace qwl::format {
namespace {

// Turns a profile's slot settings into Typst page settings whose text is worked out during layout.
// RunningHeads::read comes first: it records which areas hold anything and keeps a pointer to the
// slots. The install functions then write one page setting per filled area, going through
// build_header_footer for the page side, header_footer_row for the three cells and
// header_footer_slot for one cell. The slots are read again while rows are written, so the
// settings object must still be alive then.
constexpr std::array<const char*, 6> kSlotPlaces = {"verso_{}_left",  "verso_{}_center", "verso_{}_right",
                                                    "recto_{}_left",  "recto_{}_center", "recto_{}_right"};

// The pattern is picked at run time, so fmt takes it only through fmt::runtime. "recto_{}_left"
// with "footer" gives the key "recto_footer_left".
std::string slot_name(const char* place, std::string_view area) { return fmt::format(fmt::runtime(place), area); }

void install(std::string& out, const RunningHeads& heads, std::string_view area, bool separator, bool blank_line) {
    out += fmt::format("#set page({}: context {{\n", area);
    // Collects the pages that carry a level 1 heading and draws the row only on the others. The
    // same flag must guard the closing brace after the row, or the Typst braces would not balance.
    if (heads.suppress_on_chapter_start) {
        out += "  let ch-pages = query(heading.where(level: 1)).map(h => h.location().page())\n";
        out += "  if not ch-pages.contains(here().page()) {\n";
    }
    build_header_footer(out, heads.slots, area, separator, heads.separator_thickness_pt, heads.margin_left_in,
                        heads.margin_right_in);
    if (heads.suppress_on_chapter_start) out += "  }\n";
    out += "})\n";
    if (blank_line) out += "\n";
}

}  // namespace

HeaderFooterSlot read_header_footer_slot(const JsonIn* slots, std::string_view name) {
    HeaderFooterSlot slot;
    const JsonIn* obj = slots ? json_object(*slots, name) : nullptr;
    // Two kinds of default apply: without an object the struct's own "none" stays, while an object
    // that lacks a field takes that field's generated default.
    if (!obj) return slot;
    namespace sd = defaults::header_footer_slot;
    slot.content = json_text(*obj, "content").value_or(std::string(sd::content));
    slot.custom = json_text(*obj, "custom").value_or(std::string(sd::custom));
    slot.font = json_text(*obj, "font").value_or(std::string(sd::font));
    slot.size_pt = json_number(*obj, "size_pt").value_or(sd::size_pt);
    slot.style = json_text(*obj, "style").value_or(std::string(sd::style));
    return slot;
}

void header_footer_slot(std::string& out, const HeaderFooterSlot& slot) {
    std::string content;
    const std::string& c = slot.content;
    // The query takes the last level 1 heading before the slot's own place and shows nothing ahead
    // of the first one. Only "custom" is escaped, being plain text; the other kinds are Typst
    // code. An unknown kind writes nothing.
    if (c == "chapter_title")
        content = "#{ let hdgs = query(heading.where(level: 1).before(here())); if hdgs.len() > 0 { hdgs.last().body } }";
    else if (c == "book_title") content = "#qwl-book-title";
    else if (c == "author_name") content = "#qwl-author-name";
    else if (c == "series_name") content = "#qwl-series-name";
    else if (c == "book_number") content = "#qwl-series-number";
    else if (c == "page_number") content = "#counter(page).display()";
    else if (c == "custom") content = escape_typst(slot.custom);
    else return;

    std::string props = "size: " + markup_number(slot.size_pt) + "pt";
    if (!slot.font.empty()) props += ", font: \"" + escape_typst_string(slot.font) + "\"";
    if (slot.style == "italic") props += ", style: \"italic\"";
    // Small capitals are decided inside the slot's own font and size: the
    // face's own where it has them, drawn from capitals where it has none.
    if (slot.style == "smallcaps") content = "#qwl-smallcaps[" + content + "]";
    std::string m = "#text(" + props + ")[" + content + "]";
    if (slot.style == "uppercase") m = "#upper[" + m + "]";
    out += m;
}

void header_footer_row(std::string& out, const JsonIn* slots, std::string_view left, std::string_view center,
                       std::string_view right, bool separator, double thickness_pt, double left_in,
                       double right_in, bool footer) {
    const std::array<HeaderFooterSlot, 3> cells = {read_header_footer_slot(slots, left),
                                                   read_header_footer_slot(slots, center),
                                                   read_header_footer_slot(slots, right)};
    // Leaving before the rule is written keeps a separator from standing alone over empty slots.
    if (cells[0].content == "none" && cells[1].content == "none" && cells[2].content == "none") return;
    const std::string rule = "      line(length: 100%, stroke: " + markup_number(thickness_pt) + "pt)\n";
    if (separator && footer) out += rule + "      v(4pt)\n";
    const bool inset = left_in > 0 || right_in > 0;
    // The pad call stays open so that the grid becomes its last argument; its closing parenthesis
    // follows the grid under the same condition.
    if (inset)
        out += "      pad(left: " + markup_number(left_in) + "in, right: " + markup_number(right_in) + "in,\n      ";
    out += "      grid(columns: (1fr, 1fr, 1fr), align: (left, center, right),\n";
    out += "        [";
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // An empty slot still gets its "[]", so a lone right slot lands in the third column.
        if (cells[i].content != "none") header_footer_slot(out, cells[i]);
        out += "],\n";
        if (i < 2) out += "        [";
    }
    out += "      )\n";
    if (inset) out += "      )\n";
    if (separator && !footer) out += "      v(4pt)\n" + rule;
}

void build_header_footer(std::string& out, const JsonIn* slots, std::string_view area, bool separator,
                         double thickness_pt, double left_in, double right_in) {
    const bool footer = area == "footer";
    // "first" is the index of a left slot in kSlotPlaces, 0 for verso and 3 for recto, so the
    // table must keep left, center and right together for each side. The name strings are
    // temporaries that live until the call returns, long enough for the views.
    auto row = [&](std::size_t first) {
        header_footer_row(out, slots, slot_name(kSlotPlaces[first], area), slot_name(kSlotPlaces[first + 1], area),
                          slot_name(kSlotPlaces[first + 2], area), separator, thickness_pt, left_in, right_in,
                          footer);
    };
    // Parity follows the physical page, not the printed number, so a restarted page counter does
    // not swap the sides.
    out += "    let is-even = calc.even(here().page())\n";
    out += "    if is-even {\n";
    row(0);
    out += "    } else {\n";
    row(3);
    out += "    }\n";
}

RunningHeads RunningHeads::read(const CategorySettings& hf) {
    RunningHeads h;
    h.slots = hf.object("slots");
    for (std::string_view area : {"header", "footer"}) {
        for (const char* place : kSlotPlaces) {
            HeaderFooterSlot slot = read_header_footer_slot(h.slots, slot_name(place, area));
            // A "page_number" slot in the footer sets both page_numbers and footer_content; one in
            // the header sets page_numbers and header_content. build_typst_document relies on that
            // difference.
            if (slot.content == "page_number") h.page_numbers = true;
            // A slot counts as content when its content is a text other than
            // "none"; a slot object without a content text does not.
            if (slot.content != "none") (area == "header" ? h.header_content : h.footer_content) = true;
        }
    }
    namespace d = defaults::header_footer;
    h.suppress_on_chapter_start = hf.boolean("suppress_on_chapter_start", d::suppress_on_chapter_start);
    h.suppress_header_on_pages = hf.boolean("suppress_header_on_pages", d::suppress_header_on_pages);
    h.suppress_footer_on_pages = hf.boolean("suppress_footer_on_pages", d::suppress_footer_on_pages);
    h.header_separator = hf.boolean("header_separator", d::header_separator);
    h.footer_separator = hf.boolean("footer_separator", d::footer_separator);
    h.separator_thickness_pt = hf.number("separator_thickness_pt", d::separator_thickness_pt);
    h.margin_left_in = hf.number("margin_left_in", d::margin_left_in);
    h.margin_right_in = hf.number("margin_right_in", d::margin_right_in);
    h.extend_no_header = hf.boolean("extend_no_header", d::extend_no_header);
    h.extend_no_footer = hf.boolean("extend_no_footer", d::extend_no_footer);
    return h;
}

void install_header(std::string& out, const RunningHeads& heads, bool blank_line) {
    if (heads.header_content) install(out, heads, "header", heads.header_separator, blank_line);
}

void install_footer(std::string& out, const RunningHeads& heads, bool blank_line) {
    if (heads.footer_content) install(out, heads, "footer", heads.footer_separator, blank_line);
}

}  // namespace qwl::format
