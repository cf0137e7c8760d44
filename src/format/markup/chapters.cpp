// Writing the chapters of the typesetting source.
#include "format/markup/chapters.h"

#include <algorithm>

#include <fmt/format.h>

#include "format/markup/markup_text.h"
#include "profile_defaults_gen.h"
#include "format/markup/page_markup.h"
#include "util/unicode.h"

namespace qwl::format {
namespace {

namespace ch = defaults::chapter_headings;
namespace pd = defaults::paragraph;
namespace bd = defaults::breaks;

using manuscript::DocBlock;
using manuscript::TextAlign;

std::string chapter_pt(double v) { return markup_number(v) + "pt"; }

// Runs are joined with nothing between them, so a character position in this text is the same
// position in the runs. The cuts made with split_runs_at depend on that.
std::string plain_text(const std::vector<TextRun>& runs) {
    std::string s;
    for (const auto& r : runs) s += r.text;
    return s;
}

bool is_blank(std::string_view text) { return unicode::trim_white_space(text).empty(); }

std::size_t word_count(std::string_view text) { return unicode::split_white_space(text).size(); }

// Straight, curly and angle marks count, opening or closing alike, so the apostrophe of a
// paragraph that begins with 'Twas is treated as a quotation mark too.
bool is_quotation_mark(char32_t c) {
    switch (c) {
        case 0x22: case 0x27: case 0xAB: case 0xBB: case 0x2018: case 0x2019: case 0x201C: case 0x201D:
            return true;
        default:
            return false;
    }
}

// The defaults of one heading-block element.
struct ElementDefaults {
    std::string_view font, style, align;
    double size_pt, tracking_em;
};

// Any prefix other than "number" and "subtitle" gets the title's values. The result holds views,
// which is fine for the generated constants but would dangle if a temporary string were put here.
ElementDefaults element_defaults(std::string_view p) {
    if (p == "number")
        return {ch::number_font, ch::number_style, ch::number_align, ch::number_size_pt, ch::number_tracking_em};
    if (p == "subtitle")
        return {ch::subtitle_font, ch::subtitle_style, ch::subtitle_align, ch::subtitle_size_pt,
                ch::subtitle_tracking_em};
    return {ch::title_font, ch::title_style, ch::title_align, ch::title_size_pt, ch::title_tracking_em};
}

// The heading-block element (number, title or subtitle) with prefix `p`
// around the already escaped text `x`. An element without a family of its own
// is set in the body font, as its editor says ("empty: the body font"); the
// heading block stands outside the chapter body, where the engine's own
// default face would otherwise be in force.
void write_element(std::string& out, const CategorySettings& h, const std::string& p, const std::string& x,
                   const std::string& body_font) {
    // Setting names are the prefix plus a suffix: "number" and "_font" read number_font. A new
    // suffix therefore has to exist for all three elements.
    auto key = [&](const char* name) { return p + name; };
    const ElementDefaults d = element_defaults(p);
    std::string font = h.text(key("_font"), d.font);
    if (font.empty()) font = body_font;
    const std::string style = h.text(key("_style"), d.style);
    const double tracking = h.number(key("_tracking_em"), d.tracking_em);
    out += fmt::format("#align({})[\n", markup_alignment(h.text(key("_align"), d.align), "center"));
    // The braces open a Typst code block, so the lines inside are code without a leading # and the
    // set rules end with the block. That keeps one element's size, weight or tracking from leaking
    // into the next.
    out += "  #{\n";
    out += "    set text(size: " + chapter_pt(h.number(key("_size_pt"), d.size_pt)) + ")\n";
    // The family goes into a string literal and needs escape_typst_string, while `x` is markup and
    // was escaped by other rules. The two must not be swapped.
    if (!font.empty()) out += "    set text(font: \"" + escape_typst_string(font) + "\")\n";
    if (style == "bold") out += "    set text(weight: \"bold\")\n";
    else if (style == "italic") out += "    set text(style: \"italic\")\n";
    if (tracking > 0) out += "    set text(tracking: " + markup_number(tracking) + "em)\n";
    // Small capitals through qwl-smallcaps: the face's own where it has them,
    // drawn from capitals where it has none (the default faces).
    if (style == "smallcaps") out += "    qwl-smallcaps[" + x + "]\n";
    else if (style == "uppercase") out += "    upper[" + x + "]\n";
    else out += "    [" + x + "]\n";
    out += "  }\n";
    out += "]\n";
}

// The scene-break settings are read once per writer, since they are the same for all breaks of the
// book. Distances arrive in em and are kept in points.
struct BreakSettings {
    bool sticky = true;
    double pad = 0, top_weight = 0.5;
    std::string style, custom_text;
    std::optional<std::int64_t> image_id;
    double image_width_pct = 25;

