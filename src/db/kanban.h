// The freeform planning board: the writer's own columns (`kanban_columns`) and
// their cards (`kanban_cards`). The board belongs to the project file, not to
// a book. It stores what it is given: no text is checked or trimmed, and
// positions are only rewritten by the reorders, so gaps (after a deletion) and
// equal positions (after a move) can stand until the board sends its next
// reorder.
//
// A card's column is a foreign key: a card added to, or moved into, a column
// id that names no row fails with "FOREIGN KEY constraint failed" and writes
// nothing. Deleting a column deletes its cards. Writes to an id that names no
// row succeed and change nothing. All functions run on the caller's connection
// under the project lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

struct KanbanColumn {
    std::int64_t id = 0;
    std::string title;
    std::int64_t sort_order = 0;
    std::string created_at;
};

struct KanbanCard {
    std::int64_t id = 0;
    std::int64_t column_id = 0;
    std::string title;
    std::string description;
    std::int64_t sort_order = 0;
    std::string created_at;
    std::string status;  // "" when none
};

// {id, title, sort_order, created_at}.
Json kanban_column_json(const KanbanColumn& c);
// {id, column_id, title, description, sort_order, created_at, status}.
Json kanban_card_json(const KanbanCard& c);

// Every column by sort_order.
Result<std::vector<KanbanColumn>> list_kanban_columns(sql::Database& db);
// Every card of every column, by column id then sort_order.
Result<std::vector<KanbanCard>> list_kanban_cards(sql::Database& db);

// Appends a column after the highest position (0 for the first); returns its
// id. Two statements, no transaction.
Result<std::int64_t> insert_kanban_column(sql::Database& db, std::string_view title);
Status rename_kanban_column(sql::Database& db, std::int64_t id, std::string_view title);
// The column and, by cascade, its cards.
Status remove_kanban_column(sql::Database& db, std::int64_t id);
// Each id gets its place in `ids` (from 0), all or nothing (db/ordering.h):
// a failing update leaves every position as it was.
Status reorder_kanban_columns(sql::Database& db, const std::vector<std::int64_t>& ids);

// Appends a card to the column after its highest position (0 for the first);
// the status starts empty. Returns its id. Two statements, no transaction.
Result<std::int64_t> insert_kanban_card(sql::Database& db, std::int64_t column_id, std::string_view title,
                                        std::string_view description);
Status update_kanban_card(sql::Database& db, std::int64_t id, std::string_view title, std::string_view description);
Status update_kanban_card_status(sql::Database& db, std::int64_t id, std::string_view status);
Status remove_kanban_card(sql::Database& db, std::int64_t id);
// Puts the card into the column at the given position; the other cards of
// both columns keep theirs (the caller follows with a reorder).
Status move_kanban_card(sql::Database& db, std::int64_t id, std::int64_t new_column_id, std::int64_t new_sort_order);
// As reorder_kanban_columns; the ids need not share a column.
Status reorder_kanban_cards(sql::Database& db, const std::vector<std::int64_t>& ids);

}  // namespace qwl::db
