// The ODT reader: named styles from styles.xml and automatic ones from
// content.xml, each style's six character formats followed along its parent
// chain, then one walk over the body's paragraphs and headings. Element names
// are compared by their local part, so any namespace prefix is accepted.
#include <charconv>
#include <climits>
#include <cmath>

#include "import/archive.h"
#include "import/readers.h"
#include "import/unicode_text.h"

namespace qwl::import {

// Callers rely on the order: the table merged last wins. A name that `other` lists without a
// parent keeps the parent it had here, and the page_break set only grows, so a mark from either
// table stays.
void OdtStyleTable::merge(const OdtStyleTable& other) {
    for (const auto& [k, v] : other.flags) flags[k] = v;
    for (const auto& [k, v] : other.parent) parent[k] = v;
    for (const auto& k : other.page_break) page_break.insert(k);
}

// "bold", "700" and "+600" count as bold; "599", "normal" and an empty value do not, since apart
// from the one keyword only digits are read.
bool odt_weight_is_bold(std::string_view v) {
    if (v == "bold") return true;
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    if (v.empty()) return false;
    std::uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so n is at most UINT32_MAX before the next multiplication and
        // the 64-bit sum cannot wrap, however long the digit string is. A larger number reads as
        // not bold.
        if (n > UINT32_MAX) return false;
    }
    return n > 599;
}

// Flags are only switched on here, so what the caller already gathered stays. "super 58%" sets
// superscript, "-33% 58%" sets subscript through its sign, and "0% 100%" changes nothing. The
// second token, the font size, plays no part.
void apply_odt_text_position(std::string_view value, StyleFlags& flags) {
    std::string_view rest = trim_white_space(value);
    // The first token: up to the first White_Space.
    const char* p = rest.data();
    const char* end = p + rest.size();
    while (p < end) {
        // The look-ahead pointer q crosses one scalar first and p follows only if it was not a
        // space. The token therefore ends just before the space, even one of several bytes.
        const char* q = p;
        if (is_white_space(next_scalar(q, end))) break;
        p = q;
    }
    std::string_view token(rest.data(), static_cast<std::size_t>(p - rest.data()));
    if (token.size() >= 5 && token.substr(0, 5) == "super") {
        flags.superscript = true;
    } else if (token.size() >= 3 && token.substr(0, 3) == "sub") {
        flags.subscript = true;
    } else if (!token.empty() && token.back() == '%') {
        std::string_view num = trim_white_space(token.substr(0, token.size() - 1));
        // from_chars takes no leading '+', so one is dropped. With a second sign behind it the '+'
        // stays, which makes "+-5%" fail to parse and leave the flags alone.
        if (num.size() > 1 && num[0] == '+' && num[1] != '-' && num[1] != '+') num.remove_prefix(1);
        double d = 0;
        auto [ptr, ec] = std::from_chars(num.data(), num.data() + num.size(), d);
        if (num.empty() || ec != std::errc() || ptr != num.data() + num.size() || std::isnan(d)) return;
        if (d > 0) flags.superscript = true;
        else if (d < 0) flags.subscript = true;
    }
}

// Squeezes any outline level into three: "2" gives 2, "3" and "7" give 3, and "0" or "-4" give 1.
// Whatever is missing, not a whole number or too large for 32 bits falls back to 1.
int odt_heading_level(const std::optional<std::string_view>& value) {
    if (!value || value->empty()) return 1;
    std::string_view v = *value;
    if (v[0] == '+') v.remove_prefix(1);  // from_chars takes '-' only
    std::int32_t n = 0;
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // The test for an empty v comes first because a lone "+" leaves nothing behind, and the last
    // test reads v[0]. That last test refuses "+-2", which from_chars would otherwise accept as
    // -2.
    if (v.empty() || ec != std::errc() || ptr != v.data() + v.size() || (value->at(0) == '+' && v[0] == '-')) return 1;
    return n < 2 ? 1 : n > 2 ? 3 : 2;
}

