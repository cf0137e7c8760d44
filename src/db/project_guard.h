// Keeps writes off a project's files. An export, or a file a page saves, must
// never land on an open project, on the files SQLite keeps beside one, on its
// backups, or on any other SQLite database. The path checks this builds on
// are in util/file_paths.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace qwl::db {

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

}  // namespace qwl::db
