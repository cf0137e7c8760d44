#include "palettes/palette_state.h"

namespace qwl::palettes {

Result<sql::Database> init_palettes_db(const std::string& path) {
    sql::Database db = QWL_TRY(sql::Database::open(path, sql::kOpenReadWrite));
    QWL_TRY(db.exec("PRAGMA foreign_keys = ON"));
    return db;
}

}  // namespace qwl::palettes
