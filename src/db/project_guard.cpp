// Keeps writes off a project's files. See project_guard.h.
#include "db/project_guard.h"

#include <filesystem>
#include <optional>

#include "db/backups.h"
#include "util/file_paths.h"

namespace qwl::db {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCompanions[] = {"-wal", "-shm", "-journal"};

// The database a companion file name belongs to, or none.
std::optional<std::string> companion_of(const std::string& path) {
    for (std::string_view suffix : kCompanions)
        if (path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
            return path.substr(0, path.size() - suffix.size());
    return std::nullopt;
}

// `project` as it was opened: the backups go beside that name, wherever its
// links lead.
bool belongs_to_project(const fs::path& target, const std::string& project) {
    const std::string t = target.string(), p = files::resolved_or_normal(project).string();
    if (t == p) return true;
    if (auto owner = companion_of(t); owner && *owner == p) return true;
    if (t.rfind(p + ".before-migration-", 0) == 0) return true;
    auto folder = backup_folder(project);
    return folder.ok() && files::strictly_below(target, files::resolved_or_normal(folder.value()));
}

}  // namespace

Status check_not_project_file(std::string_view target, const std::vector<std::string>& projects) {
    const fs::path t = files::resolved_or_normal(fs::path(std::string(target)));
    const auto refuse = [&] { return err(kExportOverProject + files::printable_path(target)); };
    for (const std::string& project : projects)
        if (!project.empty() && belongs_to_project(t, project)) return refuse();
    if (files::is_sqlite_database(t.string())) return refuse();
    if (auto owner = companion_of(t.string()); owner && files::is_sqlite_database(*owner)) return refuse();
    return {};
}

}  // namespace qwl::db
