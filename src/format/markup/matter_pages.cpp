// Matter pages of the typesetting source.
#include "format/markup/matter_pages.h"

#include <algorithm>

#include <fmt/format.h>

#include "format/markup/category_settings.h"
#include "format/markup/markup_text.h"
#include "format/markup/page_markup.h"
#include "util/unicode.h"

namespace qwl::format {
namespace {

// Writes the sections of pages around the chapters. Callers drop excluded pages and select by
// position; write_front_matter and write_back_matter then set numbering and running heads and hand
// the list to write_pages, which labels each page and gets its markup from render_special_page by
// role. Everything is appended to one output string, so write_front_matter must run before the
// chapters, whose numbering it sets, and write_back_matter after them. The context's `heads` must
// be set for both sections, and `images` and `db` for pages that show pictures.
std::vector<db::FormatPage> select_position(const std::vector<db::FormatPage>& pages, std::string_view position) {
    std::vector<db::FormatPage> out;
    for (const auto& p : pages)
        if (p.position == position) out.push_back(p);
    return out;
}

// The content as a JSON object when, trimmed, it begins with "{" and parses.
std::optional<JsonIn> content_object(std::string_view content) {
    std::string_view trimmed = unicode::trim_white_space(content);
    // Plain text is turned away before the parser is tried. Callers get the same empty result for
    // text that begins with "{" but does not parse.
    if (!trimmed.starts_with('{')) return std::nullopt;
    return parse_json_object(trimmed);
}

std::string contents_page(const db::FormatPage& page, const MatterContext& ctx) {
    TocSettings toc = TocSettings::read(page.content);
    const bool centred = toc.vertical_align == "center";
    const std::string& heading_font = toc.title_font.empty() ? ctx.body_font : toc.title_font;
    std::string out;
    // This flexible space and the one at the end share the height left over equally, which centres
    // the list on the page.
    if (centred) out += "#v(1fr)\n";
    out += fmt::format("#align(center)[#text(font: \"{}\", size: 1.4em, weight: \"bold\")[{}]]\n",
                       escape_typst_string(heading_font), escape_typst(toc.toc_title));
    out += "#v(1em)\n";
    out += fmt::format("#set text(font: \"{}\", size: {}pt)\n", escape_typst_string(ctx.body_font),
                       markup_number(ctx.body_size_pt));
    // Doubled braces are fmt's way of writing one. With the default spacing the line reads "#show
    // outline.entry: it => { v(0.5em); it }", which puts the gap above each entry.
    out += fmt::format("#show outline.entry: it => {{ v({}em); it }}\n", markup_number(toc.item_spacing_em));
    // "dots" and unknown styles write no rule, so the engine's own fill stays in force.
    if (toc.leader_style == "none") out += "#set outline.entry(fill: none)\n";
    else if (toc.leader_style == "dashes") out += "#set outline.entry(fill: repeat[\u2013])\n";
    // The title is off because the heading above replaces it. Depth 1 lists level-1 headings only,
    // such as the hidden one that opens a chapter; headings inside rich-text pages are written
    // with outlined: false and stay out.
    out += "#outline(title: none, depth: 1)\n";
    if (centred) out += "#v(1fr)\n";
    return out;
}

std::string image_page(const db::FormatPage& page, const MatterContext& ctx) {
    auto settings = content_object(page.content);
    // Missing settings, a missing id and an image that does not resolve all give empty markup.
    // write_pages then still writes the label and a plain page break.
    if (!settings) return "";
    auto id = json_integer(*settings, "image_id");
    if (!id) return "";
    const bool spread = json_boolean(*settings, "spread").value_or(false);
    const std::string sizing = json_text(*settings, "sizing").value_or("fit-width");
    // A negative overlap would make the spread wider than two pages and leave a strip out at the
    // fold, so it counts as 0.
    const double overlap = std::max(0.0, json_number(*settings, "gutter_overlap_in").value_or(0));
    auto file = resolve_image_path(fmt::format("qwl-image://{}", *id), *ctx.images, *ctx.db, ctx.preview);
    if (!file) return "";
    const bool fit_height = sizing == "fit-height";
    // One side fills the page and the other is auto, which keeps the picture's proportions. What
    // reaches beyond the page is cut by the clipping box. Any sizing other than "fit-height" fits
    // the width.
    const char* width = fit_height ? "auto" : "100%";
    const char* height = fit_height ? "100%" : "auto";
    std::string out;
    if (!spread) {
        out += "#page(margin: 0pt)[\n";
        out += fmt::format(
            "  #box(clip: true, width: 100%, height: 100%)[#align(center + horizon)[#image(\"{}\", width: {}, height: "
            "{})]]\n",
            file->path, width, height);
        out += "]\n";
        return out;
    }
    const std::string o = markup_number(overlap);
    // The picture is laid out once for both pages, narrower than two pages by the overlap. With
    // 6in pages and an overlap of 0.5in the box is 11.5in wide, and each page shows a 6in window
    // of it.
    const std::string wide = fmt::format(
        "#box(width: 200% - {}in, height: 100%)[#align(center + horizon)[#image(\"{}\", width: {}, height: {})]]", o,
        file->path, width, height);
    out += "#page(margin: 0pt)[\n";
    out += "  #box(clip: true, width: 100%, height: 100%)[#align(left + horizon)[" + wide + "]]\n";
    out += "]\n";
    out += "#page(margin: 0pt)[\n";
    // The second window starts one page width minus the overlap into the picture. In the 6in
    // example the box moves left by 5.5in, so this page shows 5.5in to 11.5in, and the strip from
    // 5.5in to 6in appears on both pages.
    out += "  #box(clip: true, width: 100%, height: 100%)[#align(left + horizon)[#move(dx: -100% + " + o + "in)[" +
           wide + "]]]\n";
    out += "]\n";
    return out;
}

std::string rich_text_page(const db::FormatPage& page, const MatterContext& ctx) {
    std::string_view trimmed = unicode::trim_white_space(page.content);
    if (trimmed.empty()) return "";
    std::string buffer;
    // Content that starts with "{" but does not parse falls to the plain-text branch and is
    // printed as written. An object without a content array leaves the buffer empty.
    if (auto doc = content_object(page.content)) {
        if (const JsonIn* content = json_member(*doc, "content"); content && content->is_array())
            for (const auto& node : *content) render_content_node(node, buffer, *ctx.images, *ctx.db, ctx.preview);
    } else {
        // Older plain content: paragraphs separated by a blank line.
        std::string_view rest = page.content;
        while (true) {
            std::size_t cut = rest.find("\n\n");
            std::string_view piece = unicode::trim_white_space(rest.substr(0, cut));
            if (!piece.empty()) buffer += escape_typst(piece) + "\n\n";
            // The last piece has no separator after it. The loop must end before the next line,
            // where npos + 2 would wrap round to 1.
            if (cut == std::string_view::npos) break;
            rest = rest.substr(cut + 2);
        }
    }
    // Tested on the rendered markup: a document of empty paragraphs has produced vertical spaces
    // by now and still gets its block.
    if (unicode::trim_white_space(buffer).empty()) return "";
    // The full height gives the flexible spaces below something to fill, and the block confines
    // the two set rules to this page.
    std::string out = "#block(width: 100%, height: 100%)[\n";
    out += fmt::format("#set text(font: \"{}\", size: {}pt, hyphenate: false)\n", escape_typst_string(ctx.body_font),
                       markup_number(ctx.body_size_pt));
    out += "#set par(first-line-indent: 0em, justify: false)\n";
    if (page.vertical_align == "center") out += "#v(1fr)\n" + buffer + "#v(1fr)\n";
    else if (page.vertical_align == "bottom") out += "#v(1fr)\n" + buffer;
    else out += buffer;
    out += "]\n";
    return out;
}

void write_pages(std::string& out, std::vector<std::string>& labels, const std::vector<db::FormatPage>& pages,
                 const MatterContext& ctx) {
    for (const auto& page : pages) {
        std::string label = fmt::format("qwl-fp-{}", page.id);
        // The label is written before the page is rendered, so a page with empty markup still has
        // its anchor.
        out += "#[#metadata(none) <" + label + ">]\n";
        labels.push_back(std::move(label));
        std::string markup = render_special_page(page, ctx);
        // An image page is a page element of its own, which ends its page: a
        // plain page break after it would leave a blank page behind it.
        const bool own_page = page.page_role == "map" && !markup.empty();
        out += markup;
        // A weak break does nothing on a page that is still empty, which is the state after an
        // image page. Other pages need the strong break, so that an empty one keeps its place.
        out += own_page ? "#pagebreak(weak: true)\n\n" : "#pagebreak()\n\n";
    }
}

// Steps shared by both sections: running heads off on matter pages.
void switch_heads_off(std::string& out, const RunningHeads& h) {
    if (h.header_content && h.suppress_header_on_pages) out += "#set page(header: none)\n";
    // Page numbers are shown in the footer, so they count as one even when no footer text is set.
    if ((h.footer_content || h.page_numbers) && h.suppress_footer_on_pages) out += "#set page(footer: none)\n";
}

}  // namespace

std::vector<db::FormatPage> drop_excluded_pages(std::vector<db::FormatPage> pages,
                                                const std::set<std::int64_t>& excluded) {
    if (excluded.empty()) return pages;
    std::erase_if(pages, [&](const db::FormatPage& p) { return excluded.count(p.id) > 0; });
    return pages;
}

std::vector<db::FormatPage> select_front_pages(const std::vector<db::FormatPage>& pages) {
    return select_position(pages, "front");
}

std::vector<db::FormatPage> select_back_pages(const std::vector<db::FormatPage>& pages) {
    return select_position(pages, "back");
}

TocSettings TocSettings::read(std::string_view content) {
    TocSettings t;
    auto obj = content_object(content);
    if (!obj) return t;
    // A key that is absent or of the wrong kind leaves its default, so a partly filled object is
    // enough.
    if (auto v = json_text(*obj, "toc_title")) t.toc_title = *v;
    if (auto v = json_text(*obj, "leader_style")) t.leader_style = *v;
    if (auto v = json_text(*obj, "title_font")) t.title_font = *v;
    if (auto v = json_number(*obj, "item_spacing_em")) t.item_spacing_em = *v;
    if (auto v = json_text(*obj, "vertical_align")) t.vertical_align = *v;
    return t;
}

std::string render_special_page(const db::FormatPage& page, const MatterContext& ctx) {
    if (page.page_role == "toc") return contents_page(page, ctx);
    if (page.page_role == "map") return image_page(page, ctx);
    // A role other than "toc" and "map", an unknown one included, is taken as rich text.
    return rich_text_page(page, ctx);
}

void write_front_matter(std::string& out, std::vector<std::string>& labels,
                        const std::vector<db::FormatPage>& front_pages, const MatterContext& ctx) {
    const RunningHeads& h = *ctx.heads;
    if (!front_pages.empty()) {
        out += h.page_numbers ? "#set page(numbering: \"i\")\n" : "#set page(numbering: none)\n";
        // Front pages count from i. The body below resets the counter again, so the first chapter
        // starts on page 1 however many front pages there are.
        if (h.page_numbers) out += "#counter(page).update(1)\n";
        switch_heads_off(out, h);
        out += "\n";
        write_pages(out, labels, front_pages, ctx);
    }
    // The body's numbering, and the running heads back for it.
    out += h.page_numbers ? "#set page(numbering: \"1\")\n" : "#set page(numbering: none)\n";
    if (h.page_numbers) out += "#counter(page).update(1)\n";
    // The header is reinstalled under the condition that switched it off; with suppression off,
    // this function has not touched it.
    if (h.header_content && h.suppress_header_on_pages) install_header(out, h, false);
    if (h.suppress_footer_on_pages) {
        if (h.footer_content) install_footer(out, h, false);
        else if (h.page_numbers) out += "#set page(footer: none)\n";
    }
    out += "\n";
}

void write_back_matter(std::string& out, std::vector<std::string>& labels,
                       const std::vector<db::FormatPage>& back_pages, const MatterContext& ctx) {
    if (back_pages.empty()) return;
    const RunningHeads& h = *ctx.heads;
    out += "#pagebreak()\n\n";
    // Without page numbers nothing is written here, because write_front_matter has already set the
    // numbering to none for the body.
    if (h.page_numbers) out += "#set page(numbering: \"i\")\n#counter(page).update(1)\n";
    switch_heads_off(out, h);
    out += "\n";
    write_pages(out, labels, back_pages, ctx);
}

}  // namespace qwl::format
