// Compiling Typst markup with the engine and rendering single pages of the
// cached document.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/engine/format_state.h"
#include "util/result.h"

namespace qwl::format {

// Virtual path ("/qwl-img-<hash>.<ext>") -> image bytes, as the markup names them.
using ImageFileMap = std::map<std::string, std::string>;

// One error of the engine as the helper reports it: the line and the column
// (both 0-based, the column in Unicode scalar values) of the span's start.
struct EngineDiagnostic {
    std::string message;
    std::string path;      // the file's path inside its root (or package)
    std::string package;   // "@preview/name:version" or empty
    std::optional<std::size_t> line;
    std::optional<std::size_t> column;
};

// "<message>" followed, when the span lies in `source`, by
// " at line L:C | context: ...<up to 100 bytes each side, line feeds as \n>..."
// with C the 1-based byte column. The engine's hints are left out.
std::string diagnostic_text(const EngineDiagnostic& d, const std::string* source);

// Byte offset of (line, scalar column) in `text`, clamped to its end.
std::size_t byte_offset_of(std::string_view text, std::size_t line, std::size_t column);

struct CompileOptions {
    // Compile main.typ alone, without the wrapper that reads labels back (the
    // document then has no labels); used to check the wrapper adds no page.
    bool without_readback = false;
    // Byte offsets of `markup` where chapters begin, each at a line start,
    // ascending. The engine then reads each chapter from a file of its own, so
    // a change in one chapter leaves the others' layout for it to reuse; the
    // document is the same. Offsets that break these rules are ignored.
    std::vector<std::size_t> chapter_starts;
    // When given, receives the virtual paths of the program's own modules
    // ("/qwl/dropcap.typ") that could not be read or in which the engine
    // reported an error, so the caller can typeset without their features.
    std::vector<std::string>* failed_modules = nullptr;
    // The end of the whole command this compile belongs to: the engine gets
    // no more time than is left of it (and never more than the per-request
    // limit of the configuration).
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // Receives why the engine was stopped, when it was (the time limit, the
    // memory cap, or an end of its own); None otherwise.
    EngineStop* stopped = nullptr;
    // Receives the engine's errors of a failed compile, each with its place
    // (the message without the engine's root and hints).
    std::vector<EngineDiagnostic>* diagnostics = nullptr;
};

// Compiles `markup` as main.typ with the images of the map. Success answers
// the document (not yet stored in the slot); failure answers
// "Typst compilation failed: <diagnostics joined by "; ">".
Result<std::shared_ptr<const CompiledDocument>> compile_document(FormatState& state, std::string_view markup,
                                                                  const ImageFileMap& images,
                                                                  CompileOptions options = {});

// Replaces the cached document.
Status store_document(FormatState& state, std::shared_ptr<const CompiledDocument> doc);

// One page of the cached document as SVG, or "No compiled document" /
// "Page index out of range".
Result<std::string> render_page_svg(FormatState& state, std::uint64_t page_index);

// The engine's own SVG of the document it compiled last (the reference the
// page rendering and the baselines are checked against).
Result<std::string> engine_svg(FormatState& state);

// Where the markup of the latest compile is kept for inspection: a folder of
// this user's alone in the temporary folder.
std::filesystem::path debug_dump_path();
// Writes the markup there (0600, never through a link). Failures are ignored.
void write_debug_dump(std::string_view markup);

}  // namespace qwl::format
