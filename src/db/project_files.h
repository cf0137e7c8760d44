// Project files as the home page sees them: the cover and the title read from
// a file without making it the open project, and deleting a file.
//
// The readers open their own read-only connection and run no schema step.
// They refuse only a path that check_file_path refuses ("cannot read <path>:
// <reason>", nothing opened); what cannot be read is simply absent. Deleting is limited to
// project files of the projects folder the user chose (kept by the front end
// as "projectsDir" in settings.json in the application data folder).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "db/app_state.h"
#include "db/covers.h"
#include "util/json.h"
#include "util/result.h"

namespace qwl::db {

inline constexpr const char* kProjectExtension = ".qwl";

// ---- reading other files ---------------------------------------------------------

struct ProjectTitleInfo {
    std::optional<std::string> title;
    std::int64_t book_count = 1;  // 1 for a single book and for unreadable files
};

// {title, book_count}.
Json project_title_json(const ProjectTitleInfo& info);

// The cover of the file's active book; none when the file cannot be opened or
// has no readable cover.
Result<std::optional<BookCover>> read_project_cover_at(const std::string& filepath);

// The title the home page shows: the series title when the file has two or
// more books and one is set, else the active book's title, else the title
// setting of files from before books existed; each trimmed, none when empty.
Result<ProjectTitleInfo> read_project_title_at(const std::string& filepath);

// ---- deleting ----------------------------------------------------------------------

// The projects folder named in `settings.json` of the data folder: an absolute
// path in "projectsDir". None when the file is missing or unreadable, is not a
// JSON object, or holds no such folder.
std::optional<std::filesystem::path> projects_folder_from_settings(const std::filesystem::path& app_data_dir);

// Deletes the project file `path` and its "-wal" and "-shm" companions.
// Refused ("failed to delete {path}: {reason}", nothing changed) for a path
// that check_file_path refuses, and unless `projects_folder` is known, `path` names a file ending in ".qwl" directly
// inside that folder, and that file (when it exists) is a regular file, not a
// link. When the file is the open project, the project is closed first. The
// file is tried up to ten times, waiting 30, 60, ... 300 ms between attempts;
// a missing file counts as deleted.
Status delete_project_file(AppState& state, const std::optional<std::filesystem::path>& projects_folder,
                           const std::string& path);

}  // namespace qwl::db
