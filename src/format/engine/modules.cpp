/*
 * Finds, reads and names the program's own Typst modules. The paths gathered from the markup's
 * import lines can be looked up in a fixed table, whose entry tells which file to read from the
 * modules folder. When that read fails, its error text can serve as the reason in the notice for
 * the writer. Nothing is cached, so each read goes to the disk again.
 */
#include "format/engine/modules.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

namespace qwl::format {

namespace fs = std::filesystem;

namespace {

// Lookup by path sees only what is listed here, so a new module needs an entry; without a case in
// module_role its notice just says "module".
constexpr BundledModule kModules[] = {kDropCapModule};

// How the notice names a module's job.
std::string_view module_role(const BundledModule& m) {
    if (m.file == kDropCapModule.file) return "drop-cap module";
    return "module";
}

}  // namespace

fs::path bundled_modules_dir(const FormatConfig& config) {
    if (!config.typst_modules_dir.empty()) return config.typst_modules_dir;
    return config.helper_script.parent_path() / "modules";
}

Result<std::string> read_bundled_module(const FormatConfig& config, const BundledModule& module) {
    const fs::path file = bundled_modules_dir(config) / std::string(module.file);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return err(fmt::format("{} is missing", file.string()));
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened leaves the stream failed but not at its end. Testing this
    // before the empty text keeps the two reasons apart.
    if (!in.good() && !in.eof()) return err(fmt::format("{} cannot be read", file.string()));
    if (text.empty()) return err(fmt::format("{} is empty", file.string()));
    return text;
}

const BundledModule* bundled_module_at(std::string_view path) {
    for (const auto& m : kModules)
        if (m.path == path) return &m;
    return nullptr;
}

std::vector<std::string> imported_module_paths(std::string_view markup) {
    static constexpr std::string_view kPrefix = "#import \"/qwl/";
    std::vector<std::string> out;
    for (std::size_t at = 0; at < markup.size();) {
        // A last line without a line feed ends at the text's size, and the step past it ends the
        // loop.
        const std::size_t end = std::min(markup.find('\n', at), markup.size());
        const std::string_view line = markup.substr(at, end - at);
        if (line.substr(0, kPrefix.size()) == kPrefix) {
            const std::size_t close = line.find('"', kPrefix.size());
            if (close != std::string_view::npos) {
                // The prefix has 14 characters, so the path starts at 9; in `#import
                // "/qwl/dropcap.typ"` the closing quote is at 25, which gives the 16 characters of
                // "/qwl/dropcap.typ".
                const std::size_t from = kPrefix.size() - 5;  // the path starts at "/qwl/"
                std::string path(line.substr(from, close - from));
                bool seen = false;
                for (const auto& p : out) seen = seen || p == path;
                if (!seen) out.push_back(std::move(path));
            }
        }
        at = end + 1;
    }
    return out;
}

std::string missing_module_notice(const BundledModule& module, std::string_view why) {
    return fmt::format("{} need the {} that comes with the program ({}), which could not be loaded: {}; the book is "
                       "shown without them.",
                       module.feature, module_role(module), module.file, why);
}

}  // namespace qwl::format
