// Commands of the home page that work on project files by path.
#include "commands_gen.h"
#include "db/project_files.h"

namespace qwl::cmd {

Result<Json> delete_project_file(App& app, db::AppState& state, std::string path) {
    std::optional<std::filesystem::path> folder;
    // The folder stays empty when the data directory cannot be resolved. That failure is not
    // reported; the deletion is still called, with no folder.
    if (auto data = app.paths.app_data_dir(); data.ok()) folder = db::projects_folder_from_settings(data.value());
    QWL_TRY(db::delete_project_file(state, folder, path));
    return Json(nullptr);
}

Result<Json> get_project_cover_by_path(std::string filepath) {
    auto cover = QWL_TRY(db::read_project_cover_at(filepath));
    // No cover is a normal answer, null, while a failed read has already left as an error above.
    if (!cover) return Json(nullptr);
    return db::book_cover_json(std::move(*cover));
}

Result<Json> get_project_book_title_by_path(std::string filepath) {
    return db::project_title_json(QWL_TRY(db::read_project_title_at(filepath)));
}

}  // namespace qwl::cmd