    BreakSettings(const CategorySettings& b, double size) {
        const double above = b.number("space_above_em", bd::space_above_em),
                     below = b.number("space_below_em", bd::space_below_em);
        sticky = b.boolean("keep_with_content", bd::keep_with_content);
        pad = size * (above + below);
        // The share of the padding that belongs above the ornament. With size 10, 1.5 em above and
        // 0.5 em below, pad is 20 and the weight 0.75. When both are 0 the division would be 0/0,
        // so an even split stands in.
        top_weight = above + below > 0 ? above / (above + below) : 0.5;
        style = b.text("style", bd::style);
        custom_text = b.text("custom_text", bd::custom_text);
        image_id = json_integer(b.object(), "image_id");
        image_width_pct = std::clamp(b.number("image_width_pct", bd::image_width_pct), 1.0, 100.0);
    }
};

// The drop cap's height in lines as the markup writes it: 0 or less writes
// no drop cap, and a stored height over ten lines (no editor offers one) is
// written as ten, a letter taller than that no longer fitting beside a page
// of text.
std::int64_t drop_cap_lines(const CategorySettings& paragraph) {
    const std::int64_t lines = paragraph.integer("drop_cap_lines", pd::drop_cap_lines);
    return lines <= 0 ? 0 : std::min<std::int64_t>(lines, kMaxDropCapLines);
}

// Appends one chapter after another to `out`. The chapter number and the paragraph index run on
// from chapter to chapter, so one writer has to serve the whole book, in book order. It keeps
// references to the output, the labels, the heading settings and the context, all of which must
// outlive it.
class ChapterWriter {
public:
    ChapterWriter(std::string& out, std::vector<std::string>& labels, const CategorySettings& headings,
                  const CategorySettings& paragraph, const CategorySettings& breaks, const ChapterContext& ctx)
        : out_(out), labels_(labels), h_(headings), ctx_(ctx), breaks_(breaks, ctx.size) {
        // Without the drop-cap module the opening paragraphs are written as
        // with drop caps off (the book is shown without them).
        drop_cap_ = ctx.drop_caps_available && paragraph.boolean("drop_cap_enabled", pd::drop_cap_enabled);
        drop_cap_lines_ = drop_cap_lines(paragraph);
        drop_cap_font_ = paragraph.text("drop_cap_font", pd::drop_cap_font);
        drop_cap_color_ = paragraph.text("drop_cap_color", pd::drop_cap_color);
        quote_mode_ = paragraph.text("drop_cap_quote_mode", pd::drop_cap_quote_mode);
        continue_ = paragraph.boolean("drop_cap_continue", pd::drop_cap_continue);
        ignore_indent_ = paragraph.boolean("drop_cap_ignore_indent", pd::drop_cap_ignore_indent);
        small_caps_ = paragraph.boolean("small_caps_enabled", pd::small_caps_enabled);
        small_caps_words_ = paragraph.integer("small_caps_words", pd::small_caps_words);
        const std::string apply = paragraph.text("apply_when", pd::apply_when);
        // Decides whether a scene break makes the paragraph after it an opening again, with drop
        // cap and small capitals; body() reads it at each break.
        open_after_break_ = apply == "both" || apply == "breaks";
    }

    void chapter(const TypesetChapter& c, std::size_t k) {
        opening(c, k);
        body(c);
    }

    // Counts the paragraphs that got an anchor in body(), not all that were written: aligned
    // paragraphs and those set by opening_paragraph() are left out.
    std::uint64_t paragraph_count() const { return paragraphs_; }

private:
    std::string& out_;
    std::vector<std::string>& labels_;
    const CategorySettings& h_;
    const ChapterContext& ctx_;
    BreakSettings breaks_;
    // counter_ is the last chapter number given out, paragraphs_ the index the next anchored
    // paragraph will get, starting from 0.
    std::uint64_t counter_ = 0, paragraphs_ = 0;

    bool drop_cap_, continue_, ignore_indent_, small_caps_, open_after_break_;
    std::int64_t drop_cap_lines_, small_caps_words_;
    std::string drop_cap_font_, drop_cap_color_, quote_mode_;

