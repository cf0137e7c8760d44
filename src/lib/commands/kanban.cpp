// Commands of the freeform planning board: its columns and cards. Each decodes,
// calls the db module inside the project frame and encodes.
#include "commands_gen.h"
#include "db/kanban.h"
#include "db/project.h"

namespace qwl::cmd {

// ---- columns ------------------------------------------------------------------------------

Result<Json> get_kanban_columns(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Made as an array up front, so a board without columns answers [] and not null.
        Json out = Json::array();
        // The list is fetched before the first pass of the loop, so a failed query leaves with its
        // error and never with half an array.
        for (const auto& c : QWL_TRY(db::list_kanban_columns(conn))) out.push_back(db::kanban_column_json(c));
        return out;
    });
}

Result<Json> add_kanban_column(db::AppState& state, std::string title) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Answers the value of the insert, which the client needs in order to name the new column
        // in later commands.
        return Json(QWL_TRY(db::insert_kanban_column(conn, title)));
    });
}

Result<Json> update_kanban_column(db::AppState& state, std::int64_t id, std::string title) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Changes the title alone; the order of the columns goes through reorder_kanban_columns.
        QWL_TRY(db::rename_kanban_column(conn, id, title));
        return Json(nullptr);
    });
}

Result<Json> delete_kanban_column(db::AppState& state, std::int64_t id) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // No separate call is made for the cards of the column: what becomes of them is settled
        // inside remove_kanban_column.
        QWL_TRY(db::remove_kanban_column(conn, id));
        return Json(nullptr);
    });
}

Result<Json> reorder_kanban_columns(db::AppState& state, std::vector<std::int64_t> ids) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The db function has the same name as this command, so the db:: prefix must stay; without
        // it the name would mean the command, which takes an AppState. The same holds for the card
        // commands that share a name with their db function.
        QWL_TRY(db::reorder_kanban_columns(conn, ids));
        return Json(nullptr);
    });
}

// ---- cards --------------------------------------------------------------------------------

Result<Json> get_all_kanban_cards(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        Json out = Json::array();
        // Cards of all listed columns come in one flat array, so the client has to sort them into
        // columns itself.
        for (const auto& c : QWL_TRY(db::list_kanban_cards(conn))) out.push_back(db::kanban_card_json(c));
        return out;
    });
}

Result<Json> add_kanban_card(db::AppState& state, std::int64_t columnId, std::string title, std::string description) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The new card gets a column, a title and a description, but no status or position: the
        // caller cannot choose those here.
        return Json(QWL_TRY(db::insert_kanban_card(conn, columnId, title, description)));
    });
}

Result<Json> update_kanban_card(db::AppState& state, std::int64_t id, std::string title, std::string description) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Both texts are replaced together, so a caller that edits one must send the other
        // unchanged. Status and place have their own commands and are not passed here.
        QWL_TRY(db::update_kanban_card(conn, id, title, description));
        return Json(nullptr);
    });
}

Result<Json> update_kanban_card_status(db::AppState& state, std::int64_t id, std::string status) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The status is free text at this level and goes on without being compared with a list of
        // values.
        QWL_TRY(db::update_kanban_card_status(conn, id, status));
        return Json(nullptr);
    });
}

Result<Json> delete_kanban_card(db::AppState& state, std::int64_t id) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::remove_kanban_card(conn, id));
        return Json(nullptr);
    });
}

Result<Json> move_kanban_card(db::AppState& state, std::int64_t id, std::int64_t newColumnId,
                              std::int64_t newSortOrder) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Three integers in a row, so a swap would compile. Moving card 7 to column 3 at sort
        // order 0 must arrive as 7, 3, 0; as 7, 0, 3 it would name column 0.
        QWL_TRY(db::move_kanban_card(conn, id, newColumnId, newSortOrder));
        return Json(nullptr);
    });
}

Result<Json> reorder_kanban_cards(db::AppState& state, std::vector<std::int64_t> ids) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Only card ids are sent, without a column; putting a card into another column is the work
        // of move_kanban_card.
        QWL_TRY(db::reorder_kanban_cards(conn, ids));
        return Json(nullptr);
    });
}

}  // namespace qwl::cmd
