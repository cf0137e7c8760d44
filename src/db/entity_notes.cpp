// Pinned excerpts. See entity_notes.h.
#include "db/entity_notes.h"

#include "db/ordering.h"
#include "db/settings.h"

namespace qwl::db {
namespace {

// Stores and lists the excerpts pinned to an entity, passing the two position blobs through
// uninterpreted. Listing first resolves the active book and filters by it, while deleting and
// reordering address rows by id, whatever book they belong to. An insert names no order, so the
// place of a new excerpt rests on the column's default and on the list's sorting.
Result<EntityNote> read_entity_note(const sql::Statement& st) {
    auto [id, entity, chapter, start, end, order, created] =
        QWL_TRY((sql::read_row<std::int64_t, std::int64_t, std::optional<std::int64_t>, sql::Blob, sql::Blob,
                               std::int64_t, std::string>(st)));
    return EntityNote{id, entity, chapter, std::move(start), std::move(end), order, std::move(created)};
}

}  // namespace

Json entity_note_json(const EntityNote& n) {
    Json j = Json::object();
    j["id"] = n.id;
    j["entity_id"] = n.entity_id;
    // The key stays present, as null, for an excerpt without a chapter.
    j["chapter_id"] = n.chapter_id ? Json(*n.chapter_id) : Json(nullptr);
    j["y_start"] = json_bytes(n.y_start);
    j["y_end"] = json_bytes(n.y_end);
    j["sort_order"] = n.sort_order;
    j["created_at"] = n.created_at;
    return j;
}

Result<std::vector<EntityNote>> list_entity_notes(sql::Database& db, std::int64_t entity_id) {
    std::int64_t book = QWL_TRY(resolve_active_book_id(db));
    // The IS NULL test is needed because NULL IN (...) is never true and would drop excerpts
    // without a chapter. After a reorder to 0, 1, 2, a new excerpt at 0 ties with the first, and
    // created_at DESC puts the newer one ahead.
    return db.query_map<EntityNote>(
        "SELECT n.id, n.entity_id, n.chapter_id, n.y_start, n.y_end, COALESCE(n.sort_order, 0), n.created_at "
        "FROM entity_notes n WHERE n.entity_id = ?1 "
        "AND (n.chapter_id IS NULL OR n.chapter_id IN (SELECT id FROM chapters WHERE book_id = ?2)) "
        "ORDER BY n.sort_order ASC, n.created_at DESC",
        read_entity_note, entity_id, book);
}

Result<std::int64_t> insert_entity_note(sql::Database& db, std::int64_t entity_id, std::optional<std::int64_t> chapter_id,
                                        const sql::Blob& y_start, const sql::Blob& y_end) {
    QWL_TRY(db.execute("INSERT INTO entity_notes (entity_id, chapter_id, y_start, y_end) VALUES (?1, ?2, ?3, ?4)",
                       entity_id, chapter_id, y_start, y_end));
    return db.last_insert_rowid();
}

Status delete_entity_note_row(sql::Database& db, std::int64_t id) {
    QWL_TRY(db.execute("DELETE FROM entity_notes WHERE id = ?1", id));
    return {};
}

Status reorder_entity_note_rows(sql::Database& db, const std::vector<std::int64_t>& ids) {
    return write_positions(db, "UPDATE entity_notes SET sort_order = ?1 WHERE id = ?2", ids);
}

}  // namespace qwl::db
