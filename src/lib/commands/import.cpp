// Manuscript import: reads a file into blocks and proposed chapter breaks.
#include "commands_gen.h"
#include "import/import.h"
#include "util/file_paths.h"

namespace qwl::cmd {

Result<Json> parse_import_file(std::string path, std::optional<std::string> method) {
    // The readers take the path as a C string: "a.txt\0.docx" would pass the
    // ending test and then open "a.txt".
    if (path.find('\0') != std::string::npos)
        return err("cannot read " + files::printable_path(path) + ": " + files::kPathHasNul);
    auto result = QWL_TRY(import::parse_import_file(path, method));
    return import::to_json(result);
}

}  // namespace qwl::cmd
