// Manuscript import: reads a DOCX, ODT or EPUB file into a flat list of styled
// paragraphs (blocks) and proposes where its chapters begin. Nothing here
// touches a project or writes a file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"
#include "util/xml_pull.h"
#include "util/zip_reader.h"

namespace qwl::import {

struct ImportRun {
    std::string text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool superscript = false;
    bool subscript = false;

    bool operator==(const ImportRun&) const = default;
};

struct ImportBlock {
    std::string text;
    std::vector<ImportRun> runs;
    std::string style;
    bool page_break_before = false;
    bool is_heading = false;
};

struct ImportBreak {
    std::size_t block_index = 0;
    std::string source;
    std::string title;

    bool operator==(const ImportBreak&) const = default;
};

struct ImportResult {
    std::vector<ImportBlock> blocks;
    std::vector<ImportBreak> breaks;
    std::string method;
    std::string format;
};

using Blocks = std::vector<ImportBlock>;

// ---- the command -----------------------------------------------------------------

// Reads the file at `path` (format chosen by its lower-cased extension) and
// detects chapter breaks with `method` ("auto" when absent).
Result<ImportResult> parse_import_file(const std::string& path, const std::optional<std::string>& method,
                                       zip::Limits limits = {});

Json to_json(const ImportResult& result);

// ---- readers: each takes the path and returns every block, or one error --------

Result<Blocks> read_docx_blocks(const std::string& path, zip::Limits limits = {});
Result<Blocks> read_odt_blocks(const std::string& path, zip::Limits limits = {});
Result<Blocks> read_epub_blocks(const std::string& path, zip::Limits limits = {});

// ---- chapter-break detection ----------------------------------------------------

// The breaks one method finds: "heading", "page_break", "pattern" or
// "blank_lines". Any other name (including "auto") finds none.
std::vector<ImportBreak> detect_chapter_breaks(const Blocks& blocks, std::string_view method);
// The title of the method's (n+1)-th break starting at a block with this text.
std::string make_break_title(std::string_view text, std::size_t n);

// ---- routines the readers share --------------------------------------------------

// Collapses white space across the runs of one block (see the definition).
std::vector<ImportRun> normalize_run_whitespace(const std::vector<ImportRun>& runs);
// The block's text: its runs joined, or, with no runs, the raw text's words
// joined by single spaces.
std::string runs_to_text(const std::vector<ImportRun>& runs, std::string_view raw_text);
// True for style names that, lower-cased, start with "heading" or are "title"
// or "subtitle".
bool is_heading_style_name(std::string_view style);
// Reads one entry as UTF-8 text: "missing {name}: {why}" / "read {name}: {why}".
// A cap reached is also reported as "read {name}: entry too large".
struct EntryFailure {
    bool too_large = false;
    std::string message;
};
std::optional<std::string> read_zip_entry(zip::Reader& archive, std::string_view name, EntryFailure& failure);
// The attribute's raw value (references not resolved), invalid UTF-8 repaired.
std::optional<std::string> xml_attr_value(std::string_view attrs, std::string_view qname);

}  // namespace qwl::import
