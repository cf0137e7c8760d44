// Where the application keeps its per-user files. On Linux the data folder is
// $XDG_DATA_HOME (or ~/.local/share) joined with the application identifier;
// the log folder is "logs" inside it. Hosts may override both (tests use a
// temporary data folder) and the resource folder (default: beside the program).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "util/result.h"

namespace qwl {

struct AppPaths {
    std::optional<std::filesystem::path> data_dir;      // empty: the system gives none
    std::optional<std::filesystem::path> log_dir;
    std::filesystem::path resource_dir;                 // folder that holds resources/
    std::optional<std::filesystem::path> dev_seed_path; // development copy of the seed library

    Result<std::filesystem::path> app_data_dir() const;
    // "resources/..." resolved against the resource folder.
    Result<std::filesystem::path> resolve_resource(const std::string& relative) const;
};

// Resolves the default paths from the environment. `data_override` and
// `resource_override` come from command-line options when given.
AppPaths resolve_app_paths(const std::optional<std::filesystem::path>& data_override,
                           const std::optional<std::filesystem::path>& resource_override);

// The folder holding the running program (from /proc/self/exe).
std::filesystem::path executable_dir();

}  // namespace qwl
