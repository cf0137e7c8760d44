// Where pages may read and write files. Paths are joined to their base
// folder, normalised and their symbolic links resolved before they are
// matched, so "~/../../etc/passwd" or a link inside an allowed folder that
// points elsewhere is judged by where it really leads.
//
// Reading is allowed in the application's own folders (the folder itself and
// everything below it), everywhere below the user's home, documents, desktop
// and downloads folders, and at paths the user picked in a dialog during this
// run. Writing is allowed only to the settings file (and the copy of it that
// the page keeps aside when the file cannot be understood) and to files the
// user picked in a save dialog during this run. Picks are forgotten at exit.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_paths.h"
#include "util/result.h"

namespace qwl::shell {

// Folders a relative path may be given against.
enum class BaseDir { None, AppData, AppLocalData, AppConfig, Home, Document, Desktop, Download };

// "AppData", "AppLocalData", "AppConfig", "Home", "Document", "Desktop",
// "Download"; false for any other text.
bool parse_base_dir(std::string_view name, BaseDir& out);

struct BaseFolders {
    std::optional<std::filesystem::path> app_data, app_local_data, app_config;
    std::optional<std::filesystem::path> home, document, desktop, download;

    std::optional<std::filesystem::path> get(BaseDir d) const;
};

// The folders of this user and this application. The application folders
// follow `paths` (a --data-dir option moves them all); the user's folders
// come from the environment and the XDG user-dirs settings.
BaseFolders system_base_folders(const AppPaths& paths);

// "forbidden path: {}"
std::string forbidden_path(std::string_view path);

// The application-data files pages may write.
inline constexpr const char* kSettingsFileName = "settings.json";
inline constexpr const char* kSettingsAsideFileName = "settings.json.bak";

class FsScope {
public:
    explicit FsScope(BaseFolders folders);

    // The path as the page means it: `given` joined to its base folder when it
    // is relative. Fails with "forbidden path: {}" for a relative path without
    // a base, an empty path, a path with a NUL byte or a base the system lacks.
    Result<std::filesystem::path> join(std::string_view given, BaseDir base) const;

    // Joins, resolves and checks; the resolved path is what the caller uses.
    Result<std::filesystem::path> admit_read(std::string_view given, BaseDir base) const;
    Result<std::filesystem::path> admit_write(std::string_view given, BaseDir base) const;
    // An absolute path that the user picked in a save dialog during this
    // run, and nothing else: what a command that writes a file of the user's
    // choosing may write. Fails with "forbidden path: {}" naming `given`.
    Status admit_save_target(std::string_view given) const;

    // Dialog picks. A file picked in an open dialog may be read; a target
    // picked in a save dialog may be read and written; a folder admits
    // itself and its direct entries, or everything below it when recursive.
    void allow_picked_file(const std::filesystem::path& p);
    void allow_save_target(const std::filesystem::path& p);
    void allow_picked_folder(const std::filesystem::path& p, bool recursive);

    // The projects folder the settings file names, asked for at each check:
    // the one remembered from an earlier run (picks are forgotten at exit) and
    // one the settings file came to name during this run. The folder itself
    // may be listed and its ".qwl" files read, nothing else, so a settings
    // file that names some other folder opens little to a page that could
    // write it.
    void follow_projects_folder(std::function<std::optional<std::filesystem::path>()> current);

    const BaseFolders& folders() const { return folders_; }

private:
    struct Rule {
        std::filesystem::path folder;  // resolved
        bool itself = false;           // admits the folder
        bool children = false;         // admits its direct entries
        bool below = false;            // admits everything below it
    };

    bool readable(const std::filesystem::path& resolved) const;
    bool writable(const std::filesystem::path& resolved) const;

    BaseFolders folders_;
    std::vector<Rule> rules_;                   // the fixed patterns
    std::vector<std::filesystem::path> settings_files_;

    mutable std::mutex mutex_;                  // guards the picks
    std::vector<Rule> picked_folders_;
    std::set<std::filesystem::path> picked_files_;
    std::set<std::filesystem::path> save_targets_;
    std::function<std::optional<std::filesystem::path>()> projects_folder_;
};

// Lexically normalised, with the symbolic links of its longest existing
// prefix resolved; the rest is kept as written. Never fails.
std::filesystem::path resolve_path(const std::filesystem::path& p);

}  // namespace qwl::shell
