// Manuscript import: reads a file into blocks and proposed chapter breaks.
#include "commands_gen.h"
#include "import/import.h"

namespace qwl::cmd {

Result<Json> parse_import_file(std::string path, std::optional<std::string> method) {
    auto result = QWL_TRY(import::parse_import_file(path, method));
    return import::to_json(result);
}

}  // namespace qwl::cmd