    // An empty reference means no picture and is answered without a lookup. A reference that
    // resolves to nothing looks the same to the callers, which then leave the picture out or use
    // their substitute.
    std::optional<ImageFile> resolve(const std::string& ref) {
        if (ref.empty()) return std::nullopt;
        return resolve_image_path(ref, *ctx_.images, *ctx_.db, ctx_.preview);
    }

    // heading_block() calls this at each place a picture may stand. Both the stored position and
    // the name of the place are handed on, and nothing is compared here. The image source and
    // database are dereferenced even when `ref` is empty, so the context must have them set for
    // books without pictures too.
    void image_slot(const std::string& ref, const char* slot) {
        heading_image_block(out_, ref, h_.text("image_position", ch::image_position), slot,
                            h_.text("image_align", ch::image_align), h_.number("image_width_pct", ch::image_width_pct),
                            ctx_.size, *ctx_.images, *ctx_.db, ctx_.preview);
    }

    void opening(const TypesetChapter& c, std::size_t k) {
        // The first chapter gets no break, whatever start_on says; what comes before it in the
        // output decides where it begins. Recto asks Typst for the next odd page and verso for the
        // next even one, which can leave a blank page between chapters.
        if (k > 0) {
            const std::string start = h_.text("start_on", ch::start_on);
            if (start == "recto") out_ += "#pagebreak(to: \"odd\")\n\n";
            else if (start == "verso") out_ += "#pagebreak(to: \"even\")\n\n";
            else out_ += "#pagebreak()\n\n";
        }
        // The label is made from the chapter's id, not its place in the book, so reordering
        // chapters does not change it. Ids must be unique within `chapters`, because Typst refuses
        // a reference to a label that occurs twice. labels_ gains one entry per chapter, in the
        // order written.
        const std::string label = "qwl-ch-" + std::to_string(c.id);
        labels_.push_back(label);
        out_ += "#[#metadata(none) <" + label + ">]\n";

        std::string ref;
        if (h_.boolean("image_enabled", ch::image_enabled)) {
            // With individual pictures on, a chapter that has none of its own gets no picture: the
            // default picture is not used to fill the gap.
            const std::optional<std::int64_t> id = h_.boolean("image_individual", ch::image_individual)
                                                       ? c.chapter_image_id
                                                       : json_integer(h_.object(), "image_default_id");
            if (id) ref = "qwl-image://" + std::to_string(*id);
        }
        const std::string position = h_.text("image_position", ch::image_position);
        if (position == "dedicated_page") {
            if (auto file = resolve(ref))
                out_ += fmt::format("#page(margin: 0pt)[#image(\"{}\", width: {}in, height: {}in, fit: \"cover\")]\n\n",
                                    file->path, markup_number(ctx_.page_width_in), markup_number(ctx_.page_height_in));
        }
        // The title is escaped once here and used as markup three ways: in the outline heading, as
        // the title element and, for some unnumbered chapters, in place of the number. Escaping it
        // again further down would show the escapes.
        const std::string t = escape_typst(c.title);
        out_ += "#heading(level: 1, outlined: true)[" + t + "]\n";
        out_ += "#qwl-snap-open[\n";
        heading_block(c, t, ref, position);
        out_ += "]\n";
    }

