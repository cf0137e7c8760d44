// The manuscript PDF: a title page with the book title, then every chapter on
// a new page under its centred bold title, with its paragraphs, lists and
// scene breaks, set in Liberation Serif, and the page number at the foot of
// every page after the title page. Two page presets: A4 and a 127 x 203 mm
// book page. Nothing is kept between exports; the faces are parsed anew.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "manuscript/doc_blocks.h"
#include "pdf_layout/pdf_layout.h"
#include "util/result.h"
#include "util/text_run.h"

namespace qwl::book_export {

// Lengths in millimetres, sizes in points.
struct PdfPreset {
    double width, height;
    double margin_top, margin_right, margin_bottom, margin_left;
    double body_size, chapter_title_size, book_title_size, page_number_size;
    double line_spacing;
    double number_band;  // at the foot of the area inside the margins
};

inline constexpr PdfPreset kA4Preset{210, 297, 25, 25, 30, 25, 12, 16, 24, 9, 1.5, 8};
inline constexpr PdfPreset kBookPreset{127, 203, 15, 12, 20, 12, 10, 14, 18, 9, 1.5, 8};

// "book" (exactly) selects the book preset; every other text A4.
const PdfPreset& pdf_preset(std::string_view format);

// One paragraph element from a block's runs: each run with text becomes a
// piece in its bold and italic (other formatting is not shown), a hard break
// ends the line; justified text is set flush left.
pdf::Paragraph pdf_paragraph_from_runs(const std::vector<TextRun>& runs, manuscript::TextAlign align);

// The decorator of every page: takes the margins off, and on every page after
// the first puts the page's position minus one, centred in the number band at
// the foot of the area, and takes the band off too.
pdf::PageDecorator export_pdf_page_decorator(const PdfPreset& preset);

struct ManuscriptChapter {
    std::string_view title;
    std::span<const std::uint8_t> content;  // the chapter's content document
};

// The laid-out document, ready to be written.
Result<pdf::Document> build_manuscript_pdf(const std::vector<ManuscriptChapter>& chapters, const std::string& title,
                                           std::string_view format);

// Builds and writes the PDF to `path`; an existing file is replaced only by a
// complete one. Failures: "Font error: {}", "Could not create file {}",
// "Could not fit an element on a new page", "Failed to load PDF font",
// "Failed to save document".
Status export_manuscript_pdf(const std::vector<ManuscriptChapter>& chapters, const std::string& path,
                             const std::string& title, std::string_view format, const pdf::FailureHook& hook = {});

}  // namespace qwl::book_export