// Serves styles.xml and content.xml alike. Properties gather in `flags` and `page_break` while a
// style is open and enter the table at its end tag, so a style cut off by a parse error gets no
// flags entry.
OdtStyleTable parse_odt_styles(std::string_view xml_text) {
    OdtStyleTable table;
    std::optional<std::string> current;
    StyleFlags flags;
    bool page_break = false;
    // Tolerant of malformed XML, nesting that runs too deep included: the
    // styles read before it are used.
    xml::Reader reader(xml_text, false, ReadLimits{}.max_depth);
    for (;;) {
        const xml::Event& ev = reader.next();
        if (ev.kind == xml::EventKind::eof || ev.kind == xml::EventKind::error) break;
        bool opening = ev.kind == xml::EventKind::start || ev.kind == xml::EventKind::empty;
        if (opening) {
            std::string_view local = xml::local_name(ev.name);
            if (local == "style") {
                if (auto name = xml::attr_raw(ev.attrs, "style:name")) {
                    current = std::string(*name);
                    if (auto parent = xml::attr_raw(ev.attrs, "style:parent-style-name")) {
                        // Stored at the opening tag, unlike the flags, so a self-closing style
                        // with no properties still links its children to its parent.
                        table.parent[*current] = std::string(*parent);
                    }
                    flags = StyleFlags{};
                    page_break = false;
                }
            } else if (local == "paragraph-properties") {
                if (auto b = xml::attr_raw(ev.attrs, "fo:break-before"); b && *b == "page") page_break = true;
            } else if (local == "text-properties") {
                if (auto w = xml::attr_raw(ev.attrs, "fo:font-weight"); w && odt_weight_is_bold(*w)) flags.bold = true;
                if (auto s = xml::attr_raw(ev.attrs, "fo:font-style"); s && (*s == "italic" || *s == "oblique")) {
                    flags.italic = true;
                }
                // Any line style but "none" counts, so dotted, wavy and double underlines all
                // become the one plain flag. Strike-through below works the same way.
                if (auto u = xml::attr_raw(ev.attrs, "style:text-underline-style"); u && *u != "none") {
                    flags.underline = true;
                }
                if (auto l = xml::attr_raw(ev.attrs, "style:text-line-through-style"); l && *l != "none") {
                    flags.strike = true;
                }
                if (auto t = xml::attr_raw(ev.attrs, "style:text-position")) apply_odt_text_position(*t, flags);
            }
        } else if (ev.kind == xml::EventKind::end && xml::local_name(ev.name) == "style") {
            if (current) {
                table.flags[*current] = flags;
                if (page_break) table.page_break.insert(*current);
            }
            current.reset();
            flags = StyleFlags{};
            page_break = false;
        }
    }
    return table;
}

// The result is the union along the chain: an italic style whose parent is bold resolves to bold
// and italic. An unknown name adds nothing. A style with a parent but no flags entry still passes
// its parent's formats on, and going round a cycle only repeats flags already set.
StyleFlags resolve_style_flags(const OdtStyleTable& table, std::string_view name, int depth) {
    // A chain of at most seven styles; longer chains and cycles are cut there.
    if (name.empty() || depth >= 7) return {};
    std::string key(name);
    StyleFlags out;
    if (auto it = table.flags.find(key); it != table.flags.end()) out = it->second;
    if (auto it = table.parent.find(key); it != table.parent.end()) {
        out |= resolve_style_flags(table, it->second, depth + 1);
    }
    return out;
}

namespace {

// What is collected for one paragraph between its start and end tags. `flags` comes from the
// paragraph's own style, `spans` is a stack with one entry per open span, and `raw` holds the same
// text as `runs` before white space is normalized. `level` is used only when `heading` is set.
struct OdtParagraph {
    std::string style;
    StyleFlags flags;
    bool heading = false;
    int level = 1;
    std::vector<StyleFlags> spans;
    std::vector<TextRun> runs;
    std::string raw;
};

TextRun make_run(std::string text, const StyleFlags& f) {
    TextRun r;
    r.text = std::move(text);
    r.bold = f.bold, r.italic = f.italic, r.underline = f.underline, r.strike = f.strike;
    r.superscript = f.superscript, r.subscript = f.subscript;
    return r;
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, since an empty string matches at every position and
// the loop would not end.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
    return s;
}

}  // namespace

// Runs under the default limits. Warnings are gathered in the local Reading and are gone when it
// returns.
Result<Blocks> parse_odt_content(std::string_view xml_text, const OdtStyleTable& styles) {
    Reading reading;
    return parse_odt_content(xml_text, styles, reading);
}

