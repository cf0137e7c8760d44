// Text primitives of the typesetting markup.
#include "format/markup/markup_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "util/unicode.h"

namespace qwl::format {
namespace {

// Turns writer's text, numbers and formatted runs into Typst markup. Text passes through
// escape_typst, which escapes single characters first and then lets defuse_line_start treat each
// line of the escaped result. render_runs builds on that, adding mark wrappers and a font or size
// taken through first_font_family and is_markup_length, and split_runs_at can cut a run list
// before it is rendered. Nothing is kept between calls. Each text must be escaped exactly once,
// since a second pass would escape the backslashes of the first.
bool needs_backslash(char c) {
    switch (c) {
        case '#': case '$': case '*': case '<': case '>': case '@': case '[': case '\\': case ']':
        case '_': case '`': case '~': case '/':
            return true;
        default:
            return false;
    }
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Defuses what the line starting at `at` would open, in the escaped text.
// Markers the escaping itself already broke ("/", "#", "*") need nothing here.
void defuse_line_start(std::string& out, std::size_t at) {
    // Skip the line's leading white space (never the line feed itself).
    std::size_t i = at;
    // Each step decodes at most four bytes, the longest UTF-8 sequence, and advances by the length
    // of the first character alone. A carriage return counts as white space here, so the scan can
    // run on into the next line. That line was handled earlier and its marker already has a
    // backslash, so it gets no second one.
    while (i < out.size()) {
        unicode::CharText probe(std::string_view(out).substr(i, 4));
        if (probe.empty()) break;
        char32_t c = probe[0];
        if (c == U'\n' || !unicode::is_white_space(c)) break;
        i += probe.byte_offset(1);
    }
    // This view points into `out`, and an insertion may move that buffer. Each branch therefore
    // inserts at most once and does not read `rest` afterwards.
    std::string_view rest = std::string_view(out).substr(i);
    // A marker opens a list when white space or the end of the text follows.
    auto followed_by_space = [&](std::size_t len) {
        return rest.size() == len || rest[len] == ' ' || rest[len] == '\t' || rest[len] == '\n' || rest[len] == '\r';
    };
    if (rest.starts_with('=')) {
        out.insert(i, 1, '\\');
    } else if ((rest.starts_with('-') || rest.starts_with('+')) && followed_by_space(1)) {
        // Without a space after it the sign is ordinary text: "-5" stays as it is, while "- five"
        // becomes "\- five".
        out.insert(i, 1, '\\');
    } else if ((rest.starts_with("\u2013") || rest.starts_with("\u2014")) && followed_by_space(3)) {
        // Both dashes take three bytes in UTF-8, so the space is looked for at offset 3.
        out.insert(i, 1, '\\');
    } else if (!rest.empty() && is_ascii_digit(rest[0])) {
        std::size_t d = 0;
        while (d < rest.size() && is_ascii_digit(rest[d])) ++d;
        // The backslash goes before the dot and not before the number: in "1984. That" d is 4,
        // which gives "1984\. That". Digits without a dot right after them are left alone.
        if (d < rest.size() && rest[d] == '.') out.insert(i + d, 1, '\\');
    }
}

}  // namespace

std::string escape_typst(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 2);
    // Offsets into `out`, not into `text`, because escaping has already shifted the characters.
    // The first entry covers the start of the text, so an empty text still has one line, on which
    // nothing matches.
    std::vector<std::size_t> line_starts{0};
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // "-?" would be read as a soft hyphen, and the question mark lost.
        if (needs_backslash(c) || (c == '?' && i > 0 && text[i - 1] == '-')) out.push_back('\\');
        out.push_back(c);
        // Every character the markup counts as a line break starts a line.
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f' || out.ends_with("\u0085") ||
            out.ends_with("\u2028") || out.ends_with("\u2029"))
            line_starts.push_back(out.size());
    }
    // From the last line back, so that inserted backslashes move no start
    // still to be handled.
    for (auto it = line_starts.rbegin(); it != line_starts.rend(); ++it) defuse_line_start(out, *it);
    return out;
}

std::string escape_typst_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (char c : text) {
        // Bytes of multi-byte characters are negative where char is signed and would pass the test
        // for control characters below. As unsigned values they are 0x80 or more and are copied
        // unchanged.
        auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out.push_back('\\');
            out.push_back(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7f) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u{%x}", u);
            out += buf;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string markup_number(double v) {
    // Negative zero compares equal to 0, so it also leaves here without a sign.
    if (!std::isfinite(v) || v == 0) return "0";
    // Fixed notation can be long: the largest double has 309 digits before the point, and the
    // smallest ones need over 300 zeros after it. Both fit in 512 characters, so the conversion's
    // error code is not looked at.
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    // to_chars writes no terminating zero, so the string's end comes from the returned pointer.
    return std::string(buf, r.ptr);
}

std::string markup_fixed4(double v) {
    if (!std::isfinite(v)) v = 0;
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
    return std::string(buf, r.ptr);
}

// Going through markup_number also settles the sign: -0.4 rounds to negative zero and is written
// 0.
std::string markup_rounded(double v) { return markup_number(std::round(v)); }

bool is_markup_length(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_ascii_digit(text[i])) ++i;
    // At least one digit must come first, which turns away ".5em", "-1pt" and the empty text.
    if (i == 0) return false;
    if (i < text.size() && text[i] == '.') {
        const std::size_t point = ++i;
        while (i < text.size() && is_ascii_digit(text[i])) ++i;
        // A point needs a digit after it: "4.5mm" goes on to the unit, "12.pt" stops here.
        if (i == point) return false;
    }
    std::string_view unit = text.substr(i);
    // The whole remainder must equal a unit. A bare number, a space before the unit or anything
    // behind it ("12pt)") fails, and that is what lets callers write an accepted value into a call
    // unquoted.
    return unit == "pt" || unit == "mm" || unit == "cm" || unit == "in" || unit == "em" || unit == "%";
}

