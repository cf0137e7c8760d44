// Free notes of entities. See entity_free_notes.h.
#include "db/entity_free_notes.h"

#include "db/ordering.h"

namespace qwl::db {
namespace {

// Reads and writes free notes with plain SQL statements: a list query whose rows become structs,
// and writes addressed by row id. Adding a note and moving one share a step that reads the
// receiving entity's highest order just before the write. A failed step returns early through
// QWL_TRY, so a failed order lookup writes nothing.
Result<EntityFreeNote> read_free_note(const sql::Statement& st) {
    // Several neighbouring columns share a type, so two swapped in the SELECT would still compile;
    // this order must match the query in list_entity_free_notes. The doubled parentheses keep the
    // template commas from splitting the macro argument.
    auto [id, entity, title, text, order, created, status] =
        QWL_TRY((sql::read_row<std::int64_t, std::int64_t, std::string, std::string, std::int64_t, std::string,
                               std::string>(st)));
    return EntityFreeNote{id, entity, std::move(title), std::move(text), order, std::move(created), std::move(status)};
}

// The order a note gets when it joins the end of an entity's list.
Result<std::int64_t> next_free_note_order(sql::Database& db, std::int64_t entity_id) {
    // MAX over no rows is NULL, which COALESCE turns into -1, so the first note gets 0. Orders 0,
    // 1, 4 give 5: gaps are not filled.
    std::int64_t max = QWL_TRY(db.query_value<std::int64_t>(
        "SELECT COALESCE(MAX(sort_order), -1) FROM entity_free_notes WHERE entity_id = ?1", entity_id));
    return max + 1;
}

}  // namespace

Json entity_free_note_json(const EntityFreeNote& n) {
    Json j = Json::object();
    j["id"] = n.id;
    j["entity_id"] = n.entity_id;
    j["title"] = n.title;
    j["text"] = n.text;
    j["sort_order"] = n.sort_order;
    j["created_at"] = n.created_at;
    j["status"] = n.status;
    return j;
}

Result<std::vector<EntityFreeNote>> list_entity_free_notes(sql::Database& db, std::int64_t entity_id) {
    return db.query_map<EntityFreeNote>(
        "SELECT id, entity_id, title, text, sort_order, created_at, status FROM entity_free_notes "
        "WHERE entity_id = ?1 ORDER BY sort_order ASC, created_at ASC",
        read_free_note, entity_id);
}

Result<std::int64_t> insert_entity_free_note(sql::Database& db, std::int64_t entity_id, std::string_view title,
                                             std::string_view text) {
    std::int64_t order = QWL_TRY(next_free_note_order(db, entity_id));
    QWL_TRY(db.execute("INSERT INTO entity_free_notes (entity_id, title, text, sort_order) VALUES (?1, ?2, ?3, ?4)",
                       entity_id, title, text, order));
    return db.last_insert_rowid();
}

Status update_entity_free_note_text(sql::Database& db, std::int64_t id, std::string_view title,
                                    std::string_view text) {
    QWL_TRY(db.execute("UPDATE entity_free_notes SET title = ?1, text = ?2 WHERE id = ?3", title, text, id));
    return {};
}

Status update_entity_free_note_status_text(sql::Database& db, std::int64_t id, std::string_view status) {
    QWL_TRY(db.execute("UPDATE entity_free_notes SET status = ?1 WHERE id = ?2", status, id));
    return {};
}

Status delete_entity_free_note_row(sql::Database& db, std::int64_t id) {
    QWL_TRY(db.execute("DELETE FROM entity_free_notes WHERE id = ?1", id));
    return {};
}

Status reorder_entity_free_note_rows(sql::Database& db, const std::vector<std::int64_t>& ids) {
    // Ids left out of the list keep their old order and may tie with a new one.
    return write_positions(db, "UPDATE entity_free_notes SET sort_order = ?1 WHERE id = ?2", ids);
}

Status move_entity_free_note_row(sql::Database& db, std::int64_t id, std::int64_t new_entity_id) {
    // The maximum includes the note itself when it already belongs to this entity: with orders 0,
    // 1, 2, moving the note at 1 gives it 3 and leaves 1 unused.
    std::int64_t order = QWL_TRY(next_free_note_order(db, new_entity_id));
    QWL_TRY(db.execute("UPDATE entity_free_notes SET entity_id = ?1, sort_order = ?2 WHERE id = ?3", new_entity_id,
                       order, id));
    return {};
}

}  // namespace qwl::db
