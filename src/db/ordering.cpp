// List positions. See ordering.h.
#include "db/ordering.h"

namespace qwl::db {

namespace {

Status step_positions(sql::Database& db, std::string_view update_sql, const std::vector<std::int64_t>& ids) {
    auto st = QWL_TRY(db.prepare(update_sql));
    std::int64_t pos = 0;
    for (std::int64_t id : ids) {
        QWL_TRY(st.reset());
        QWL_TRY(st.bind_all(pos++, id));
        QWL_TRY(st.step());
    }
    return {};
}

}  // namespace

Status write_positions(sql::Database& db, std::string_view update_sql, const std::vector<std::int64_t>& ids) {
    if (ids.empty()) return {};
    auto tx = QWL_TRY(db.transaction());
    // The statement is finished inside step_positions, before COMMIT, so the
    // write lock is free.
    QWL_TRY(step_positions(db, update_sql, ids));
    return tx.commit();
}

Status write_positions_each(sql::Database& db, std::string_view update_sql, const std::vector<std::int64_t>& ids) {
    if (ids.empty()) return {};
    return step_positions(db, update_sql, ids);
}

}  // namespace qwl::db
