// Checks of the file paths that commands receive from pages. A path reaches
// the file system and SQLite as a C string, which ends at its first NUL byte:
// "/p/notes.txt\0.qwl" would pass a test of its ending and then name
// "/p/notes.txt". SQLite reads a name that starts with "file:" as a URI whose
// parameters can turn the file into a private in-memory database, and a
// relative name depends on the program's working folder. So a path given to
// a command must be absolute, hold no NUL byte, and not be a URI.
//
// Only path and file-system logic lives here; the check that a target is not
// a project's file needs the project's backup folder and stays with the
// project file (db/project_guard.h).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace qwl::files {

// "the path contains a NUL byte", "the path is not absolute",
// "the path is a URI, not a file path".
inline constexpr const char* kPathHasNul = "the path contains a NUL byte";
inline constexpr const char* kPathNotAbsolute = "the path is not absolute";
inline constexpr const char* kPathIsUri = "the path is a URI, not a file path";

// The reason `path` may not be used, or none.
Status check_file_path(std::string_view path);

// The path for a message: a NUL byte shown as "\0".
std::string printable_path(std::string_view path);

// `p` with its symbolic links resolved as far as it exists, or only
// normalised when that fails.
std::filesystem::path resolved_or_normal(const std::filesystem::path& p);

// True when `p` lies strictly below `folder`, compared name by name (both
// taken as given: resolve them first).
bool strictly_below(const std::filesystem::path& p, const std::filesystem::path& folder);

// True when the file at `path` exists, is a regular file and begins with the
// SQLite database header. Never blocks on a pipe.
bool is_sqlite_database(const std::string& path);

}  // namespace qwl::files
