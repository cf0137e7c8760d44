// The import command: choose the reader by extension, read, then propose the
// chapter breaks.
#include "import/import.h"
#include "import/unicode_text.h"

namespace qwl::import {

namespace {

// Runs one import from path to proposed breaks. The extension picks a reader, a reader's error is
// passed straight back, and the blocks then go through chapter-break detection, with either the
// named method or the first automatic one that gives a plausible count.
bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

ImportBreak fallback_break() { return {0, "manual", "Chapter 1"}; }

// One break proves little: "page_break" always proposes block 0 by itself.
constexpr std::size_t kMinAutoBreaks = 2;
constexpr std::size_t kMaxAutoBreaks = 500;

}  // namespace

Result<ImportResult> parse_import_file(const std::string& path, const std::optional<std::string>& method,
                                       zip::Limits limits, ReadLimits read_limits) {
    ImportResult result;
    Reading reading(read_limits);
    std::string lower = to_lower(path);
    Result<Blocks> blocks = err("");
    if (ends_with(lower, ".docx")) {
        result.format = "docx";
        blocks = read_docx_blocks(path, limits, reading);
    } else if (ends_with(lower, ".odt")) {
        result.format = "odt";
        blocks = read_odt_blocks(path, limits, reading);
    } else if (ends_with(lower, ".epub")) {
        result.format = "epub";
        blocks = read_epub_blocks(path, limits, reading);
    } else {
        return err("Unsupported file format. Only .docx, .odt and .epub are supported.");
    }
    if (!blocks.ok()) return std::move(blocks).take_error();
    result.blocks = std::move(blocks).take();
    result.warnings = reading.warnings();

    std::string wanted = method.value_or("auto");
    if (wanted == "auto") {
        // Order decides, not the highest count: with 1 heading and 12 page breaks, "heading" falls
        // short of 2 and "page_break" wins. Both bounds are inclusive, so 500 passes and 501 does
        // not.
        for (const char* m : {"heading", "page_break", "pattern", "blank_lines"}) {
            std::vector<ImportBreak> found = detect_chapter_breaks(result.blocks, m);
            if (found.size() >= kMinAutoBreaks && found.size() <= kMaxAutoBreaks) {
                result.breaks = std::move(found);
                result.method = m;
                return result;
            }
        }
        result.breaks = {fallback_break()};
        result.method = "none";
        return result;
    }
    result.breaks = detect_chapter_breaks(result.blocks, wanted);
    // A named method has no bounds on its count. An unknown name finds nothing, so it gets the
    // single fallback break yet is still reported as the method.
    if (result.breaks.empty() && !result.blocks.empty()) result.breaks = {fallback_break()};
    result.method = std::move(wanted);
    return result;
}

}  // namespace qwl::import
