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
#include "util/text_run.h"
#include "util/xml_pull.h"
#include "util/zip_reader.h"

namespace qwl::import {

struct ImportBlock {
    std::string text;
    std::vector<TextRun> runs;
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
    // What the readers read past and the writer should know of, in plain words.
    std::vector<std::string> warnings;
};

using Blocks = std::vector<ImportBlock>;

// ---- bounds ------------------------------------------------------------------------

// What one import may build. A manuscript of a million words comes nowhere
// near any of these; a small hostile file (a million nested paragraphs in a
// few kilobytes) would otherwise cost gigabytes and minutes, and a reply the
// page cannot take.
struct ReadLimits {
    std::size_t max_blocks = 500'000;
    std::size_t max_runs = 2'000'000;  // pieces of text collected for paragraphs, across the file
    std::size_t max_depth = 512;       // elements open at once in one XML part
};

// The refusals, in plain words with the limit written out ("500,000").
std::string too_many_blocks_message(std::size_t limit);
std::string too_many_runs_message(std::size_t limit);
std::string too_deep_message(std::size_t limit);

// One import's reading, shared by every part it reads: its bounds, what it
// has built against them, and the notes for the writer.
class Reading {
public:
    explicit Reading(ReadLimits limits = {}) : limits_(limits) {}

    const ReadLimits& limits() const { return limits_; }
    // Counts one piece of text collected for a paragraph; an error once there
    // are more than max_runs.
    Status count_run();
    // Appends a finished block; an error when there are max_blocks already.
    Status add_block(Blocks& blocks, ImportBlock block);
    // The error an XML reader stopped with: the plain refusal when it stopped
    // at max_depth, else its own "xml parse error at ..." text.
    Error parse_error(const xml::Reader& reader) const;
    // Appends text with its references resolved. A reference that cannot be
    // resolved (an entity the file never declares) is left out and noted,
    // and the text around it kept.
    void resolve_text(std::string_view raw, std::string& out, xml::EntityTable extra = nullptr);
    // Warnings for the result: what was left out, counted and named.
    std::vector<std::string> warnings() const;

private:
    ReadLimits limits_;
    std::size_t runs_ = 0;
    std::size_t references_left_out_ = 0;
    std::vector<std::string> named_;  // distinct references, first ones only
    bool more_named_ = false;
    std::vector<std::string_view> left_out_;
};

// ---- the command -----------------------------------------------------------------

// Reads the file at `path` (format chosen by its lower-cased extension) and
// detects chapter breaks with `method` ("auto" when absent).
Result<ImportResult> parse_import_file(const std::string& path, const std::optional<std::string>& method,
                                       zip::Limits limits = {}, ReadLimits read_limits = {});

Json to_json(const ImportResult& result);

// ---- readers: each takes the path and returns every block, or one error --------

// Only a regular file is read: a folder, a pipe or a device named like a
// document is refused at once ("open failed: ..."), never waited on.
Result<Blocks> read_docx_blocks(const std::string& path, zip::Limits limits, Reading& reading);
Result<Blocks> read_odt_blocks(const std::string& path, zip::Limits limits, Reading& reading);
Result<Blocks> read_epub_blocks(const std::string& path, zip::Limits limits, Reading& reading);

// ---- chapter-break detection ----------------------------------------------------

// The breaks one method finds: "heading", "page_break", "pattern" or
// "blank_lines". Any other name (including "auto") finds none.
std::vector<ImportBreak> detect_chapter_breaks(const Blocks& blocks, std::string_view method);
// The title of the method's (n+1)-th break starting at a block with this text.
std::string make_break_title(std::string_view text, std::size_t n);

// ---- routines the readers share --------------------------------------------------

// Collapses white space across the runs of one block (see the definition).
std::vector<TextRun> normalize_run_whitespace(const std::vector<TextRun>& runs);
// The block's text: its runs joined, or, with no runs, the raw text's words
// joined by single spaces.
std::string runs_to_text(const std::vector<TextRun>& runs, std::string_view raw_text);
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
