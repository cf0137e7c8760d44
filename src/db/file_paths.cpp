// Checks of file paths from pages. See file_paths.h.
#include "db/file_paths.h"

namespace qwl::db {

Status check_file_path(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return err(kPathHasNul);
    // Checked before the slash: "file:" never starts an absolute path, but the
    // message should say what the caller did.
    if (path.rfind("file:", 0) == 0) return err(kPathIsUri);
    if (path.empty() || path[0] != '/') return err(kPathNotAbsolute);
    return {};
}

std::string printable_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '\0') out += "\\0";
        else out.push_back(c);
    }
    return out;
}

}  // namespace qwl::db
