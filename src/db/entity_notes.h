// Pinned excerpts: passages of the manuscript pinned to an entity, rows of
// `entity_notes`. An excerpt stores two Yjs relative positions (start and end)
// as the front end encoded them, byte for byte, with the chapter whose
// document they belong to (NULL: none). The store never decodes or moves them.
// A new excerpt gets order 0 and so heads its entity's list (newest first
// among equal orders). The list is scoped to the active book.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

struct EntityNote {
    std::int64_t id = 0;
    std::int64_t entity_id = 0;
    std::optional<std::int64_t> chapter_id;
    sql::Blob y_start;
    sql::Blob y_end;
    std::int64_t sort_order = 0;
    std::string created_at;
};

// {id, entity_id, chapter_id, y_start, y_end, sort_order, created_at}; the
// positions as arrays of byte values.
Json entity_note_json(const EntityNote& n);

// The entity's excerpts whose chapter is any chapter row of the active book
// (live, trashed or a version) or that have no chapter; by sort_order, newest
// first.
Result<std::vector<EntityNote>> list_entity_notes(sql::Database& db, std::int64_t entity_id);

// Stores an excerpt (an empty position is an empty BLOB); returns its id.
Result<std::int64_t> insert_entity_note(sql::Database& db, std::int64_t entity_id, std::optional<std::int64_t> chapter_id,
                                        const sql::Blob& y_start, const sql::Blob& y_end);

Status delete_entity_note_row(sql::Database& db, std::int64_t id);

// Gives each excerpt id its position in `ids` (from 0), all or nothing.
Status reorder_entity_note_rows(sql::Database& db, const std::vector<std::int64_t>& ids);

}  // namespace qwl::db
