/*
 * Decides which paths a page may read or write. A request is joined to its base folder, resolved
 * to one canonical form and compared with stored grants in that same form. Read grants come from
 * folder rules set up at construction, from what the user picks during the run and from the
 * current projects folder. Write grants are single files: the settings files and the save targets.
 * Grants that change during the run are guarded by mutex_.
 */
#include "shell/modules/fs_scope.h"

#include <glib.h>

#include <cstdlib>

#include "lib/context.h"
#include "util/file_paths.h"

namespace qwl::shell {

namespace fs = std::filesystem;

// Names match exactly, case included. On an unknown name `out` keeps its value, and "None" is not
// a name a page can give.
bool parse_base_dir(std::string_view name, BaseDir& out) {
    static const std::pair<std::string_view, BaseDir> names[] = {
        {"AppData", BaseDir::AppData},   {"AppLocalData", BaseDir::AppLocalData}, {"AppConfig", BaseDir::AppConfig},
        {"Home", BaseDir::Home},         {"Document", BaseDir::Document},         {"Desktop", BaseDir::Desktop},
        {"Download", BaseDir::Download},
    };
    for (const auto& [n, d] : names)
        if (n == name) {
            out = d;
            return true;
        }
    return false;
}

std::optional<fs::path> BaseFolders::get(BaseDir d) const {
    switch (d) {
        case BaseDir::AppData: return app_data;
        case BaseDir::AppLocalData: return app_local_data;
        case BaseDir::AppConfig: return app_config;
        case BaseDir::Home: return home;
        case BaseDir::Document: return document;
        case BaseDir::Desktop: return desktop;
        case BaseDir::Download: return download;
        case BaseDir::None: break;
    }
    return std::nullopt;
}

namespace {

// GLib returns null for a user folder that is not configured; the field then stays empty and no
// rule is made for it.
std::optional<fs::path> special_dir(GUserDirectory which) {
    const char* d = g_get_user_special_dir(which);
    if (!d || !*d) return std::nullopt;
    return fs::path(d);
}

}  // namespace

BaseFolders system_base_folders(const AppPaths& paths) {
    BaseFolders b;
    if (auto data = paths.app_data_dir(); data.ok()) {
        b.app_data = data.value();
        b.app_local_data = data.value();  // one per-user data folder on Linux
    }
    const char* home = g_get_home_dir();
    if (home && *home) b.home = fs::path(home);
    const char* config = g_get_user_config_dir();
    if (config && *config) b.app_config = fs::path(config) / kAppIdentifier;
    b.document = special_dir(G_USER_DIRECTORY_DOCUMENTS);
    b.desktop = special_dir(G_USER_DIRECTORY_DESKTOP);
    b.download = special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return b;
}

std::string forbidden_path(std::string_view path) { return "forbidden path: " + std::string(path); }

// Follows links in the part of the path that exists and normalizes the rest, so a save target not
// yet created also gets a stable form: "/d/x/../a.txt" becomes "/d/a.txt" when x is no link.
// Grants and requests must both pass through here, since they are compared for equality.
fs::path resolve_path(const fs::path& p) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(p, ec);
    // Without an answer from the file system, only "." and ".." are folded by text; links are not
    // followed.
    if (ec) r = p.lexically_normal();
    // "dir/" and "dir" are the same place.
    if (r.has_relative_path() && !r.has_filename()) r = r.parent_path();
    return r;
}

namespace {

// The three flags are independent. For folder /d, `children` admits /d/a but not /d/a/b, `below`
// admits both, and only `itself` admits /d.
bool rule_admits(const fs::path& resolved, const fs::path& folder, bool itself, bool children, bool below) {
    if (itself && resolved == folder) return true;
    if (below && files::strictly_below(resolved, folder)) return true;
    // The root is its own parent, so without the last test "/" would count as its own child.
    if (children && resolved.has_parent_path() && resolved.parent_path() == folder && resolved != folder) return true;
    return false;
}

}  // namespace

// Fills rules_ and settings_files_ once. `readable` and `writable` look at them before taking
// mutex_, so changing them later would need the lock there too.
FsScope::FsScope(BaseFolders folders) : folders_(std::move(folders)) {
    auto add = [&](const std::optional<fs::path>& f, bool itself) {
        if (!f || f->empty() || !f->is_absolute()) return;
        fs::path r = resolve_path(*f);
        // A folder that resolves to the root would admit the whole system.
        if (r == r.root_path()) return;
        rules_.push_back(Rule{r, itself, false, true});
    };
    // The application's folders: the folder itself and everything below.
    add(folders_.app_data, true);
    add(folders_.app_local_data, true);
    add(folders_.app_config, true);
    // The user's folders: only what lies below them.
    add(folders_.document, false);
    add(folders_.home, false);
    add(folders_.desktop, false);
    add(folders_.download, false);
    if (folders_.app_data && folders_.app_data->is_absolute())
        for (const char* name : {kSettingsFileName, kSettingsAsideFileName})
            settings_files_.push_back(resolve_path(*folders_.app_data / name));
}

