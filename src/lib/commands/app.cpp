// Commands of the application shell itself.
#include <system_error>

#include "commands_gen.h"

namespace qwl::cmd {

Result<Json> ensure_app_data_dir(App& app) {
    auto dir = app.paths.app_data_dir();
    if (!dir.ok()) return std::move(dir).take_error();
    std::error_code ec;
    std::filesystem::create_directories(dir.value(), ec);
    if (ec) return err(ec.message());
    // A file in the folder's place "exists" for create_directories' purposes.
    if (!std::filesystem::is_directory(dir.value(), ec)) return err(std::make_error_code(std::errc::not_a_directory).message());
    return Json(dir.value().string());
}

}  // namespace qwl::cmd
