// List positions. See ordering.h.
#include "db/ordering.h"

namespace qwl::db {

Status write_positions(sql::Database& db, std::string_view update_sql, const std::vector<std::int64_t>& ids) {
    if (ids.empty()) return {};
    auto tx = QWL_TRY(db.transaction());
    auto st = QWL_TRY(db.prepare(update_sql));
    std::int64_t pos = 0;
    for (std::int64_t id : ids) {
        QWL_TRY(st.reset());
        QWL_TRY(st.bind_all(pos++, id));
        QWL_TRY(st.step());
    }
    // The statement must be finished before COMMIT so the write lock is free.
    st = sql::Statement();
    return tx.commit();
}

}  // namespace qwl::db
