/*
 * Renumbers a version family by reading its ids in their present order and passing them to the
 * shared position writer, starting at 1.
 */
#include "db/versions.h"

#include <vector>

#include "db/ordering.h"

namespace qwl::db {

Status renumber_versions(sql::Database& db, std::int64_t live_id) {
    // The IS NULL test sorts as 0 or 1 and puts unnumbered rows last: numbers 5, NULL and 2 become
    // 2, 3 and 1.
    auto ids = QWL_TRY(db.query_map<std::int64_t>(
        "SELECT id FROM chapters WHERE id = ?1 OR version_of = ?1 "
        "ORDER BY version_seq IS NULL ASC, version_seq ASC, id ASC",
        [](const sql::Statement& st) { return st.get_int64(0); }, live_id));
    return write_positions(db, "UPDATE chapters SET version_seq = ?1 WHERE id = ?2", ids, 1);
}

}  // namespace qwl::db