    // Writes the parts from top to bottom: sink, upper rule, number, title, subtitle, lower rule,
    // with a picture slot between them. `t` is already escaped, while the subtitle is escaped
    // here. The call also advances the chapter counter, so it must run exactly once per chapter.
    void heading_block(const TypesetChapter& c, const std::string& t, const std::string& ref,
                       const std::string& position) {
        const double size = ctx_.size;
        bool cover = false;
        if (position == "cover_heading") {
            if (auto file = resolve(ref)) {
                // `cover` records that two brackets are now open, the block and the place inside
                // it, which lays the heading over the picture. Everything written until they are
                // closed near the end lands on the picture. When the picture does not resolve,
                // nothing is opened and the heading is set as usual.
                cover = true;
                out_ += "#block(width: 100%, clip: false)[\n";
                out_ += fmt::format("  #align({})[#image(\"{}\", width: {}%)]\n",
                                    markup_alignment(h_.text("image_align", ch::image_align), "center"), file->path,
                                    markup_number(std::clamp(h_.number("image_width_pct", ch::image_width_pct), 1.0, 200.0)));
                out_ += "  #place(top + center)[\n";
                if (h_.boolean("image_light_text", ch::image_light_text)) out_ += "    #set text(fill: white)\n";
            }
        }
        // Distances stored in em are turned into points with the body size. The heading block
        // stands outside the body's own text settings, so an em written to the markup would follow
        // whatever size is in force there. A sink of 2 at size 11 gives 22pt.
        const double sink = h_.number("sink_em", ch::sink_em);
        if (sink > 0) out_ += "#v(" + chapter_pt(sink * size) + ")\n";
        const double rule = h_.number("rule_thickness_pt", ch::rule_thickness_pt);
        if (h_.boolean("rule_above", ch::rule_above)) {
            out_ += "#line(length: 100%, stroke: " + chapter_pt(rule) + ")\n";
            out_ += "#v(" + chapter_pt(0.5 * size) + ")\n";
        }
        image_slot(ref, "above_number");

        // Counted before the settings are looked at, so hiding the number does not stop the count.
        // An excluded chapter leaves it alone: a prologue that is excluded, then two ordinary
        // chapters, gives no number, 1 and 2.
        if (!c.exclude_from_numbering) ++counter_;
        const bool title_enabled = h_.boolean("title_enabled", ch::title_enabled);
        const std::string format = h_.text("number_format", ch::number_format);
        if (h_.boolean("number_enabled", ch::number_enabled) && format != "none") {
            std::optional<std::string> number;
            if (!c.exclude_from_numbering) number = format_chapter_number(counter_, format);
            else if (!title_enabled && c.use_title_as_number) number = t;
            if (number) {
                write_element(out_, h_, "number", *number, ctx_.body_font);
                // The gap belongs to the number and is written with it, so a chapter without a
                // number leaves no empty space above its title.
                out_ += "#v(" + chapter_pt(h_.number("space_number_title_em", ch::space_number_title_em) * size) + ")\n";
            }
        }
        image_slot(ref, "between_number_title");
        if (title_enabled) write_element(out_, h_, "title", t, ctx_.body_font);
        image_slot(ref, "between_title_subtitle");
        if (h_.boolean("subtitle_enabled", ch::subtitle_enabled) && !c.subtitle.empty()) {
            out_ += "#v(" + chapter_pt(h_.number("space_title_subtitle_em", ch::space_title_subtitle_em) * size) + ")\n";
            write_element(out_, h_, "subtitle", escape_typst(c.subtitle), ctx_.body_font);
        }
        image_slot(ref, "below_heading");
        if (h_.boolean("rule_below", ch::rule_below)) {
            out_ += "#v(" + chapter_pt(0.5 * size) + ")\n";
            out_ += "#line(length: 100%, stroke: " + chapter_pt(rule) + ")\n";
        }
        // Closes the place and then the block opened for the cover picture. The space after the
        // heading follows outside them, because placed content takes up no room in the flow and
        // would not push the body down.
        if (cover) out_ += "  ]\n]\n";
        out_ += "#v(" + chapter_pt(h_.number("space_after_heading_em", ch::space_after_heading_em) * size) + ")\n";
    }

    void scene_break() {
        std::string ornament;
        const std::string& style = breaks_.style;
        // The asterisks are escaped because a bare * switches strong text on and off in Typst
        // markup. This ornament also serves for a style that is not known and for a picture that
        // is not set or cannot be found.
        const std::string dinkus = "\\* \\* \\*";
        if (style == "asterism") ornament = "\u2042";
        else if (style == "rule") ornament = "#line(length: 25%, stroke: 0.6pt)";
        else if (style == "custom") ornament = escape_typst(breaks_.custom_text);
        else if (style == "blank" || style == "none") ornament.clear();
        else if (style == "image") {
            std::optional<ImageFile> file;
            if (breaks_.image_id) file = resolve("qwl-image://" + std::to_string(*breaks_.image_id));
            ornament = file ? fmt::format("#image(\"{}\", width: {}%)", file->path,
                                          markup_number(breaks_.image_width_pct))
                            : dinkus;
        } else ornament = dinkus;
        out_ += fmt::format("#qwl-snap-band(sticky: {}, pad: {}pt, top-weight: {})[\n", breaks_.sticky ? "true" : "false",
                            markup_number(breaks_.pad), markup_number(breaks_.top_weight));
        out_ += "  #set par(first-line-indent: 0em, justify: false)\n";
        if (!ornament.empty()) out_ += "  #align(center)[" + ornament + "]\n";
        out_ += "]\n\n";
    }

