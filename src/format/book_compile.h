// Typesetting the active book with one format profile: the markup, the
// compile, the widow fitting that tightens the letter spacing of chapters
// ending on a nearly empty page, the read-back of where sections start and
// which chapter ends are short, and the store of the document the preview
// pages and the print PDF come from.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "format/engine/format_state.h"
#include "util/json.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::format {

struct PageDepth {
    std::uint64_t page = 0;   // 1-based
    std::uint64_t lines = 0;  // text lines left after trimming heads and feet
};

// The short chapter-final pages of a document; all zero and empty when the
// document has no chapter opening or no line grid.
struct DepthReport {
    bool fix_widows = false;
    std::uint64_t widow_max_lines = 0;
    std::uint64_t widows = 0;
    std::vector<PageDepth> pages;
};

struct CompileTiming {
    double db_load_ms = 0, ydoc_extract_ms = 0, markup_build_ms = 0, typst_compile_ms = 0, total_ms = 0;
    std::uint64_t page_count = 0, chapter_count = 0, markup_len = 0;
};

// Label text -> 0-based page index, in the order the labels were placed.
using SectionPages = std::vector<std::pair<std::string, std::uint64_t>>;

struct CompileResult {
    std::uint64_t page_count = 0;
    CompileTiming timing;
    SectionPages section_pages;
    DepthReport depth;
    // Plain sentences about features the book is shown without (a module of
    // the program that could not be loaded); empty when nothing was left out.
    std::vector<std::string> notices;
};

Json compile_result_json(const CompileResult& r);
Json depth_report_json(const DepthReport& d);

// The page of every label of `labels` the document holds exactly once; a
// label given again replaces its earlier entry, an empty one is skipped.
SectionPages resolve_section_pages(const CompiledDocument& doc, const std::vector<std::string>& labels);

// Entry k: the 0-based page of the anchor "qwl-par-<k>", or -1 when the
// document does not hold it exactly once.
std::vector<std::int64_t> paragraph_positions(const CompiledDocument& doc, std::uint64_t count);

// The chapter-end scan over the lines of the body pages (the pages from the
// first chapter opening to the first matter page after it).
DepthReport build_depth_report(const CompiledDocument& doc, const SectionPages& sections, bool fix_widows,
                               std::uint64_t widow_max_lines);

// The widow settings of a profile's paragraph_json: `fix_widows` on unless it
// is the JSON false; `widow_max_lines` a non-negative integer, else 3.
std::pair<bool, std::uint64_t> widow_settings(const std::string& paragraph_json);

// A hook the tests use to make the n-th compile of a call (counting from 1)
// fail; empty in the program.
using CompileFault = std::function<bool(int n)>;

// The whole command body. `preview` on: the preview copies of images and the
// word "preview" in the log line; off: the print images and "full". Holds the
// project's connection (the caller's lock) throughout; takes the font lock and
// then the document lock only briefly. A failure leaves the stored document
// as it was.
// `final_markup`, when given, receives the markup of the stored document.
Result<CompileResult> compile_book(sql::Database& db, FormatState& state, std::int64_t profile_id, bool preview,
                                   const CompileFault& fault = {}, std::string* final_markup = nullptr);

// The stored document as PDF bytes, or "No compiled document.".
Result<std::string> stored_pdf(FormatState& state);

}  // namespace qwl::format
