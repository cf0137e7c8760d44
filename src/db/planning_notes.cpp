// Chapter planning notes. See planning_notes.h.
#include "db/planning_notes.h"

#include <string>

#include "db/ordering.h"

namespace qwl::db {
namespace {

// Stores and reads chapter planning notes with plain SQL on the connection passed in, keeping no
// state of its own. Both listings join this column list to their own WHERE or ORDER BY and turn
// rows into structs through one reader. Creating and moving a note share one helper that picks the
// order at the end of a chapter, while reordering goes through write_positions.
constexpr const char* kPlanningNoteColumns =
    "SELECT id, chapter_id, title, description, sort_order, created_at, status FROM chapter_planning_notes ";

Result<ChapterPlanningNote> read_planning_note(const sql::Statement& st) {
    // Columns are matched by place, so the types and names here must follow kPlanningNoteColumns.
    // Swapping two text columns there would still compile and silently mix up the fields.
    auto [id, chapter, title, description, order, created, status] =
        QWL_TRY((sql::read_row<std::int64_t, std::int64_t, std::string, std::string, std::int64_t, std::string,
                               std::string>(st)));
    return ChapterPlanningNote{id,    chapter,          std::move(title), std::move(description),
                               order, std::move(created), std::move(status)};
}

// The order a note gets when it joins the end of a chapter's list.
Result<std::int64_t> next_planning_note_order(sql::Database& db, std::int64_t chapter_id) {
    // MAX over no rows is NULL, which COALESCE turns into -1, so an empty chapter yields 0. Orders
    // 0, 1 and 4 yield 5: gaps are not filled.
    std::int64_t m = QWL_TRY(db.query_value<std::int64_t>(
        "SELECT COALESCE(MAX(sort_order), -1) FROM chapter_planning_notes WHERE chapter_id = ?1", chapter_id));
    return m + 1;
}

}  // namespace

Json planning_note_json(const ChapterPlanningNote& n) {
    Json j = Json::object();
    j["id"] = n.id;
    j["chapter_id"] = n.chapter_id;
    j["title"] = n.title;
    j["description"] = n.description;
    j["sort_order"] = n.sort_order;
    j["created_at"] = n.created_at;
    j["status"] = n.status;
    return j;
}

Result<std::vector<ChapterPlanningNote>> list_planning_notes(sql::Database& db, std::int64_t chapter_id) {
    // Creation time settles ties, which arise when a reorder names only some of a chapter's notes.
    return db.query_map<ChapterPlanningNote>(
        std::string(kPlanningNoteColumns) + "WHERE chapter_id = ?1 ORDER BY sort_order ASC, created_at ASC", read_planning_note,
        chapter_id);
}

Result<std::vector<ChapterPlanningNote>> list_all_planning_notes(sql::Database& db) {
    return db.query_map<ChapterPlanningNote>(std::string(kPlanningNoteColumns) + "ORDER BY chapter_id ASC, sort_order ASC",
                                             read_planning_note);
}

Result<std::int64_t> create_planning_note(sql::Database& db, std::int64_t chapter_id, std::string_view title,
                                          std::string_view description) {
    std::int64_t order = QWL_TRY(next_planning_note_order(db, chapter_id));
    // created_at and status are not listed, so the table's defaults fill them.
    QWL_TRY(db.execute("INSERT INTO chapter_planning_notes (chapter_id, title, description, sort_order) "
                       "VALUES (?1, ?2, ?3, ?4)",
                       chapter_id, title, description, order));
    // The rowid belongs to the connection's latest insert, so no other insert may come between.
    return db.last_insert_rowid();
}

Status update_planning_note(sql::Database& db, std::int64_t id, std::string_view title,
                            std::string_view description) {
    QWL_TRY(db.execute("UPDATE chapter_planning_notes SET title = ?1, description = ?2 WHERE id = ?3", title,
                       description, id));
    return {};
}

Status update_planning_note_status(sql::Database& db, std::int64_t id, std::string_view status) {
    QWL_TRY(db.execute("UPDATE chapter_planning_notes SET status = ?1 WHERE id = ?2", status, id));
    return {};
}

Status remove_planning_note(sql::Database& db, std::int64_t id) {
    QWL_TRY(db.execute("DELETE FROM chapter_planning_notes WHERE id = ?1", id));
    return {};
}

Status reorder_planning_notes(sql::Database& db, const std::vector<std::int64_t>& ids) {
    // Ids 7, 3, 9 get orders 0, 1, 2; notes left out keep their old order.
    return write_positions(db, "UPDATE chapter_planning_notes SET sort_order = ?1 WHERE id = ?2", ids);
}

Status move_planning_note(sql::Database& db, std::int64_t id, std::int64_t new_chapter_id) {
    // The note's own order counts too when it is already in this chapter: moving the last of 0, 1,
    // 2 gives it 3.
    std::int64_t order = QWL_TRY(next_planning_note_order(db, new_chapter_id));
    QWL_TRY(db.execute("UPDATE chapter_planning_notes SET chapter_id = ?1, sort_order = ?2 WHERE id = ?3",
                       new_chapter_id, order, id));
    return {};
}

}  // namespace qwl::db
