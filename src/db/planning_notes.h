// Chapter planning notes: the cards of the Chapters board and of the editor's
// "Kanban Notes" list, rows of `chapter_planning_notes`. A note belongs to one
// chapter row (foreign key, so a chapter id that names no row fails with
// "FOREIGN KEY constraint failed") and keeps a `sort_order` among its
// chapter's notes: a new or moved note goes last (highest order + 1, 0 for the
// first); nothing renumbers the others except the reorder.
//
// Writes to a note id that names no row succeed and change nothing. All
// functions run on the caller's connection under the project lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

struct ChapterPlanningNote {
    std::int64_t id = 0;
    std::int64_t chapter_id = 0;
    std::string title;
    std::string description;
    std::int64_t sort_order = 0;
    std::string created_at;
    std::string status;  // "" when none
};

// {id, chapter_id, title, description, sort_order, created_at, status}.
Json planning_note_json(const ChapterPlanningNote& n);

// One chapter's notes by sort_order, then creation time.
Result<std::vector<ChapterPlanningNote>> list_planning_notes(sql::Database& db, std::int64_t chapter_id);
// Every note of the project file (all books, trashed chapters too), by chapter
// then sort_order.
Result<std::vector<ChapterPlanningNote>> list_all_planning_notes(sql::Database& db);

// Appends a note to the chapter; returns its id. Two statements, no transaction.
Result<std::int64_t> create_planning_note(sql::Database& db, std::int64_t chapter_id, std::string_view title,
                                          std::string_view description);
Status update_planning_note(sql::Database& db, std::int64_t id, std::string_view title,
                            std::string_view description);
Status update_planning_note_status(sql::Database& db, std::int64_t id, std::string_view status);
Status remove_planning_note(sql::Database& db, std::int64_t id);

// Stores each id's position in `ids` (from 0), whatever chapters the notes
// belong to; all or nothing (db/ordering.h).
Status reorder_planning_notes(sql::Database& db, const std::vector<std::int64_t>& ids);

// Makes the note the last of `new_chapter_id` (also when it already belongs
// there). Two statements, no transaction.
Status move_planning_note(sql::Database& db, std::int64_t id, std::int64_t new_chapter_id);

}  // namespace qwl::db
