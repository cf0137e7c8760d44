// Bounds of the profile values the typesetting engine receives.
#include "format/markup/profile_limits.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "format/markup/category_settings.h"
#include "format/markup/markup_text.h"

namespace qwl::format {
namespace {

// The twelve running-head slots, as the Header / Footer editor names them.
constexpr const char* kSlotNames[] = {
    "verso_header_left",  "verso_header_center",  "verso_header_right",  "verso_footer_left",
    "verso_footer_center", "verso_footer_right",  "recto_header_left",   "recto_header_center",
    "recto_header_right", "recto_footer_left",    "recto_footer_center", "recto_footer_right",
};

// A marker, not a key to look up: each_number compares a limit's key with it and then walks the
// slots. The table row uses this same constant, so the two always match.
constexpr const char* kSlotSizeKey = "slots.*.size_pt";

// Maps a column name to the member itself, so a caller can read or overwrite it. A limit with an
// empty key must name one of these columns, because plain_value and bounded_profile dereference
// the result without testing for null.
double* plain_column(db::FormatProfile& p, std::string_view column) {
    if (column == "trim_width_in") return &p.trim_width_in;
    if (column == "trim_height_in") return &p.trim_height_in;
    if (column == "margin_top_in") return &p.margin_top_in;
    if (column == "margin_bottom_in") return &p.margin_bottom_in;
    if (column == "margin_outside_in") return &p.margin_outside_in;
    if (column == "margin_inside_in") return &p.margin_inside_in;
    if (column == "font_size_pt") return &p.font_size_pt;
    if (column == "line_spacing") return &p.line_spacing;
    return nullptr;
}

// The cast only lets the const profile share the name mapping above; nothing is written through
// the pointer.
double plain_value(const db::FormatProfile& p, std::string_view column) {
    return *plain_column(const_cast<db::FormatProfile&>(p), column);
}

// Covers the documents that hold bounded numbers. trim_json has no row in the limits, so it is
// absent here and set_profile_document handles it on its own.
std::string* document_column(db::FormatProfile& p, std::string_view column) {
    if (column == "chapter_headings_json") return &p.chapter_headings_json;
    if (column == "paragraph_json") return &p.paragraph_json;
    if (column == "headings_json") return &p.headings_json;
    if (column == "breaks_json") return &p.breaks_json;
    if (column == "print_layout_json") return &p.print_layout_json;
    if (column == "typography_json") return &p.typography_json;
    if (column == "header_footer_json") return &p.header_footer_json;
    return nullptr;
}

// Returns a reference into the profile, not a copy, so it lasts only as long as the profile does.
// The column must be one that document_column knows.
const std::string& document_text(const db::FormatProfile& p, std::string_view column) {
    return *document_column(const_cast<db::FormatProfile&>(p), column);
}

// A number as the writer would read it: plain decimals for everyday values,
// the exponent form for huge or tiny ones.
std::string value_text(double v) {
    // Zero is tested first so that it prints as a plain number and not in the exponent form. For
    // example 1e9 becomes "1e+09", while 0.33333 is rounded to four decimals and becomes 0.3333.
    const double a = std::fabs(v);
    if (a != 0 && (a >= 1e7 || a < 1e-4)) return fmt::format("{:.4g}", v);
    return markup_number(std::round(v * 10000) / 10000);
}

// The percent sign is joined to the number and other units follow a space: "50%", "11 pt". An
// empty unit leaves the bare number.
std::string with_unit(double v, std::string_view unit) {
    std::string text = value_text(v);
    if (unit.empty()) return text;
    if (unit == "%") return text + "%";
    return text + " " + std::string(unit);
}

// Exact equality is wanted here: it asks whether a value was left untouched since it was stored,
// not whether two results are close. A NaN never equals itself, so it is judged again.
bool same(double a, double b) { return a == b; }

// Both ends belong to the range, so a font size of exactly 4 or 72 passes. NaN and the infinities
// do not.
bool in_range(const ProfileLimit& l, double v) { return std::isfinite(v) && v >= l.min && v <= l.max; }

// NaN needs its own branch because it compares false with both bounds, and std::clamp would hand
// it back unchanged. An infinity goes to the nearer bound.
double clamp_to(const ProfileLimit& l, double v) {
    if (std::isnan(v)) return l.min;
    return std::clamp(v, l.min, l.max);
}

// The numbers one limit covers in a parsed document: the key itself, or
// each slot's size for the running heads. The callback receives the slot
// name (empty for a plain key) and the number.
template <class Fn>
void each_number(JsonIn& doc, const ProfileLimit& l, Fn&& fn) {
    // The document is taken by mutable reference and the callback gets the element itself, so
    // bounded_profile can replace a number in place while check_profile_values only reads it.
    if (!doc.is_object()) return;
    if (l.key == kSlotSizeKey) {
        auto slots = doc.find("slots");
        if (slots == doc.end() || !slots->is_object()) return;
        for (const char* name : kSlotNames) {
            auto slot = slots->find(name);
            if (slot == slots->end() || !slot->is_object()) continue;
            auto v = slot->find("size_pt");
            // A slot whose size is missing or is not a number is passed over without ending the
            // walk, so the remaining slots are still visited.
            if (v != slot->end() && v->is_number()) fn(std::string_view(name), *v);
        }
        // Stops here so that the marker is not searched for as a literal key below.
        return;
    }
    auto v = doc.find(l.key);
    if (v != doc.end() && v->is_number()) fn(std::string_view(), *v);
}

// The lookup that matches each_number: given the slot name the callback received, it finds the
// same number in the stored document. Nothing comes back when the document, the slot or the number
// is missing, and the caller then judges the new value.
std::optional<double> stored_number(const std::optional<JsonIn>& doc, const ProfileLimit& l, std::string_view slot) {
    if (!doc) return std::nullopt;
    const JsonIn* holder = &*doc;
    if (!slot.empty()) {
        holder = json_object(*doc, "slots");
        if (holder) holder = json_object(*holder, slot);
        if (!holder) return std::nullopt;
        return json_number(*holder, "size_pt");
    }
    return json_number(*holder, l.key);
}

// Turns the slot name into words after the label: "verso_header_left" gives "Header and footer
// text size (verso header left)".
std::string slot_label(const ProfileLimit& l, std::string_view slot) {
    if (slot.empty()) return l.label;
    std::string where(slot);
    std::replace(where.begin(), where.end(), '_', ' ');
    return fmt::format("{} ({})", l.label, where);
}

// The margins the typesetting uses: the print layout's keys, else the columns.
struct Margins {
    double top, bottom, outside, inside;
};

// A margin in the print layout hides the plain column of the same name, so page checks must go
// through here. With 0.875 in the column and 2 in the document, the result is 2.
Margins effective_margins(const db::FormatProfile& p) {
    const CategorySettings layout(p.print_layout_json);
    return {layout.number("margin_top_in", p.margin_top_in), layout.number("margin_bottom_in", p.margin_bottom_in),
            layout.number("margin_outside_in", p.margin_outside_in),
            layout.number("margin_inside_in", p.margin_inside_in)};
}

struct Insets {
    double left, right;
};

// Insets have no plain column to fall back on, so a missing one counts as 0.
Insets effective_insets(const db::FormatProfile& p) {
    const CategorySettings hf(p.header_footer_json);
    return {hf.number("margin_left_in", 0), hf.number("margin_right_in", 0)};
}

// Whether `room` inches less the two parts leave a text block.
bool leaves_text(double room, double a, double b) {
    // The small allowance absorbs rounding: margins that fit_pair has just scaled to leave exactly
    // the minimum may come out a hair below it and must still count as fitting.
    return std::isfinite(room) && std::isfinite(a) && std::isfinite(b) && room - a - b >= kMinTextBlockIn - 1e-9;
}

// Judges pairs of values, which the single ranges cannot do: two margins of 5 in are each within 0
// to 40 but leave nothing of a 9 in page. Without a stored profile `old` stays empty and all the
// pairs are judged.
Status check_page(const db::FormatProfile* stored, const db::FormatProfile& p) {
    const Margins m = effective_margins(p);
    std::optional<Margins> old;
    if (stored) old = effective_margins(*stored);
    // The page height belongs to the comparison, since a smaller page can make unchanged margins
    // too large.
    const bool vertical_same = old && same(stored->trim_height_in, p.trim_height_in) && same(old->top, m.top) &&
                               same(old->bottom, m.bottom);
    // On a 9 in page, margins of 5 and 3.5 leave 0.5 and pass; 5 and 4 leave 0 and are refused.
    if (!vertical_same && !leaves_text(p.trim_height_in, m.top, m.bottom))
        return err(fmt::format("The top and bottom margins ({} and {}) leave less than {} of the page's {} height "
                               "for the text.",
                               with_unit(m.top, "in"), with_unit(m.bottom, "in"), with_unit(kMinTextBlockIn, "in"),
                               with_unit(p.trim_height_in, "in")));
    const bool horizontal_same = old && same(stored->trim_width_in, p.trim_width_in) &&
                                 same(old->outside, m.outside) && same(old->inside, m.inside);
    if (!horizontal_same && !leaves_text(p.trim_width_in, m.outside, m.inside))
        return err(fmt::format("The outside and inside margins ({} and {}) leave less than {} of the page's {} width "
                               "for the text.",
                               with_unit(m.outside, "in"), with_unit(m.inside, "in"), with_unit(kMinTextBlockIn, "in"),
                               with_unit(p.trim_width_in, "in")));
    const Insets in = effective_insets(p);
    const double text_width = p.trim_width_in - m.outside - m.inside;
    // The insets share the width left between the side margins, so a change to the page width or a
    // side margin means judging them again even if they are the same as before.
    bool insets_same = horizontal_same;
    if (insets_same) {
        // `stored` cannot be null here, because horizontal_same is true only when `old` was filled
        // from it.
        const Insets was = effective_insets(*stored);
        insets_same = same(was.left, in.left) && same(was.right, in.right);
    }
    if (!insets_same && !leaves_text(text_width, in.left, in.right))
        return err(fmt::format("The header and footer insets ({} and {}) leave less than {} of the text's {} width.",
                               with_unit(in.left, "in"), with_unit(in.right, "in"), with_unit(kMinTextBlockIn, "in"),
                               with_unit(text_width, "in")));
    return {};
}

// Scales `a` and `b` down so that `room` less both leaves the text block.
bool fit_pair(double room, double& a, double& b) {
    // Returns false and leaves both values untouched when they already fit. The caller uses the
    // result to decide whether to write values back and add a note.
    if (leaves_text(room, a, b)) return false;
    // What the two values may share once the minimum block is set aside. A room smaller than that
    // block gives 0, not a negative share.
    const double free = std::max(0.0, room - kMinTextBlockIn);
    const double sum = a + b;
    // With no positive, finite sum there is no ratio to keep, and a zero sum would be a division
    // by zero, so both become 0.
    if (!(sum > 0) || !std::isfinite(sum)) {
        a = b = 0;
    } else {
        // Keeps the proportion between the two. With a room of 9, values 8 and 4 share 8.5 and
        // become about 5.667 and 2.833, which leaves 0.5.
        a = a / sum * free;
        b = b / sum * free;
    }
    return true;
}

}  // namespace

// The table is built on the first call and the same one is returned afterwards. Rows of one
// document column should stay together: check_profile_values parses again whenever the column
// changes, and the row order decides which problem is reported first.
const std::vector<ProfileLimit>& profile_limits() {
    static const std::vector<ProfileLimit> limits = [] {
        std::vector<ProfileLimit> l = {
            {"trim_width_in", "", "Page width", 1, 40, "in"},
            {"trim_height_in", "", "Page height", 1, 40, "in"},
            {"margin_top_in", "", "Top margin", 0, 40, "in"},
            {"margin_bottom_in", "", "Bottom margin", 0, 40, "in"},
            {"margin_outside_in", "", "Outside margin", 0, 40, "in"},
            {"margin_inside_in", "", "Inside margin", 0, 40, "in"},
            {"font_size_pt", "", "Font size", 4, 72, "pt"},
            {"line_spacing", "", "Line spacing", 0.8, 4, ""},

            {"chapter_headings_json", "number_size_pt", "Chapter number size", 4, 72, "pt"},
            {"chapter_headings_json", "title_size_pt", "Chapter title size", 4, 72, "pt"},
            {"chapter_headings_json", "subtitle_size_pt", "Chapter subtitle size", 4, 72, "pt"},
            {"chapter_headings_json", "number_tracking_em", "Chapter number letter spacing", 0, 1, "em"},
            {"chapter_headings_json", "title_tracking_em", "Chapter title letter spacing", 0, 1, "em"},
            {"chapter_headings_json", "subtitle_tracking_em", "Chapter subtitle letter spacing", 0, 1, "em"},
            {"chapter_headings_json", "sink_em", "Chapter sink", 0, 30, "em"},
            {"chapter_headings_json", "space_number_title_em", "Space between chapter number and title", 0, 10, "em"},
            {"chapter_headings_json", "space_title_subtitle_em", "Space between chapter title and subtitle", 0, 10,
             "em"},
            {"chapter_headings_json", "space_after_heading_em", "Space after the chapter heading", 0, 20, "em"},
            {"chapter_headings_json", "rule_thickness_pt", "Chapter heading rule thickness", 0, 10, "pt"},
            {"chapter_headings_json", "image_width_pct", "Chapter image width", 1, 200, "%"},

            {"paragraph_json", "drop_cap_lines", "Drop cap height", 0, 10, "lines"},
            {"paragraph_json", "indent_em", "Paragraph indent", 0, 10, "em"},
            {"paragraph_json", "spacing_em", "Paragraph spacing", 0, 10, "em"},
        };
        // The second character of the level is its digit, so "h2" yields keys such as "h2_size_pt"
        // and labels such as "Heading 2 size".
        for (const char* level : {"h2", "h3", "h4"}) {
            const std::string name = fmt::format("Heading {}", level[1]);
            auto add = [&](const char* suffix, const char* what, double min, double max, const char* unit) {
                l.push_back({"headings_json", fmt::format("{}_{}", level, suffix), fmt::format("{} {}", name, what),
                             min, max, unit});
            };
            add("size_pt", "size", 4, 72, "pt");
            add("tracking_em", "letter spacing", 0, 1, "em");
            add("space_above_em", "space above", 0, 10, "em");
            add("space_below_em", "space below", 0, 10, "em");
        }
        l.insert(l.end(), {
            {"breaks_json", "space_above_em", "Space above a scene break", 0, 10, "em"},
            {"breaks_json", "space_below_em", "Space below a scene break", 0, 10, "em"},
            {"breaks_json", "image_width_pct", "Scene break image width", 1, 100, "%"},

            {"print_layout_json", "margin_top_in", "Top margin", 0, 40, "in"},
            {"print_layout_json", "margin_bottom_in", "Bottom margin", 0, 40, "in"},
            {"print_layout_json", "margin_outside_in", "Outside margin", 0, 40, "in"},
            {"print_layout_json", "margin_inside_in", "Inside margin", 0, 40, "in"},
            {"print_layout_json", "bleed_in", "Bleed", 0, 1, "in"},

            {"typography_json", "size_pt", "Font size", 4, 72, "pt"},
            {"typography_json", "line_spacing", "Line spacing", 0.8, 4, ""},

            {"header_footer_json", kSlotSizeKey, "Header and footer text size", 4, 72, "pt"},
            {"header_footer_json", "separator_thickness_pt", "Header and footer line thickness", 0, 10, "pt"},
            {"header_footer_json", "margin_left_in", "Left inset of header and footer", 0, 40, "in"},
            {"header_footer_json", "margin_right_in", "Right inset of header and footer", 0, 40, "in"},
        });
        return l;
    }();
    return limits;
}

db::FormatProfile new_profile_defaults() {
    db::FormatProfile p;
    p.target_type = "print";
    p.trim_width_in = 6;
    p.trim_height_in = 9;
    p.margin_top_in = 0.875;
    p.margin_bottom_in = 0.875;
    p.margin_outside_in = 0.625;
    p.margin_inside_in = 0.875;
    p.font_body = "Liberation Serif";
    p.font_size_pt = 11;
    p.line_spacing = 1.4;
    // An empty object holds no keys, so the margins come from the plain columns and the insets are
    // 0.
    for (std::string* doc : {&p.chapter_headings_json, &p.paragraph_json, &p.headings_json, &p.breaks_json,
                             &p.print_layout_json, &p.typography_json, &p.header_footer_json, &p.trim_json})
        *doc = "{}";
    return p;
}

bool set_profile_document(db::FormatProfile& profile, std::string_view column, std::string text) {
    // Handled before the lookup because document_column does not know this name.
    if (column == "trim_json") {
        profile.trim_json = std::move(text);
        return true;
    }
    // An unknown name returns before the text is moved, so the profile stays as it was.
    std::string* doc = document_column(profile, column);
    if (!doc) return false;
    *doc = std::move(text);
    return true;
}

std::string out_of_range_text(const ProfileLimit& l, double value) {
    const std::string& unit = l.unit;
    // A value that is not finite is left out of the message, which then only asks for a number
    // within the range.
    if (!std::isfinite(value))
        return fmt::format("{} must be a number from {} to {}.", l.label, value_text(l.min), with_unit(l.max, unit));
    // An empty unit means a factor, so the text reads "Line spacing must be from 0.8 to 4 times
    // the font size, not 9." Otherwise the unit follows the upper bound and the value, as in "from
    // 4 to 72 pt, not 100 pt".
    if (unit.empty())
        return fmt::format("{} must be from {} to {} times the font size, not {}.", l.label, value_text(l.min),
                           value_text(l.max), value_text(value));
    return fmt::format("{} must be from {} to {}, not {}.", l.label, value_text(l.min), with_unit(l.max, unit),
                       with_unit(value, unit));
}

Status check_profile_values(const db::FormatProfile* stored, const db::FormatProfile& proposed) {
    // Remembers which document `doc` and `old_doc` hold, so that consecutive limits on one column
    // share a single parse.
    std::string column_parsed;
    std::optional<JsonIn> doc, old_doc;
    for (const auto& l : profile_limits()) {
        if (l.key.empty()) {
            const double v = plain_value(proposed, l.column);
            // The comparison comes before the range test; in the other order an old value out of
            // range would block every later edit of the profile.
            if (stored && same(plain_value(*stored, l.column), v)) continue;
            if (!in_range(l, v)) return err(out_of_range_text(l, v));
            continue;
        }
        if (column_parsed != l.column) {
            column_parsed = l.column;
            doc = parse_json_object(document_text(proposed, l.column));
            old_doc.reset();
            if (stored) old_doc = parse_json_object(document_text(*stored, l.column));
        }
        // A text that does not parse as an object has no numbers to judge, so its limits are
        // passed over and not reported.
        if (!doc) continue;
        std::string problem;
        each_number(*doc, l, [&](std::string_view slot, const JsonIn& n) {
            // each_number cannot be stopped from inside the callback, so once a problem is set the
            // later slots are ignored and the first one is kept.
            if (!problem.empty()) return;
            const double v = n.get<double>();
            // Each slot is compared with its own stored size, so changing one slot does not bring
            // an old value in another under judgement.
            if (auto was = stored_number(old_doc, l, slot); was && same(*was, v)) return;
            if (in_range(l, v)) return;
            // Works on a copy because the limits table is shared and const; only the label
            // changes, to name the slot.
            ProfileLimit named = l;
            named.label = slot_label(l, slot);
            problem = out_of_range_text(named, v);
        });
        if (!problem.empty()) return err(problem);
    }
    // The page comes last, so a single value out of range is reported under its own name before
    // any message about margins or insets.
    return check_page(stored, proposed);
}

db::FormatProfile bounded_profile(const db::FormatProfile& profile, std::vector<std::string>* notes) {
    // All changes go to this copy; the caller's profile keeps its values.
    db::FormatProfile p = profile;
    auto note = [&](const std::string& text) {
        if (notes) notes->push_back(text);
    };
    auto clamped = [&](const std::string& label, double from, double to, std::string_view unit) {
        note(fmt::format("{} {} is out of range; typeset with {}", label, with_unit(from, unit), with_unit(to, unit)));
    };
    // Each document is parsed once and written back only when a value changed.
    struct Doc {
        std::string column;
        std::optional<JsonIn> value;
        bool changed = false;
    };
    std::vector<Doc> docs;
    // The limits name seven document columns, so a capacity of eight is not exceeded. A new
    // document column in the table counts against this number, since growth would leave references
    // such as `layout` dangling.
    docs.reserve(8);  // references into it are held while documents are added
    // Finds a document by column or parses it on first use. The text comes from the working copy,
    // and a failed parse is kept as an empty value so that it is not tried again.
    auto doc_of = [&](const std::string& column) -> Doc& {
        for (auto& d : docs)
            if (d.column == column) return d;
        docs.push_back(Doc{column, parse_json_object(document_text(p, column)), false});
        return docs.back();
    };
    for (const auto& l : profile_limits()) {
        if (l.key.empty()) {
            double& v = *plain_column(p, l.column);
            if (in_range(l, v)) continue;
            const double to = clamp_to(l, v);
            clamped(l.label, v, to, l.unit);
            // Assigned after the note, because `v` refers to the column itself and the note must
            // show the old value.
            v = to;
            continue;
        }
        Doc& d = doc_of(l.column);
        // A document that is not an object keeps its stored text.
        if (!d.value) continue;
        each_number(*d.value, l, [&](std::string_view slot, JsonIn& n) {
            const double v = n.get<double>();
            if (in_range(l, v)) return;
            // A drop cap of 12 lines, for example, becomes 10 and is stored as an integer, while a
            // font size of 2.5 becomes 4.
            const double to = clamp_to(l, v);
            clamped(slot_label(l, slot), v, to, l.unit);
            // A whole number stays whole: readers of counts (the drop cap's
            // lines) take only integers and would fall back to the default.
            if (n.is_number_integer() && to == std::floor(to))
                n = static_cast<std::int64_t>(to);
            else
                n = to;
            d.changed = true;
        });
    }
    // Runs twice. Clearing the flag means the second run serialises only documents that the page
    // step changed in between.
    auto write_back = [&] {
        for (auto& d : docs)
            if (d.changed && d.value) {
                *document_column(p, d.column) = d.value->dump();
                d.changed = false;
            }
    };
    // Must come before the page step: effective_margins and effective_insets read the document
    // texts in `p`, not the parsed values, and would otherwise see the numbers from before
    // clamping.
    write_back();

    // The page: margins that leave too little text, then insets likewise.
    // Each is written where the typesetting reads it: the document's key when
    // it holds a number, else the plain column.
    auto put = [&](Doc& d, const char* key, double* column, double v) {
        // Writing to the column while the document holds the key would have no effect, as the key
        // hides the column. Insets pass a null column; one without a key counts as 0, and scaling
        // leaves it 0.
        if (d.value && d.value->is_object())
            if (auto it = d.value->find(key); it != d.value->end() && it->is_number()) {
                *it = v;
                d.changed = true;
                return;
            }
        if (column) *column = v;
    };
    Margins m = effective_margins(p);
    // fit_pair overwrites `m`, so the earlier values are kept for the notes.
    const Margins before = m;
    Doc& layout = doc_of("print_layout_json");
    if (fit_pair(p.trim_height_in, m.top, m.bottom)) {
        put(layout, "margin_top_in", &p.margin_top_in, m.top);
        put(layout, "margin_bottom_in", &p.margin_bottom_in, m.bottom);
        note(fmt::format("top and bottom margins {} and {} leave no text; typeset with {} and {}",
                         with_unit(before.top, "in"), with_unit(before.bottom, "in"), with_unit(m.top, "in"),
                         with_unit(m.bottom, "in")));
    }
    if (fit_pair(p.trim_width_in, m.outside, m.inside)) {
        put(layout, "margin_outside_in", &p.margin_outside_in, m.outside);
        put(layout, "margin_inside_in", &p.margin_inside_in, m.inside);
        note(fmt::format("outside and inside margins {} and {} leave no text; typeset with {} and {}",
                         with_unit(before.outside, "in"), with_unit(before.inside, "in"), with_unit(m.outside, "in"),
                         with_unit(m.inside, "in")));
    }
    Doc& hf = doc_of("header_footer_json");
    Insets in = effective_insets(p);
    const Insets was = in;
    // Uses the side margins after scaling. If these were cut to leave just 0.5 in, nothing is free
    // for the insets and both drop to about 0.
    if (fit_pair(p.trim_width_in - m.outside - m.inside, in.left, in.right)) {
        put(hf, "margin_left_in", nullptr, in.left);
        put(hf, "margin_right_in", nullptr, in.right);
        note(fmt::format("header and footer insets {} and {} leave no text; typeset with {} and {}",
                         with_unit(was.left, "in"), with_unit(was.right, "in"), with_unit(in.left, "in"),
                         with_unit(in.right, "in")));
    }
    // Puts the scaled margins and insets into the document texts; without this second run those
    // held in a document would be lost when the profile is returned.
    write_back();
    return p;
}

}  // namespace qwl::format