// Unlike the style pass, malformed XML fails the whole call here and the blocks built so far are
// dropped. A block is added at its paragraph's end tag, so inner ones come first: a paragraph "A",
// a text box "B", then "C" gives the block "B" followed by "AC".
Result<Blocks> parse_odt_content(std::string_view xml_text, const OdtStyleTable& styles, Reading& reading) {
    Blocks blocks;
    // Open paragraphs, innermost last. A paragraph inside another (a text box
    // in a frame) becomes a block of its own; the outer paragraph then goes on
    // with the text it had.
    std::vector<OdtParagraph> open;
    // Notes and annotations are left out whole, as the DOCX reader leaves out
    // footnotes and comments: their text is not part of the paragraph.
    int skipped_depth = 0;
    std::string decoded;

    xml::Reader reader(xml_text, false, reading.limits().max_depth);
    for (;;) {
        const xml::Event& ev = reader.next();
        if (ev.kind == xml::EventKind::eof) break;
        if (ev.kind == xml::EventKind::error) return reading.parse_error(reader);
        std::string_view local = xml::local_name(ev.name);
        // Counts from 1 at the note's own start tag and is back at 0 after its end tag.
        // Self-closing elements send no end event and must not be counted. Paragraphs within the
        // note are never opened, so their end tags cannot close the outer one.
        if (skipped_depth > 0) {
            if (ev.kind == xml::EventKind::start) ++skipped_depth;
            else if (ev.kind == xml::EventKind::end) --skipped_depth;
            continue;
        }
        switch (ev.kind) {
        case xml::EventKind::start:
            if (local == "note" || local == "annotation") {
                skipped_depth = 1;
            } else if (local == "p" || local == "h") {
                OdtParagraph p;
                p.style = xml_attr_value(ev.attrs, "text:style-name").value_or("");
                p.flags = resolve_style_flags(styles, p.style, 0);
                p.heading = local == "h";
                if (p.heading) p.level = odt_heading_level(xml::attr_raw(ev.attrs, "text:outline-level"));
                open.push_back(std::move(p));
            } else if (local == "span" && !open.empty()) {
                std::string name = xml_attr_value(ev.attrs, "text:style-name").value_or("");
                // Pushed even when the span has no style name, with all flags off, because each
                // span end tag pops one entry. Skipping it would end the formats of an enclosing
                // span too early.
                open.back().spans.push_back(resolve_style_flags(styles, name, 0));
            }
            break;
        case xml::EventKind::text: {
            // Text between paragraphs, such as the indentation of the XML, belongs to no block.
            if (open.empty()) break;
            decoded.clear();
            reading.resolve_text(ev.text, decoded);
            OdtParagraph& p = open.back();
            // Formats add up over nesting: a bold paragraph with an italic span inside an
            // underlined one yields a run with all three.
            StyleFlags f = p.flags;
            for (const StyleFlags& s : p.spans) f |= s;
            p.raw += decoded;
            // Counted before the run is stored, so a file over the bound is refused without
            // growing the list further.
            QWL_TRY(reading.count_run());
            p.runs.push_back(make_run(decoded, f));
            break;
        }
        case xml::EventKind::empty:
            // These elements stand for white space that is not in the text events. One plain space
            // takes their place in both `raw` and `runs`, or the words on either side would join.
            if (!open.empty() && (local == "line-break" || local == "tab" || local == "s")) {
                QWL_TRY(reading.count_run());
                open.back().raw.push_back(' ');
                open.back().runs.push_back(make_run(" ", StyleFlags{}));
            }
            break;
        case xml::EventKind::end:
            if (local == "span") {
                if (!open.empty() && !open.back().spans.empty()) open.back().spans.pop_back();
            } else if ((local == "p" || local == "h") && !open.empty()) {
                // This is a reference into `open`, so the pop has to stay last, after the block is
                // built and the style name has been used for the page break.
                OdtParagraph& p = open.back();
                ImportBlock b;
                b.runs = normalize_run_whitespace(p.runs);
                b.text = runs_to_text(b.runs, p.raw);
                if (p.heading) {
                    // The block gets a uniform name from "Heading1" to "Heading3" in place of the
                    // document's own style name.
                    b.style = "Heading" + std::to_string(p.level);
                    b.is_heading = true;
                } else {
                    b.style = p.style;
                    // ODF writes a space in a style name as "_20_", so "Heading_20_1" is tested as
                    // "Heading 1". The block itself keeps the encoded name.
                    b.is_heading = is_heading_style_name(replace_all(p.style, "_20_", " "));
                }
                // Looks up the paragraph's own style only; unlike the character formats, a break
                // set on a parent style is not followed.
                b.page_break_before = styles.page_break.count(p.style) != 0;
                QWL_TRY(reading.add_block(blocks, std::move(b)));
                open.pop_back();
            }
            break;
        default:
            break;
        }
    }
    return blocks;
}

// content.xml is required and is scanned against the block limit before any parsing. It is then
// parsed twice, once for its automatic styles and once for its body, because the body needs the
// finished style table.
Result<Blocks> read_odt_blocks(const std::string& path, zip::Limits limits, Reading& reading) {
    zip::Reader archive = QWL_TRY(open_archive(path, "odt", limits));
    EntryFailure failure;
    std::optional<std::string> content = read_zip_entry(archive, "content.xml", failure);
    if (!content) return err("odt missing content.xml: " + failure.message);
    // Paragraphs and headings counted first, before anything is built for them
    // (the styles of content.xml included).
    std::size_t paragraphs = 0;
    const std::size_t max_blocks = reading.limits().max_blocks;
    for_each_tag_name(*content, [&](std::string_view name) {
        const std::string_view local = xml::local_name(name);
        if (local == "p" || local == "h") ++paragraphs;
        // Stops the scan at the first tag over the limit, so the count ends at max_blocks + 1 at
        // most. Paragraphs in notes count here although they never become blocks.
        return paragraphs <= max_blocks;
    });
    if (paragraphs > max_blocks) return err(too_many_blocks_message(max_blocks));
    // styles.xml is optional: without it only the automatic styles are known.
    std::optional<std::string> styles_text = read_zip_entry(archive, "styles.xml", failure);
    OdtStyleTable styles = parse_odt_styles(styles_text ? *styles_text : std::string_view());
    // The automatic styles go in second, so they win over named styles of the same name. Parents
    // are looked up only after both sets are in the table, so an automatic style can inherit from
    // a named one.
    styles.merge(parse_odt_styles(*content));
    return parse_odt_content(*content, styles, reading);
}

}  // namespace qwl::import
