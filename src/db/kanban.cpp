// The freeform planning board. See kanban.h.
#include "db/kanban.h"

#include "db/ordering.h"

namespace qwl::db {
namespace {

// The names bind by position to the SELECT in list_kanban_columns, so the column list there, the
// types here and this order must change together.
Result<KanbanColumn> read_column(const sql::Statement& st) {
    auto [id, title, order, created] =
        QWL_TRY((sql::read_row<std::int64_t, std::string, std::int64_t, std::string>(st)));
    return KanbanColumn{id, std::move(title), order, std::move(created)};
}

Result<KanbanCard> read_card(const sql::Statement& st) {
    // Same rule with list_kanban_cards. Neighbours of one type, such as id and column or title and
    // description, would swap without a compile error.
    auto [id, column, title, description, order, created, status] =
        QWL_TRY((sql::read_row<std::int64_t, std::int64_t, std::string, std::string, std::int64_t, std::string,
                               std::string>(st)));
    return KanbanCard{id,    column,           std::move(title), std::move(description),
                      order, std::move(created), std::move(status)};
}

}  // namespace

Json kanban_column_json(const KanbanColumn& c) {
    Json j = Json::object();
    j["id"] = c.id;
    j["title"] = c.title;
    j["sort_order"] = c.sort_order;
    j["created_at"] = c.created_at;
    return j;
}

Json kanban_card_json(const KanbanCard& c) {
    Json j = Json::object();
    j["id"] = c.id;
    j["column_id"] = c.column_id;
    j["title"] = c.title;
    j["description"] = c.description;
    j["sort_order"] = c.sort_order;
    j["created_at"] = c.created_at;
    j["status"] = c.status;
    return j;
}

// Equal positions can occur: with A=0, B=1, C=2, a reorder given just C sets C to 0 beside A, and
// the id then decides which comes first.
Result<std::vector<KanbanColumn>> list_kanban_columns(sql::Database& db) {
    return db.query_map<KanbanColumn>(
        "SELECT id, title, sort_order, created_at FROM kanban_columns ORDER BY sort_order ASC, id ASC", read_column);
}

// Cards are grouped by column id, which need not be the order the columns are shown in; the reader
// matches them up through column_id.
Result<std::vector<KanbanCard>> list_kanban_cards(sql::Database& db) {
    return db.query_map<KanbanCard>(
        "SELECT id, column_id, title, description, sort_order, created_at, status FROM kanban_cards "
        "ORDER BY column_id ASC, sort_order ASC, id ASC",
        read_card);
}

Result<std::int64_t> insert_kanban_column(sql::Database& db, std::string_view title) {
    // MAX over an empty table is NULL, which COALESCE turns into -1, so the first column gets 0.
    // Positions 0, 1 and 5 give 6: gaps are not filled.
    std::int64_t m = QWL_TRY(db.query_value<std::int64_t>("SELECT COALESCE(MAX(sort_order), -1) FROM kanban_columns"));
    QWL_TRY(db.execute("INSERT INTO kanban_columns (title, sort_order) VALUES (?1, ?2)", title, m + 1));
    // The rowid is kept per connection, so it has to be read before anything else inserts on this
    // one.
    return db.last_insert_rowid();
}

Status rename_kanban_column(sql::Database& db, std::int64_t id, std::string_view title) {
    QWL_TRY(db.execute("UPDATE kanban_columns SET title = ?1 WHERE id = ?2", title, id));
    return {};
}

Status remove_kanban_column(sql::Database& db, std::int64_t id) {
    QWL_TRY(db.execute("DELETE FROM kanban_columns WHERE id = ?1", id));
    return {};
}

Status reorder_kanban_columns(sql::Database& db, const std::vector<std::int64_t>& ids) {
    return write_positions(db, "UPDATE kanban_columns SET sort_order = ?1 WHERE id = ?2", ids);
}

Result<std::int64_t> insert_kanban_card(sql::Database& db, std::int64_t column_id, std::string_view title,
                                        std::string_view description) {
    // An unknown column id also yields -1 here; it is the INSERT's foreign key that rejects it.
    std::int64_t m = QWL_TRY(db.query_value<std::int64_t>(
        "SELECT COALESCE(MAX(sort_order), -1) FROM kanban_cards WHERE column_id = ?1", column_id));
    QWL_TRY(db.execute("INSERT INTO kanban_cards (column_id, title, description, sort_order) VALUES (?1, ?2, ?3, ?4)",
                       column_id, title, description, m + 1));
    return db.last_insert_rowid();
}

// Status and position are left out, so saving an edited text cannot undo a status change or a move
// made meanwhile.
Status update_kanban_card(sql::Database& db, std::int64_t id, std::string_view title, std::string_view description) {
    QWL_TRY(db.execute("UPDATE kanban_cards SET title = ?1, description = ?2 WHERE id = ?3", title, description, id));
    return {};
}

Status update_kanban_card_status(sql::Database& db, std::int64_t id, std::string_view status) {
    QWL_TRY(db.execute("UPDATE kanban_cards SET status = ?1 WHERE id = ?2", status, id));
    return {};
}

Status remove_kanban_card(sql::Database& db, std::int64_t id) {
    QWL_TRY(db.execute("DELETE FROM kanban_cards WHERE id = ?1", id));
    return {};
}

// Nothing is shifted to make room. A card moved to position 2 beside another at 2 shares it, and
// list_kanban_cards puts the lower id first until the next reorder.
Status move_kanban_card(sql::Database& db, std::int64_t id, std::int64_t new_column_id, std::int64_t new_sort_order) {
    QWL_TRY(db.execute("UPDATE kanban_cards SET column_id = ?1, sort_order = ?2 WHERE id = ?3", new_column_id,
                       new_sort_order, id));
    return {};
}

// Writes sort_order alone; a card that changes column needs move_kanban_card too.
Status reorder_kanban_cards(sql::Database& db, const std::vector<std::int64_t>& ids) {
    return write_positions(db, "UPDATE kanban_cards SET sort_order = ?1 WHERE id = ?2", ids);
}

}  // namespace qwl::db
