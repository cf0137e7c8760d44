/*
 * Works out the data, log and resource folders from overrides and the environment, and answers
 * path requests from the result. A folder that could not be determined stays empty and becomes an
 * error when asked for.
 */
#include "lib/app_paths.h"

#include <cstdlib>

#include "lib/context.h"

namespace qwl {

Result<std::filesystem::path> AppPaths::app_data_dir() const {
    if (!data_dir) return err("unknown path");
    return *data_dir;
}

Result<std::filesystem::path> AppPaths::resolve_resource(const std::string& relative) const {
    if (resource_dir.empty()) return err("unknown path");
    return resource_dir / relative;
}

std::filesystem::path executable_dir() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Without /proc the current folder stands in. Passing `ec` again keeps this from throwing;
    // should it fail too, the path is empty and resolve_resource reports an error.
    if (ec) return std::filesystem::current_path(ec);
    return p.parent_path();
}

AppPaths resolve_app_paths(const std::optional<std::filesystem::path>& data_override,
                           const std::optional<std::filesystem::path>& resource_override) {
    AppPaths p;
    if (data_override) {
        p.data_dir = std::filesystem::absolute(*data_override);
    } else {
        const char* xdg = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        std::optional<std::filesystem::path> base;
        // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask, and HOME is
        // tried next. With neither, both data_dir and log_dir stay empty.
        if (xdg && *xdg == '/') base = std::filesystem::path(xdg);
        else if (home && *home) base = std::filesystem::path(home) / ".local" / "share";
        if (base) p.data_dir = *base / kAppIdentifier;
    }
    if (p.data_dir) p.log_dir = *p.data_dir / "logs";
    p.resource_dir = resource_override ? std::filesystem::absolute(*resource_override) : executable_dir();
#ifdef QWL_DEV_SEED_PATH
    // Only a developer build edits the seed library in place; installs never do,
    // whatever files happen to sit in the source tree.
    p.dev_seed_path = std::filesystem::path(QWL_DEV_SEED_PATH);
#endif
    return p;
}

}  // namespace qwl
