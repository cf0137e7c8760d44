// Commands of the automatic backups: the project's interval. The backups
// themselves start from the chapter save (see chapters.cpp).
#include "commands_gen.h"
#include "db/backups.h"
#include "db/project.h"

namespace qwl::cmd {

Result<Json> get_backup_interval(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return Json(QWL_TRY(db::get_backup_settings(conn)).interval_minutes);
    });
}

Result<Json> set_backup_interval(db::AppState& state, std::int64_t minutes) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::set_backup_interval_minutes(conn, minutes));
        return Json(nullptr);
    });
}

}  // namespace qwl::cmd
