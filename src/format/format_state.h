// The typesetting state: where the engine keeps downloaded packages, the fonts
// found on first use, and the last compiled document the preview pages are
// drawn from. One lock guards all of it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/guarded.h"

namespace qwl::format {

struct FormatData {
    std::filesystem::path package_dir;
    std::string user_agent;
    std::optional<std::vector<std::string>> fonts;  // discovered once, on first use
};

struct FormatState {
    static constexpr const char* kRegistryName = "app_lib::format::real::FormatState";
    Guarded<FormatData> data;
};

// The package folder is <local app data>/qwl/typst-packages, or
// <temp>/qwl-typst-packages when there is no local data folder.
FormatData new_format_data(const std::optional<std::filesystem::path>& local_data_dir);

}  // namespace qwl::format