    // The whole body stands in one content block, so its font, leading and indent end with the
    // chapter and do not reach the next heading.
    void body(const TypesetChapter& c) {
        out_ += "#[\n";
        out_ += "#set text(font: \"" + escape_typst_string(ctx_.body_font) + "\", size: " + chapter_pt(ctx_.size) +
                ", top-edge: " + chapter_pt(ctx_.top_edge) + ", bottom-edge: " + chapter_pt(ctx_.bottom_edge) +
                ", hyphenate: " + (ctx_.hyphenate ? "true" : "false") + ")\n";
        out_ += "#set par(leading: " + chapter_pt(ctx_.leading) + ", first-line-indent: " + markup_number(ctx_.indent_em) +
                "em, justify: " + (ctx_.justify ? "true" : "false") + ", spacing: " + chapter_pt(ctx_.paragraph_spacing) +
                ")\n";
        // Two separate flags: `opening` asks for drop cap and small capitals, `no_indent` for a
        // flush first line. After a scene break the line is flush in any case, while `opening` is
        // set again just when the settings ask for it.
        bool opening = true, no_indent = true;
        const auto& blocks = c.blocks;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const DocBlock& b = blocks[i];
            if (b.kind == DocBlock::Kind::SceneBreak) {
                scene_break();
                no_indent = true;
                if (open_after_break_) opening = true;
                continue;
            }
            if (b.kind != DocBlock::Kind::Paragraph) continue;
            const std::string text = plain_text(b.runs);
            // Skipped before the flags are cleared, so empty paragraphs at the top of a chapter or
            // after a break do not use up the opening.
            if (is_blank(text)) continue;
            if (b.align == TextAlign::Center || b.align == TextAlign::Right) {
                out_ += fmt::format("#align({})[#par(first-line-indent: 0em, justify: false)[{}]]\n\n",
                                    b.align == TextAlign::Center ? "center" : "right", render_runs(b.runs));
            } else if (opening && (drop_cap_ || small_caps_)) {
                // The opening may swallow the paragraphs after it. The answer is the last index
                // taken, and the loop's own ++i then moves on to the first block not yet written.
                i = opening_paragraph(blocks, i, text);
            } else {
                std::optional<double> tracking;
                // The map is keyed by the same running index that the anchor carries. Its entries
                // fit just as long as the book is written with the same text and settings:
                // switching drop caps on, for instance, takes the opening paragraphs out of the
                // count and shifts all later indexes.
                if (ctx_.widow_tracking)
                    if (auto it = ctx_.widow_tracking->find(paragraphs_); it != ctx_.widow_tracking->end())
                        tracking = it->second;
                const std::string x = paragraph_anchor_markup(paragraphs_, render_runs(b.runs), tracking);
                out_ += no_indent ? "#par(first-line-indent: 0em)[" + x + "]\n\n" : x + "\n\n";
                ++paragraphs_;
            }
            // Reached after any paragraph that was written, aligned ones included: a centred line
            // at the top of a chapter takes the opening, and the paragraph below it is set as an
            // ordinary one.
            opening = no_indent = false;
        }
        out_ += "]\n";
    }

    // The lead-in and the rest of `tail`.
    std::string lead_in_body(const std::vector<TextRun>& tail) {
        // A word count of 0 turns the lead-in off, a positive one sets that many words and a
        // negative one the whole paragraph, as `cut` then stays at the end.
        if (!small_caps_ || tail.empty() || small_caps_words_ == 0) return render_runs(tail);
        const std::string t = plain_text(tail);
        const unicode::CharText chars(t);
        std::size_t cut = chars.size();
        if (small_caps_words_ > 0) {
            std::int64_t words = 0;
            bool in_word = false;
            for (std::size_t i = 0; i < chars.size(); ++i) {
                const bool space = unicode::is_white_space(chars[i]);
                if (!space && !in_word) ++words;
                // The cut falls on the first white space after the last wanted word. For "One two
                // three four" and 3 words, the count reaches 3 at the t of "three" and the cut is
                // made at position 13, so the space goes with the rest. After a drop cap, the
                // remainder of its word counts as the first word.
                if (space && words >= small_caps_words_) {
                    cut = i;
                    break;
                }
                in_word = !space;
            }
        }
        auto [head, rest] = split_runs_at(tail, cut);
        return small_caps_markup(plain_text(head)) + render_runs(rest);
    }

