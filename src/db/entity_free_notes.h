// Free notes of an entity: short notes the writer types about it (title, text,
// status tag), rows of `entity_free_notes`, tied to no chapter and to no book.
// A note added to an entity, or moved to one, goes after that entity's highest
// order (0 for the first); nothing renumbers the others except the reorder.
// Texts are stored exactly as sent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

struct EntityFreeNote {
    std::int64_t id = 0;
    std::int64_t entity_id = 0;
    std::string title;
    std::string text;
    std::int64_t sort_order = 0;
    std::string created_at;
    std::string status;  // "" when none
};

// {id, entity_id, title, text, sort_order, created_at, status}.
Json entity_free_note_json(const EntityFreeNote& n);

// One entity's notes by sort_order, then oldest first.
Result<std::vector<EntityFreeNote>> list_entity_free_notes(sql::Database& db, std::int64_t entity_id);

// Appends a note to the entity; returns its id.
Result<std::int64_t> insert_entity_free_note(sql::Database& db, std::int64_t entity_id, std::string_view title,
                                             std::string_view text);

Status update_entity_free_note_text(sql::Database& db, std::int64_t id, std::string_view title,
                                    std::string_view text);
Status update_entity_free_note_status_text(sql::Database& db, std::int64_t id, std::string_view status);
Status delete_entity_free_note_row(sql::Database& db, std::int64_t id);

// Gives each note id its position in `ids` (from 0), all or nothing.
Status reorder_entity_free_note_rows(sql::Database& db, const std::vector<std::int64_t>& ids);

// Makes the note the last of `new_entity_id` (also when it already belongs
// there); title, text, status and creation time stay.
Status move_entity_free_note_row(sql::Database& db, std::int64_t id, std::int64_t new_entity_id);

}  // namespace qwl::db
