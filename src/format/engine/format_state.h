// The typesetting state: the package storage through which the engine gets
// Typst packages, the slot holding the last compiled document the preview
// pages are drawn from, the font set, and the engine's helper process. The
// document slot, the font set and the helper each have their own lock, so a
// page render never waits for a font search and a compile never holds the slot
// while it typesets.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/engine/packages.h"
#include "format/engine/typst_helper.h"
#include "util/guarded.h"

namespace qwl::format {

// One text run of a laid-out page as the PDF draws it: the baseline's y and the
// run's x, in points from the page's top-left corner.
struct TextBaseline {
    double y = 0;
    double x = 0;
};

// A labelled metadata element of the compiled document.
struct LabelPosition {
    std::size_t page = 0;  // 0-based
    double x = 0;          // points from the page's top-left corner
    double y = 0;
    bool operator==(const LabelPosition&) const = default;
};

struct CompiledPage {
    double width = 0;   // points
    double height = 0;
    std::vector<TextBaseline> baselines;  // in drawing order
};

// What a successful compile leaves: the engine's PDF and the facts read back
// from it. Immutable once made; shared by handle.
struct CompiledDocument {
    std::string pdf;
    std::size_t page_count = 0;
    // Each label that occurs exactly once, with its position; doubled labels
    // are left out.
    std::vector<std::pair<std::string, LabelPosition>> labels;
    std::vector<CompiledPage> pages;
    // The engine's warnings, in its order (the document compiled regardless).
    std::vector<std::string> warnings;

    const LabelPosition* find_label(std::string_view label) const;
};

// The four Liberation Serif faces carried in the program, in the order
// Regular, Bold, Italic, Bold Italic; handed to the engine as font data after
// its own search of the system fonts.
// With them, the families of the system fonts the discovery found (the
// engine searches the same folders itself when it starts).
struct FontSet {
    std::vector<std::string_view> embedded_faces;
    std::vector<std::string> system_families;  // lower-cased, byte order, unique
    std::size_t system_faces = 0;
};

struct FormatConfig {
    std::optional<std::filesystem::path> data_dir;  // the application's per-user data folder
    std::filesystem::path helper_script;            // resources/typst-helper/helper.js
    std::filesystem::path typst_modules_dir;        // empty: "modules" beside the helper script
    std::string node = "node";
    std::string registry;                            // empty: package_registry_from_env()
    std::chrono::milliseconds compile_timeout{180'000};
    // One typesetting command (the first compile and every widow-fitting pass
    // together) ends by this deadline. QWL_TYPESET_DEADLINE_MS replaces it.
    std::chrono::milliseconds command_deadline{60'000};
    // The engine's helper is stopped when its resident size passes this many
    // megabytes (0: no cap). QWL_TYPESET_MEMORY_MB replaces it.
    std::size_t engine_memory_mb = 3072;
};

struct FormatState {
    static constexpr const char* kRegistryName = "app_lib::format::real::FormatState";

    explicit FormatState(FormatConfig config);
    ~FormatState();

    FormatConfig config;
    std::shared_ptr<PackageStorage> packages;
    // Folder the engine is told is its data and cache home: it holds only a
    // link to the package cache (or nothing when there is no package folder).
    std::optional<std::filesystem::path> engine_home;
    // The root the engine sees the book's main.typ and images under: a path
    // that does not exist, so no file of the disk is readable through it.
    std::string book_root = "/dev/null/qwl-book";

    struct Slot {
        std::shared_ptr<const CompiledDocument> document;
        struct PdfHandle;                 // the parsed PDF for page rendering, made on first render
        std::shared_ptr<PdfHandle> pdf;   // belongs to `document`
    };
    Guarded<Slot> document;                                  // the document lock
    Guarded<std::shared_ptr<const FontSet>> fonts;           // the font lock
    Guarded<std::unique_ptr<TypstHelper>> engine;            // one request at a time

    // A port on 127.0.0.1 that refuses every connection: the engine's proxy, so
    // that it never fetches anything itself.
    int refusing_socket = -1;
    int refusing_port = 0;
};

// The package folder: <data>/qwl/typst-packages. Without a data folder there is
// none (packages then cannot be prepared; nothing falls back to a shared
// temporary folder).
std::optional<std::filesystem::path> package_cache_dir(const std::optional<std::filesystem::path>& data_dir);

// Reads the limits' environment overrides into `config` (the state does so
// when it is made): QWL_TYPESET_DEADLINE_MS (milliseconds above 0) and
// QWL_TYPESET_MEMORY_MB (0 turns the cap off). Values that are not whole
// numbers are ignored.
void apply_limit_overrides(FormatConfig& config);

std::unique_ptr<FormatState> new_format_state(FormatConfig config);

// The font set, made on first use (the font lock is held meanwhile); the
// first call of the process runs the font discovery and logs
// "[format] font discovery: N families, M slots in Tms".
Result<std::shared_ptr<const FontSet>> load_typeset_fonts(FormatState& state);

}  // namespace qwl::format
