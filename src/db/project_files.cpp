// Reading covers and titles from project files by path, and deleting project
// files from the projects folder.
#include "db/project_files.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "util/file_paths.h"
#include "db/settings.h"
#include "db/text.h"

namespace qwl::db {
namespace {

namespace fs = std::filesystem;

constexpr int kDeleteAttempts = 10;
constexpr int kDeleteWaitStepMs = 30;

// Read-only and without the connection mutex, as a reader that owns its
// connection for one reply needs. The path was checked by the caller.
std::optional<sql::Database> open_read_only(const std::string& filepath) {
    auto db = sql::Database::open(filepath, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    if (!db.ok()) return std::nullopt;
    return std::move(db).take();
}

std::optional<std::string> trimmed_or_none(std::string_view text) {
    std::string_view t = trim_white_space(text);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

std::string refused(const std::string& path, std::string_view reason) {
    return fmt::format("failed to delete {}: {}", path, reason);
}

// Whether `a` and `b` name the same file: the same text once normalised, or,
// when both exist, the same file on disk (another spelling, a link).
bool same_file(const std::string& a, const std::string& b) {
    if (fs::path(a).lexically_normal() == fs::path(b).lexically_normal()) return true;
    std::error_code ec;
    bool eq = fs::equivalent(a, b, ec);
    return !ec && eq;
}

std::string system_error_text(int code) { return std::generic_category().message(code); }

}  // namespace

Json project_title_json(const ProjectTitleInfo& info) {
    Json j = Json::object();
    j["title"] = info.title ? Json(*info.title) : Json(nullptr);
    j["book_count"] = info.book_count;
    return j;
}

Status check_reader_path(const std::string& filepath) {
    if (auto bad = files::check_file_path(filepath); !bad.ok())
        return err(fmt::format("cannot read {}: {}", files::printable_path(filepath), bad.error()));
    return {};
}

Result<std::optional<BookCover>> read_project_cover_at(const std::string& filepath) {
    QWL_TRY(check_reader_path(filepath));
    auto db = open_read_only(filepath);
    if (!db) return std::optional<BookCover>();
    return read_book_cover(*db);
}

Result<ProjectTitleInfo> read_project_title_at(const std::string& filepath) {
    QWL_TRY(check_reader_path(filepath));
    ProjectTitleInfo info;
    auto db = open_read_only(filepath);
    if (!db) return info;

    auto counted = db->query_value<std::int64_t>("SELECT COUNT(*) FROM books");
    const std::int64_t count = counted.ok() ? counted.value() : 0;
    if (count >= 2) info.book_count = count;

    if (count >= 2) {
        auto series = get_setting(*db, "series_title");
        if (series.ok() && series.value()) {
            if (auto t = trimmed_or_none(*series.value())) {
                info.title = std::move(t);
                return info;
            }
        }
    }
    if (auto active = resolve_active_book_id(*db); active.ok()) {
        auto title = db->query_optional<std::string>("SELECT title FROM books WHERE id = ?1", active.value());
        if (title.ok() && title.value()) {
            info.title = trimmed_or_none(*title.value());
            return info;
        }
    }
    auto legacy = get_setting(*db, "book_title");
    if (legacy.ok() && legacy.value()) info.title = trimmed_or_none(*legacy.value());
    return info;
}

std::optional<fs::path> projects_folder_from_settings(const fs::path& app_data_dir) {
    std::ifstream in(app_data_dir / "settings.json", std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    JsonIn settings = JsonIn::parse(ss.str(), nullptr, /*allow_exceptions=*/false);
    if (settings.is_discarded() || !settings.is_object()) return std::nullopt;
    auto it = settings.find("projectsDir");
    if (it == settings.end() || !it->is_string()) return std::nullopt;
    fs::path folder(it->get<std::string>());
    if (folder.empty() || !folder.is_absolute()) return std::nullopt;
    return folder;
}

Status delete_project_file(AppState& state, const std::optional<fs::path>& projects_folder, const std::string& path) {
    // Everything is checked before anything is closed or deleted; first that
    // the text names one file and nothing else (see util/file_paths.h).
    if (auto bad = files::check_file_path(path); !bad.ok()) return err(refused(files::printable_path(path), bad.error()));
    if (!projects_folder) return err(refused(path, "no projects folder is set"));
    const fs::path target(path);
    const std::string name = target.filename().string();
    const std::size_t ext = std::strlen(kProjectExtension);
    if (name.size() < ext || name.compare(name.size() - ext, ext, kProjectExtension) != 0)
        return err(refused(path, "not a project file"));
    std::error_code ec;
    const fs::path folder = fs::canonical(*projects_folder, ec);
    if (ec) return err(refused(path, "the projects folder cannot be found"));
    const fs::path parent = fs::weakly_canonical(target.parent_path().empty() ? fs::path(".") : target.parent_path(), ec);
    if (ec || parent != folder) return err(refused(path, "not in the projects folder"));
    const fs::file_status st = fs::symlink_status(target, ec);
    const bool exists = !ec && st.type() != fs::file_type::not_found;
    if (ec && ec != std::errc::no_such_file_or_directory) return err(refused(path, ec.message()));
    if (exists && st.type() != fs::file_type::regular) return err(refused(path, "not a regular file"));

    {
        // The connection lock first, then the path lock, as open and close
        // take them; the connection's state matters only when the file to
        // delete is the open project, which is then closed.
        auto conn_lock = state.conn.lock();
        auto path_lock = state.path.lock();
        if (!path_lock.ok()) return std::move(path_lock).take_error();
        std::string& open_path = *path_lock.value();
        if (!open_path.empty() && same_file(open_path, path)) {
            if (!conn_lock.ok()) return std::move(conn_lock).take_error();
            conn_lock.value()->reset();
            open_path.clear();
        }
    }

    for (int attempt = 1;; ++attempt) {
        if (::unlink(path.c_str()) == 0 || errno == ENOENT) break;
        const int code = errno;
        std::this_thread::sleep_for(std::chrono::milliseconds(attempt * kDeleteWaitStepMs));
        if (attempt == kDeleteAttempts) return err(fmt::format("failed to delete {}: {}", path, system_error_text(code)));
    }
    // The journal companions go too; they may well not exist.
    (void)::unlink((path + "-wal").c_str());
    (void)::unlink((path + "-shm").c_str());
    return {};
}

}  // namespace qwl::db
