// Checks of the file paths that commands receive from pages. A path reaches
// the file system and SQLite as a C string, which ends at its first NUL byte:
// "/p/notes.txt\0.qwl" would pass a test of its ending and then name
// "/p/notes.txt". SQLite reads a name that starts with "file:" as a URI whose
// parameters can turn the file into a private in-memory database, and a
// relative name depends on the program's working folder. So a path given to
// a command must be absolute, hold no NUL byte, and not be a URI.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace qwl::db {

// "the path contains a NUL byte", "the path is not absolute",
// "the path is a URI, not a file path".
inline constexpr const char* kPathHasNul = "the path contains a NUL byte";
inline constexpr const char* kPathNotAbsolute = "the path is not absolute";
inline constexpr const char* kPathIsUri = "the path is a URI, not a file path";

// The reason `path` may not be used, or none.
Status check_file_path(std::string_view path);

// The path for a message: a NUL byte shown as "\0".
std::string printable_path(std::string_view path);

// "Cannot export over a project file: {}"
inline constexpr const char* kExportOverProject = "Cannot export over a project file: ";

// Whether a file written at `target` (an absolute path) would destroy a
// project: after its symbolic links are resolved it is one of the open
// `projects` (their paths as opened), the write-ahead log, shared-memory
// index or rollback journal of one ("-wal", "-shm", "-journal"), one of its
// copies from before a migration ("<file>.before-migration-...") or lies in
// its backup folder ("<folder>/backups/<stem>/"); or it is an existing SQLite
// database, or the log, index or journal beside one. Refused with
// "Cannot export over a project file: {target}".
Status check_not_project_file(std::string_view target, const std::vector<std::string>& projects);

// True when the file at `path` exists, is a regular file and begins with the
// SQLite database header. Never blocks on a pipe.
bool is_sqlite_database(const std::string& path);

}  // namespace qwl::db