// Only builds an absolute path; whether it is admitted is decided by the callers. An absolute path
// ignores the base, and "notes/a.txt" under a Document folder /home/u/Documents gives
// /home/u/Documents/notes/a.txt.
Result<fs::path> FsScope::join(std::string_view given, BaseDir base) const {
    // System calls stop at a NUL byte, so the path checked and the path opened could differ.
    if (given.find('\0') != std::string_view::npos)
        return err(forbidden_path(files::printable_path(given)) + ": " + files::kPathHasNul);
    if (given.empty()) return err(forbidden_path(given));
    fs::path p(given);
    if (p.is_absolute()) return p;
    if (base == BaseDir::None) return err(forbidden_path(given));
    auto folder = folders_.get(base);
    if (!folder || !folder->is_absolute()) return err(forbidden_path(given));
    return *folder / p;
}

// Expects a path from resolve_path; a raw one could miss its grant.
bool FsScope::readable(const fs::path& resolved) const {
    for (const auto& r : rules_)
        if (rule_admits(resolved, r.folder, r.itself, r.children, r.below)) return true;
    std::lock_guard lock(mutex_);
    if (picked_files_.count(resolved) || save_targets_.count(resolved)) return true;
    for (const auto& r : picked_folders_)
        if (rule_admits(resolved, r.folder, r.itself, r.children, r.below)) return true;
    if (projects_folder_) {
        // Asked anew on each check that gets this far, so a changed folder counts at once. The
        // callback runs with mutex_ held and must not call back into the scope's locking methods.
        if (auto named = projects_folder_(); named && named->is_absolute()) {
            const fs::path f = resolve_path(*named);
            // With /p as the folder, this admits /p and /p/a.qwl, but not /p/a.txt or
            // /p/sub/a.qwl.
            if (resolved == f || (resolved.parent_path() == f && resolved.extension() == ".qwl")) return true;
        }
    }
    return false;
}

// Compares whole paths only, so a file in a readable folder is not writable for that reason.
bool FsScope::writable(const fs::path& resolved) const {
    for (const auto& f : settings_files_)
        if (resolved == f) return true;
    std::lock_guard lock(mutex_);
    return save_targets_.count(resolved) > 0;
}

Result<fs::path> FsScope::admit_read(std::string_view given, BaseDir base) const {
    fs::path joined = QWL_TRY(join(given, base));
    fs::path resolved = resolve_path(joined);
    // The text shows the joined path rather than the resolved one, so it does not tell where a
    // link leads. On success the resolved path is returned, so the caller opens what was checked.
    if (!readable(resolved)) return err(forbidden_path(joined.string()));
    return resolved;
}

Result<fs::path> FsScope::admit_write(std::string_view given, BaseDir base) const {
    fs::path joined = QWL_TRY(join(given, base));
    fs::path resolved = resolve_path(joined);
    if (!writable(resolved)) return err(forbidden_path(joined.string()));
    return resolved;
}

// Without a base folder, a relative path is refused. The settings files do not count here,
// although admit_write accepts them.
Status FsScope::admit_save_target(std::string_view given) const {
    auto joined = join(given, BaseDir::None);
    if (!joined.ok()) return std::move(joined).take_error();
    fs::path resolved = resolve_path(joined.value());
    std::lock_guard lock(mutex_);
    if (!save_targets_.count(resolved)) return err(forbidden_path(given));
    return ok_status();
}

void FsScope::allow_picked_file(const fs::path& p) {
    if (!p.is_absolute()) return;
    std::lock_guard lock(mutex_);
    picked_files_.insert(resolve_path(p));
}

void FsScope::allow_save_target(const fs::path& p) {
    if (!p.is_absolute()) return;
    std::lock_guard lock(mutex_);
    save_targets_.insert(resolve_path(p));
}

void FsScope::follow_projects_folder(std::function<std::optional<fs::path>()> current) {
    std::lock_guard lock(mutex_);
    projects_folder_ = std::move(current);
}

void FsScope::allow_picked_folder(const fs::path& p, bool recursive) {
    if (!p.is_absolute()) return;
    std::lock_guard lock(mutex_);
    // The folder itself is admitted either way, so it can be listed. Exactly one of `children` and
    // `below` is set.
    picked_folders_.push_back(Rule{resolve_path(p), true, !recursive, recursive});
}

}  // namespace qwl::shell
