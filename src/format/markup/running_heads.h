// Running headers and footers of a print profile: twelve slots (left, centre
// and right of the header and the footer, for even and odd pages), their
// markup, and how the header and the footer are installed as page settings
// of the typesetting source.
#pragma once

#include <string>
#include <string_view>

#include "format/markup/category_settings.h"

namespace qwl::format {

struct HeaderFooterSlot {
    std::string content = "none";
    std::string custom;
    std::string font;
    double size_pt = 9;
    std::string style = "normal";
};

// The slot `name` of the `slots` object (absent, missing or not an object:
// an empty slot).
HeaderFooterSlot read_header_footer_slot(const JsonIn* slots, std::string_view name);

// Appends "#text(size: .., font: .., style: ..)[content]" for the slot,
// wrapped in small capitals or upper case by its style; nothing when its
// content kind shows nothing.
void header_footer_slot(std::string& out, const HeaderFooterSlot& slot);

// One line of three cells as a grid, with the footer's rule above it or the
// header's below it and an inset when either side is above 0; nothing when
// all three slots are "none".
void header_footer_row(std::string& out, const JsonIn* slots, std::string_view left, std::string_view center,
                       std::string_view right, bool separator, double thickness_pt, double left_in,
                       double right_in, bool footer);

// The body of an area's page setting: the even (verso) line or the odd
// (recto) line by the page number's parity. `area` is "header" or "footer".
void build_header_footer(std::string& out, const JsonIn* slots, std::string_view area, bool separator,
                         double thickness_pt, double left_in, double right_in);

// The settings of `header_footer_json` and the three facts the rest of the
// source depends on.
struct RunningHeads {
    const JsonIn* slots = nullptr;  // points into the category it was read from
    bool page_numbers = false;      // a slot shows "page_number"
    bool header_content = false;    // a header slot is not "none"
    bool footer_content = false;    // a footer slot is not "none"
    bool suppress_on_chapter_start = true;
    bool suppress_header_on_pages = true;
    bool suppress_footer_on_pages = true;
    bool header_separator = false;
    bool footer_separator = false;
    double separator_thickness_pt = 0.5;
    double margin_left_in = 0;
    double margin_right_in = 0;
    bool extend_no_header = false;
    bool extend_no_footer = false;

    static RunningHeads read(const CategorySettings& header_footer);
};

// "#set page(header: context {...})" with the chapter-opening suppression
// when it is on; `blank_line` adds the empty line the frame's installation
// ends with. Writes nothing without header content.
void install_header(std::string& out, const RunningHeads& heads, bool blank_line);
// The same for the footer; nothing without footer content.
void install_footer(std::string& out, const RunningHeads& heads, bool blank_line);

}  // namespace qwl::format