    // Writes the opening paragraph at `i`; answers the index of the last
    // block it consumed.
    std::size_t opening_paragraph(const std::vector<DocBlock>& blocks, std::size_t i, const std::string& p) {
        const std::vector<TextRun>& runs = blocks[i].runs;
        // Drawing in: the paragraphs up to the next scene break, or up to a
        // word count when the indent is ignored.
        std::vector<const DocBlock*> drawn;
        std::size_t last = i;
        bool merged = false;
        // The engine sets the letter beside the text handed to it, so following paragraphs are
        // gathered to go into the same call. Nothing is written yet: the early returns below
        // answer `i`, and body() then writes the gathered paragraphs itself.
        if (continue_ && drop_cap_) {
            merged = ignore_indent_;
            std::size_t words = word_count(p);
            // Twelve words are reckoned for each line of the letter. At 3 lines that makes 36: an
            // opening of 20 words with paragraphs of 10 and 15 after it reaches 30, then 45, and
            // stops there. Paragraphs are taken whole. With the indent kept, the count is not
            // consulted and drawing goes on to the next block that is no paragraph.
            const std::int64_t enough = 12 * drop_cap_lines_;
            for (std::size_t j = i + 1; j < blocks.size(); ++j) {
                if (blocks[j].kind != DocBlock::Kind::Paragraph) break;
                // Set before the blank test, so blank paragraphs that are passed over also count
                // as consumed.
                last = j;
                const std::string text = plain_text(blocks[j].runs);
                if (!is_blank(text)) {
                    drawn.push_back(&blocks[j]);
                    words += word_count(text);
                }
                if (ignore_indent_ && static_cast<std::int64_t>(words) >= enough) break;
            }
        }
        // The way out when this opening gets no letter: flush, with its runs as they are and
        // without small capitals.
        auto plain_opening = [&]() {
            out_ += "#par(first-line-indent: 0em)[" + render_runs(runs) + "]\n\n";
            return i;
        };
        // `k` is the number of characters taken off the front of the paragraph, and `letter` is
        // what the drop cap shows.
        std::uint64_t k = 0;
        std::string letter;
        const bool with_letter = drop_cap_ && drop_cap_lines_ != 0;
        if (with_letter) {
            const unicode::CharText chars(p);
            // For a paragraph that begins “Hello, first_char gives the letter “ with k = 1 and
            // both_together gives “H with k = 2. The last branch searches for the first letter and
            // gives H with k = 2, so the mark is in neither the letter nor the tail. chars[0]
            // exists because body() passes no blank text.
            if (is_quotation_mark(chars[0])) {
                if (quote_mode_ == "first_char") k = 1;
                else if (quote_mode_ == "both_together") k = std::min<std::size_t>(2, chars.size());
                else if (quote_mode_ == "disable_on_dialogue") return plain_opening();
                else {
                    std::size_t at = 0;
                    while (at < chars.size() && !unicode::is_letter(chars[at])) ++at;
                    if (at == chars.size()) return plain_opening();
                    letter = std::string(chars.slice(at, at + 1));
                    k = at + 1;
                }
                // The search above has already set its letter; the two modes that keep the mark
                // take their first k characters here.
                if (letter.empty()) letter = std::string(chars.slice(0, k));
            } else {
                letter = std::string(chars.slice(0, 1));
                k = 1;
            }
        }
        auto [head, tail] = split_runs_at(runs, k);
        std::string text = lead_in_body(tail);
        // Small capitals without a drop cap, or a drop cap of 0 lines. The gathered paragraphs are
        // not written here, so the answer is `i`, not `last`.
        if (!with_letter) {
            out_ += "#par(first-line-indent: 0em)[" + text + "]\n\n";
            return i;
        }
        // The blank line is Typst's paragraph break, so the gathered text stays separate
        // paragraphs inside the one call.
        for (const DocBlock* d : drawn) text += "\n\n" + render_runs(d->runs);
        std::string settings = "height: " + std::to_string(drop_cap_lines_) + ", gap: 4pt";
        if (!drop_cap_font_.empty()) settings += ", font: \"" + escape_typst_string(drop_cap_font_) + "\"";
        // A colour that is no hex colour would end the call early; it is left
        // out like black.
        if (!drop_cap_color_.empty() && drop_cap_color_ != "#000000" && is_markup_color(drop_cap_color_))
            settings += ", fill: rgb(\"" + drop_cap_color_ + "\")";
        // The added scope sets the indent of the gathered paragraphs to 0 and ends right after the
        // call, so later paragraphs get the body's indent back.
        if (merged) out_ += "#[\n#set par(first-line-indent: 0em)\n";
        out_ += "#dropcap(" + settings + ")[" + escape_typst(letter) + "][" + text + "]\n\n";
        if (merged) out_ += "]\n\n";
        return last;
    }
};

}  // namespace

