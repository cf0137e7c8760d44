// The DOCX reader: one pass over word/document.xml. Only a fixed set of
// elements counts, compared by qualified name as written ("w:" included);
// formatting comes from properties written on the run itself.
#include <array>

#include "import/archive.h"
#include "import/readers.h"
#include "import/import.h"

namespace qwl::import {

// Turns the main part of a DOCX archive into blocks. read_docx_blocks fetches the entry as text
// and parse_docx_document pulls XML events from it, keeping open paragraphs on a stack so that
// text, styles and run flags go to the innermost one. A closing w:p turns its collected runs into
// a block, so a nested paragraph comes out before the one around it. The caller's Reading carries
// the limits, the run count and the warnings through the whole pass.
bool docx_run_toggle(std::string_view attrs) {
    std::optional<std::string_view> val = xml::attr_raw(attrs, "w:val");
    // An element without w:val, such as a bare w:b, switches the property on.
    if (!val) return true;
    // Any value outside these four means on, so w:u with "single" underlines and with "none" does
    // not.
    return !(*val == "0" || *val == "off" || *val == "none" || *val == "false");
}

void apply_docx_run_property(std::string_view name, std::string_view attrs, TextRun& flags) {
    if (name == "w:b") {
        flags.bold = docx_run_toggle(attrs);
    } else if (name == "w:i") {
        flags.italic = docx_run_toggle(attrs);
    } else if (name == "w:u") {
        flags.underline = docx_run_toggle(attrs);
    } else if (name == "w:strike") {
        flags.strike = docx_run_toggle(attrs);
    } else if (name == "w:vertAlign") {
        std::optional<std::string_view> val = xml::attr_raw(attrs, "w:val");
        // Both flags are set together, so "baseline" or an absent w:val clears what an earlier
        // w:vertAlign set in this run.
        flags.superscript = val && *val == "superscript";
        flags.subscript = val && *val == "subscript";
    }
}

namespace {

// One open paragraph. A paragraph inside another (the content of a text box)
// gets a context of its own; the outer one resumes where it was when the inner
// one ends.
struct DocxParagraph {
    std::vector<TextRun> runs;
    // Gathers text alongside the runs; runs_to_text falls back on it when the paragraph ends with
    // no runs.
    std::string raw;
    std::string style = "Normal";
    bool page_break = false;
    bool in_run = false;
    bool in_text = false;
    TextRun run;  // the open run: its text and six flags
};

}  // namespace

// Reads with a Reading of its own, so the default limits apply and its warnings are gone on
// return.
Result<Blocks> parse_docx_document(std::string_view xml_text) {
    Reading reading;
    return parse_docx_document(xml_text, reading);
}

Result<Blocks> parse_docx_document(std::string_view xml_text, Reading& reading) {
    // Paragraphs and runs counted first, before anything is built for them.
    std::size_t paragraphs = 0, runs = 0;
    const ReadLimits& limits = reading.limits();
    // This count takes in paragraphs inside mc:Fallback too, though the main loop skips them. With
    // max_blocks at 500,000, the 500,001st w:p makes the callback return false and the document is
    // refused.
    for_each_tag_name(xml_text, [&](std::string_view name) {
        if (name == "w:p") ++paragraphs;
        else if (name == "w:r") ++runs;
        return paragraphs <= limits.max_blocks && runs <= limits.max_runs;
    });
    if (paragraphs > limits.max_blocks) return err(too_many_blocks_message(limits.max_blocks));
    if (runs > limits.max_runs) return err(too_many_runs_message(limits.max_runs));

    Blocks blocks;
    std::vector<DocxParagraph> open;  // innermost last
    // Neither in_run nor in_text is ever set here, because w:r and w:t need an open paragraph, so
    // text outside paragraphs is dropped.
    DocxParagraph loose;              // state outside any paragraph
    bool pending_page_break = false;
    int fallback_depth = 0;       // inside mc:Fallback, which repeats mc:Choice
    std::string decoded;

    // Looked up anew for each event, since a push or pop on open can leave an earlier reference
    // dangling.
    auto cur = [&]() -> DocxParagraph& { return open.empty() ? loose : open.back(); };

    xml::Reader reader(xml_text, false, reading.limits().max_depth);
    for (;;) {
        const xml::Event& ev = reader.next();
        if (ev.kind == xml::EventKind::eof) break;
        if (ev.kind == xml::EventKind::error) return reading.parse_error(reader);
        // A nested mc:Fallback takes the depth from 1 to 2, so its end tag brings it back to 1 and
        // the skipping goes on until the outer one closes.
        if (fallback_depth > 0) {
            if (ev.kind == xml::EventKind::start && ev.name == "mc:Fallback") ++fallback_depth;
            else if (ev.kind == xml::EventKind::end && ev.name == "mc:Fallback") --fallback_depth;
            continue;
        }
        switch (ev.kind) {
        case xml::EventKind::start: {
            if (ev.name == "mc:Fallback") {
                fallback_depth = 1;
            } else if (ev.name == "w:p") {
                DocxParagraph p;
                // A page break goes to the next paragraph that opens, not to the one holding the
                // w:br; clearing the flag gives it to that paragraph alone.
                p.page_break = pending_page_break;
                pending_page_break = false;
                open.push_back(std::move(p));
            } else if (ev.name == "w:r") {
                if (!open.empty()) {
                    DocxParagraph& p = open.back();
                    p.run = TextRun{};
                    p.in_run = true;
                }
            } else if (ev.name == "w:t") {
                if (!open.empty()) open.back().in_text = true;
            } else if (cur().in_run) {
                // Properties of the paragraph mark sit in w:pPr, outside any run, so the in_run
                // test keeps them off the text.
                apply_docx_run_property(ev.name, ev.attrs, cur().run);
            }
            break;
        }
        case xml::EventKind::end: {
            if (ev.name == "w:t") {
                cur().in_text = false;
            } else if (ev.name == "w:r") {
                DocxParagraph& p = cur();
                if (p.in_run) {
                    // A run without text is neither kept nor counted against max_runs.
                    if (!p.run.text.empty()) {
                        QWL_TRY(reading.count_run());
                        p.runs.push_back(p.run);
                        p.run.text.clear();
                    }
                    p.in_run = false;
                }
            } else if (ev.name == "w:p" && !open.empty()) {
                DocxParagraph& p = open.back();
                ImportBlock b;
                b.runs = normalize_run_whitespace(p.runs);
                b.text = runs_to_text(b.runs, p.raw);
                b.style = p.style;
                b.is_heading = is_heading_style_name(b.style);
                b.page_break_before = p.page_break;
                // p refers into open, so the block has to be built and added before the pop.
                QWL_TRY(reading.add_block(blocks, std::move(b)));
                open.pop_back();
            }
            break;
        }
        case xml::EventKind::empty: {
            DocxParagraph& p = cur();
            if (ev.name == "w:br") {
                // A w:br with no w:type is a line break: it becomes one space in both the run and
                // raw, which keeps the words on either side apart.
                if (std::optional<std::string_view> type = xml::attr_raw(ev.attrs, "w:type")) {
                    if (*type == "page") pending_page_break = true;
                } else if (p.in_run) {
                    p.run.text.push_back(' ');
                    p.raw.push_back(' ');
                }
            } else if (ev.name == "w:pStyle") {
                if (!open.empty()) {
                    if (auto val = xml_attr_value(ev.attrs, "w:val")) p.style = std::move(*val);
                }
            } else if (ev.name == "w:lastRenderedPageBreak") {
                // a layout hint, never a page break
            } else if (p.in_run) {
                apply_docx_run_property(ev.name, ev.attrs, p.run);
            }
            break;
        }
        case xml::EventKind::text: {
            DocxParagraph& p = cur();
            // Text outside w:t, such as white space between elements or field codes in
            // w:instrText, is not manuscript text.
            if (!p.in_text) break;
            decoded.clear();
            reading.resolve_text(ev.text, decoded);
            p.run.text += decoded;
            p.raw += decoded;
            break;
        }
        default:
            break;
        }
    }
    return blocks;
}

Result<Blocks> read_docx_blocks(const std::string& path, zip::Limits limits, Reading& reading) {
    zip::Reader archive = QWL_TRY(open_archive(path, "docx", limits));
    zip::EntryError e;
    if (!archive.contains("word/document.xml")) {
        // Called only for the reason it leaves in e, which completes the message.
        archive.read("word/document.xml", e);
        return err("docx missing word/document.xml: " + e.message);
    }
    EntryFailure failure;
    std::optional<std::string> text = read_zip_entry(archive, "word/document.xml", failure);
    if (!text) {
        // read_zip_entry names the entry in full; this message names it short.
        std::string why = failure.message.substr(failure.message.find(": ") + 2);
        // rfind with position 0 tests for a prefix: it tells an absent entry from one that is
        // there but could not be read.
        if (failure.message.rfind("missing ", 0) == 0) return err("docx missing word/document.xml: " + why);
        return err("read document.xml: " + why);
    }
    return parse_docx_document(*text, reading);
}

}  // namespace qwl::import
