// Building the manuscript PDF's elements from the chapters.
#include "book_export/manuscript_pdf.h"

#include <memory>

#include "fonts/liberation_serif.h"
#include "util/unicode.h"

namespace qwl::book_export {

namespace {

// Blank paragraphs and list items are filtered out by this test. A hard-break run does not count
// as text, so a block holding only breaks and spaces is treated as empty, while one visible
// character in any run keeps the whole block.
bool has_visible_text(const std::vector<TextRun>& runs) {
    for (const auto& r : runs)
        if (r.text != manuscript::kLineBreakText && !unicode::trim_white_space(r.text).empty()) return true;
    return false;
}

// The result has exactly one piece, which the page decorator relies on when it reaches for the
// first piece to set its spacing. Passing no size leaves the piece without one of its own, as the
// scene break does.
pdf::Paragraph centred(std::string text, bool bold, std::optional<double> size) {
    pdf::Paragraph p;
    p.align = pdf::Align::Center;
    pdf::Piece piece;
    piece.text = std::move(text);
    piece.style.bold = bold;
    piece.style.size = size;
    p.pieces.push_back(std::move(piece));
    return p;
}

// Items without visible text are dropped before the list element is built, so they never reach it
// as entries. The rest keep their order and are set flush left.
std::vector<pdf::Paragraph> list_items(const manuscript::DocBlock& block) {
    std::vector<pdf::Paragraph> items;
    for (const auto& item : block.items)
        if (has_visible_text(item)) items.push_back(pdf_paragraph_from_runs(item, manuscript::TextAlign::Left));
    return items;
}

// The page break comes after the chapter rather than before it: the title page already ends with
// one, so a leading break here would double it.
void append_chapter(pdf::Document& doc, const ManuscriptChapter& ch, const PdfPreset& preset) {
    doc.push(pdf::Element::text(centred(std::string(ch.title), true, preset.chapter_title_size)));
    doc.push(pdf::Element::vertical_break(1));
    // An unreadable chapter gives no blocks: its title stands alone.
    for (const auto& block : manuscript::document_blocks_for_pdf(ch.content)) {
        switch (block.kind) {
            case manuscript::DocBlock::Kind::Paragraph:
                if (has_visible_text(block.runs)) doc.push(pdf::Element::text(pdf_paragraph_from_runs(block.runs, block.align)));
                break;
            case manuscript::DocBlock::Kind::SceneBreak:
                doc.push(pdf::Element::vertical_break(0.5));
                doc.push(pdf::Element::text(centred("* * *", false, std::nullopt)));
                doc.push(pdf::Element::vertical_break(0.5));
                break;
            case manuscript::DocBlock::Kind::List:
                doc.push(block.ordered ? pdf::Element::numbered(list_items(block)) : pdf::Element::bulleted(list_items(block)));
                break;
        }
    }
    doc.push(pdf::Element::page_break());
}

}  // namespace

const PdfPreset& pdf_preset(std::string_view format) { return format == "book" ? kBookPreset : kA4Preset; }

pdf::Paragraph pdf_paragraph_from_runs(const std::vector<TextRun>& runs, manuscript::TextAlign align) {
    pdf::Paragraph p;
    switch (align) {
        case manuscript::TextAlign::Center: p.align = pdf::Align::Center; break;
        case manuscript::TextAlign::Right: p.align = pdf::Align::Right; break;
        case manuscript::TextAlign::Left:
        case manuscript::TextAlign::Justify: p.align = pdf::Align::Left; break;
    }
    for (const auto& r : runs) {
        // Empty runs add no piece. A break run becomes a piece with no text, so the runs "a",
        // break, "b" give three pieces.
        if (r.text.empty()) continue;
        pdf::Piece piece;
        piece.style.bold = r.bold;
        piece.style.italic = r.italic;
        // The walk marks a hard break with the typesetting markup's forced
        // break; here it ends the line.
        if (r.text == manuscript::kLineBreakText) piece.line_break = true;
        else piece.text = r.text;
        p.pieces.push_back(std::move(piece));
    }
    return p;
}

// The page count sits behind a shared pointer so that copies of the returned function go on
// counting together. The preset is captured by value and need not outlive the call. Each document
// needs a fresh decorator, or its numbering would continue from the previous one.
pdf::PageDecorator export_pdf_page_decorator(const PdfPreset& preset) {
    auto pages = std::make_shared<int>(0);
    return [preset, pages](pdf::PageContext& page, const pdf::Area& full, const pdf::DocStyle& style) -> Result<pdf::Area> {
        // The count before this page is the number to print: on the second page it is 1, and the
        // counter then becomes 2.
        int before = (*pages)++;
        // For a full A4 page this leaves 160 by 242 mm. From the second page on, the 8 mm band
        // lowers the text height to 234 mm, and the number sits in the strip just below.
        pdf::Area area{full.x + pdf::mm(preset.margin_left), full.y + pdf::mm(preset.margin_top),
                       full.width - pdf::mm(preset.margin_left + preset.margin_right),
                       full.height - pdf::mm(preset.margin_top + preset.margin_bottom)};
        if (*pages == 1) return area;  // the title page has no number
        double band = pdf::mm(preset.number_band);
        pdf::Area number{area.x, area.y + area.height - band, area.width, band};
        pdf::Paragraph p = centred(std::to_string(before), false, preset.page_number_size);
        p.pieces[0].style.line_spacing = style.line_spacing;
        QWL_TRY(page.lay_out_paragraph(p, number));
        area.height -= band;
        return area;
    };
}

Result<pdf::Document> build_manuscript_pdf(const std::vector<ManuscriptChapter>& chapters, const std::string& title,
                                           std::string_view format) {
    const PdfPreset& preset = pdf_preset(format);
    auto family = pdf::FontFamily::from_faces(fonts::liberation_serif_family());
    if (!family.ok()) return err("Font error: " + family.error());
    pdf::Document doc(std::move(family).take());
    doc.set_paper_size_mm(preset.width, preset.height);
    doc.set_page_decorator(export_pdf_page_decorator(preset));
    doc.set_text_size(preset.body_size);
    doc.set_line_spacing(preset.line_spacing);
    doc.set_title(title);

    doc.push(pdf::Element::vertical_break(5));
    doc.push(pdf::Element::text(centred(title, true, preset.book_title_size)));
    doc.push(pdf::Element::vertical_break(20));
    doc.push(pdf::Element::page_break());
    for (const auto& ch : chapters) append_chapter(doc, ch, preset);
    return doc;
}

Status export_manuscript_pdf(const std::vector<ManuscriptChapter>& chapters, const std::string& path,
                             const std::string& title, std::string_view format, const pdf::FailureHook& hook) {
    // A failed build returns here, before anything is written to the path.
    pdf::Document doc = QWL_TRY(build_manuscript_pdf(chapters, title, format));
    return doc.write_to_file(path, hook);
}

}  // namespace qwl::book_export
