// The Typst modules that come with the program (resources/typst-helper/
// modules beside the engine's helper). The generated markup imports these
// instead of packages of the public registry, so a book typesets without a
// network: the drop cap is one of them. Each module serves one feature that
// the markup can leave out when the module cannot be had.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "format/engine/format_state.h"
#include "util/result.h"

namespace qwl::format {

struct BundledModule {
    std::string_view feature;  // how the writer knows the feature: "Drop caps"
    std::string_view file;     // the file in the modules folder: "dropcap.typ"
    std::string_view path;     // where the markup imports it from: "/qwl/dropcap.typ"
};

inline constexpr BundledModule kDropCapModule{"Drop caps", "dropcap.typ", "/qwl/dropcap.typ"};

// The folder the modules are read from: the configured one, else "modules"
// beside the helper script.
std::filesystem::path bundled_modules_dir(const FormatConfig& config);

// The module's text, or why it cannot be had (missing, unreadable, empty).
Result<std::string> read_bundled_module(const FormatConfig& config, const BundledModule& module);

// The module a virtual path names ("/qwl/dropcap.typ"), or null.
const BundledModule* bundled_module_at(std::string_view path);

// The paths of the program's own modules that the markup imports: the lines
// that begin with `#import "/qwl/` (the generator writes them at the head of
// the source; a writer's text cannot begin a line with "#", which it escapes).
std::vector<std::string> imported_module_paths(std::string_view markup);

// The one sentence the writer sees when a feature's module is missing:
// "Drop caps need the drop-cap module that comes with the program
// (dropcap.typ), which could not be loaded: <why>; the book is shown without
// them."
std::string missing_module_notice(const BundledModule& module, std::string_view why);

}  // namespace qwl::format
