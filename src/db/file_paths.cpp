// Checks of file paths from pages. See file_paths.h.
#include "db/file_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>

#include "db/backups.h"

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

bool is_sqlite_database(const std::string& path) {
    // Opened without waiting, so a pipe named like a database cannot hold the
    // caller up; only a regular file is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    char head[16] = {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool read = regular && ::pread(fd, head, sizeof head, 0) == ssize_t(sizeof head);
    ::close(fd);
    return read && std::memcmp(head, "SQLite format 3", 16) == 0;
}

namespace {

namespace fs = std::filesystem;

fs::path resolved(const fs::path& p) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : r;
}

// True when `p` lies strictly below `folder`.
bool below(const fs::path& p, const fs::path& folder) {
    auto pi = p.begin();
    for (auto fi = folder.begin(); fi != folder.end(); ++fi, ++pi)
        if (pi == p.end() || *pi != *fi) return false;
    return pi != p.end();
}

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
    const std::string t = target.string(), p = resolved(project).string();
    if (t == p) return true;
    if (auto owner = companion_of(t); owner && *owner == p) return true;
    if (t.rfind(p + ".before-migration-", 0) == 0) return true;
    auto folder = backup_folder(project);
    return folder.ok() && below(target, resolved(folder.value()));
}

}  // namespace

Status check_not_project_file(std::string_view target, const std::vector<std::string>& projects) {
    const fs::path t = resolved(fs::path(std::string(target)));
    const auto refuse = [&] { return err(kExportOverProject + printable_path(target)); };
    for (const std::string& project : projects)
        if (!project.empty() && belongs_to_project(t, project)) return refuse();
    if (is_sqlite_database(t.string())) return refuse();
    if (auto owner = companion_of(t.string()); owner && is_sqlite_database(*owner)) return refuse();
    return {};
}

}  // namespace qwl::db