// The result views either `text` or `fallback`, so the storage behind both must outlive its use.
std::string_view markup_alignment(std::string_view text, std::string_view fallback) {
    if (text == "left" || text == "center" || text == "right") return text;
    return fallback;
}

bool is_markup_color(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') return false;
    for (char c : text.substr(1))
        if (!is_ascii_digit(c) && !(c >= 'a' && c <= 'f') && !(c >= 'A' && c <= 'F')) return false;
    return true;
}

std::string first_font_family(std::string_view css_family) {
    // Without a comma, find gives npos and substr takes the whole list.
    std::string_view family = css_family.substr(0, css_family.find(','));
    family = unicode::trim_white_space(family);
    while (!family.empty() && (family.front() == '\'' || family.front() == '"')) family.remove_prefix(1);
    while (!family.empty() && (family.back() == '\'' || family.back() == '"')) family.remove_suffix(1);
    // White space inside the quotes is no part of the name either: a family
    // of quotes and spaces alone names no font.
    return std::string(unicode::trim_white_space(family));
}

std::string render_runs(const std::vector<TextRun>& runs) {
    std::string out;
    for (const auto& run : runs) {
        // A hard break is markup already; escaping it would print its characters instead of
        // breaking the line.
        if (run.text == manuscript::kLineBreakText) {
            out += run.text;
            continue;
        }
        std::string m = escape_typst(run.text);
        // Each call encloses what has been built so far, so the order of the calls is the nesting:
        // a bold italic "x" becomes #emph[#strong[x]].
        auto wrap = [&](bool on, const char* name) {
            if (on) m = std::string("#") + name + "[" + m + "]";
        };
        wrap(run.bold, "strong");
        wrap(run.italic, "emph");
        wrap(run.underline, "underline");
        wrap(run.strike, "strike");
        wrap(run.superscript, "super");
        wrap(run.subscript, "sub");
        std::string args;
        if (run.font_family) {
            std::string family = first_font_family(*run.font_family);
            // A family made of quotes or spaces alone comes back empty and adds no argument, so
            // the run keeps the surrounding font.
            if (!family.empty()) args = "font: \"" + escape_typst_string(family) + "\"";
        }
        // A size that is no length would end the call early and could open
        // markup of its own: it is left out.
        if (run.font_size && is_markup_length(*run.font_size)) {
            if (!args.empty()) args += ", ";
            args += "size: " + *run.font_size;
        }
        if (!args.empty()) m = "#text(" + args + ")[" + m + "]";
        out += m;
    }
    return out;
}

std::pair<std::vector<TextRun>, std::vector<TextRun>> split_runs_at(const std::vector<TextRun>& runs,
                                                                     std::uint64_t n) {
    std::vector<TextRun> head, tail;
    std::uint64_t count = 0;
    bool split = false;
    for (const auto& run : runs) {
        if (split) {
            tail.push_back(run);
            continue;
        }
        unicode::CharText chars(run.text);
        std::uint64_t c = chars.size();
        // Runs that fit whole go to the head, including one that ends exactly at the cut. `count`
        // grows only here and so never exceeds `n`, which keeps the subtraction below from
        // wrapping.
        if (count + c <= n) {
            head.push_back(run);
            count += c;
            continue;
        }
        split = true;
        // For runs "abc" and "de" with n = 4, count is 3 and at is 1: the head ends in "d" and the
        // tail is "e". With n = 3, at is 0 and the empty first half is dropped.
        std::size_t at = static_cast<std::size_t>(n - count);
        TextRun first = run, second = run;
        first.text = std::string(chars.slice(0, at));
        second.text = std::string(chars.slice(at, chars.size()));
        if (!first.text.empty()) head.push_back(std::move(first));
        if (!second.text.empty()) tail.push_back(std::move(second));
    }
    return {std::move(head), std::move(tail)};
}

std::string paragraph_anchor_markup(std::uint64_t n, std::string_view body, std::optional<double> tracking) {
    // A label attaches to the element before it, so an invisible metadata element carries it.
    // `body` is appended as markup and must already be escaped.
    std::string label = "#metadata(none) <qwl-par-" + std::to_string(n) + ">";
    if (tracking && !(*tracking == 0))
        return "#text(tracking: " + markup_fixed4(*tracking) + "em)[" + label + std::string(body) + "]";
    return label + std::string(body);
}

}  // namespace qwl::format
