// List positions. See ordering.h.
#include "db/ordering.h"

#include "db/savepoint.h"

namespace qwl::db {

Status write_positions(sql::Database& db, std::string_view update_sql, const std::vector<std::int64_t>& ids,
                       std::int64_t first) {
    if (ids.empty()) return {};
    auto sp = QWL_TRY(Savepoint::open(db, "write_positions"));
    {
        // Finished before the release, so the statement holds no lock then.
        auto st = QWL_TRY(db.prepare(update_sql));
        std::int64_t pos = first;
        for (std::int64_t id : ids) {
            QWL_TRY(st.reset());
            QWL_TRY(st.bind_all(pos++, id));
            QWL_TRY(st.step());
        }
    }
    return sp.release();
}

}  // namespace qwl::db
