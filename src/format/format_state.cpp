/*
 * Sets up the initial typesetting state, leaving the fonts unset for their first use; the error
 * code turns a failed temp lookup into /tmp instead of an exception.
 */
#include "format/format_state.h"

namespace qwl::format {

FormatData new_format_data(const std::optional<std::filesystem::path>& local_data_dir) {
    FormatData d;
    if (local_data_dir) {
        d.package_dir = *local_data_dir / "qwl" / "typst-packages";
    } else {
        std::error_code ec;
        auto tmp = std::filesystem::temp_directory_path(ec);
        d.package_dir = (ec ? std::filesystem::path("/tmp") : tmp) / "qwl-typst-packages";
    }
    d.user_agent = "qwl/0.1.0";
    return d;
}

}  // namespace qwl::format