// Greedy from the largest value down. The subtractive pairs stand in the table as entries of their
// own, so the order must stay descending: 94 takes XC, then IV. Zero gives an empty string, and
// 4000 gives MMMM.
std::string to_roman(std::uint64_t n) {
    static constexpr std::pair<std::uint64_t, const char*> kPairs[] = {
        {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
        {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"}};
    std::string out;
    for (const auto& [value, letters] : kPairs)
        while (n >= value) {
            out += letters;
            n -= value;
        }
    return out;
}

namespace {
// Words go up to 59, and other numbers, 0 included, come out as digits. For 42, 42 / 10 - 2 picks
// "Forty" and 42 % 10 - 1 picks "Two", giving "Forty-Two"; 40 gets no hyphen.
std::string number_words(std::uint64_t n) {
    static const char* kOnes[] = {"One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine", "Ten",
                                  "Eleven", "Twelve", "Thirteen", "Fourteen", "Fifteen", "Sixteen", "Seventeen",
                                  "Eighteen", "Nineteen", "Twenty"};
    static const char* kTens[] = {"Twenty", "Thirty", "Forty", "Fifty"};
    if (n >= 1 && n <= 20) return kOnes[n - 1];
    if (n >= 21 && n <= 59) {
        std::string s = kTens[n / 10 - 2];
        if (n % 10 != 0) s += std::string("-") + kOnes[n % 10 - 1];
        return s;
    }
    return std::to_string(n);
}
}  // namespace

// A format that is not known reads as "Chapter 7". "none" would end up there as well, which is why
// heading_block() tests for it before calling.
std::string format_chapter_number(std::uint64_t n, std::string_view format) {
    if (format == "numeric") return std::to_string(n);
    if (format == "word") return number_words(n);
    if (format == "chapter_word") return "Chapter " + number_words(n);
    if (format == "roman") return to_roman(n);
    if (format == "chapter_roman") return "Chapter " + to_roman(n);
    return "Chapter " + std::to_string(n);
}

// Draws small capitals from ordinary ones: lowercase letters become capitals at 0.74 of the size,
// everything else stays as it is. Neighbours of the same kind share one run, so "Once" gives O
// followed by one small run of NCE.
std::string small_caps_markup(std::string_view text) {
    const unicode::CharText chars(text);
    std::string out, run;
    bool small = false;
    auto flush = [&]() {
        if (run.empty()) return;
        out += small ? "#text(size: 0.74em)[" + escape_typst(run) + "]" : escape_typst(run);
        run.clear();
    };
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const bool lower = unicode::is_lowercase(chars[i]);
        if (lower != small) {
            // The run collected so far must go out under the old value of `small`, so the flush
            // comes before the switch.
            flush();
            small = lower;
        }
        const std::string_view c = chars.slice(i, i + 1);
        run += lower ? unicode::upper_first(c) : std::string(c);
    }
    flush();
    return out;
}

// `out` may already hold text, and the chapters are appended to it. The answer is the number of
// anchored paragraphs, whose indexes run from 0 to one less.
std::uint64_t write_chapters(std::string& out, std::vector<std::string>& labels,
                             const std::vector<TypesetChapter>& chapters, const CategorySettings& chapter_headings,
                             const CategorySettings& paragraph, const CategorySettings& breaks,
                             const ChapterContext& ctx, std::vector<std::size_t>* starts) {
    ChapterWriter w(out, labels, chapter_headings, paragraph, breaks, ctx);
    for (std::size_t k = 0; k < chapters.size(); ++k) {
        // Taken before the chapter is written, so each offset points at the chapter's page break
        // and a chapter's markup reaches up to the next offset. They are byte positions in the
        // whole of `out`, so putting text in front later makes them wrong.
        if (starts) starts->push_back(out.size());
        w.chapter(chapters[k], k);
    }
    return w.paragraph_count();
}

}  // namespace qwl::format
