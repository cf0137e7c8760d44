// State markers: checkpoints the writer sets in a chapter's text, each naming
// one entity and carrying a note and values (facts: a key and a text value;
// entity references: another entity and an active flag). The row holds the
// chapter but no offset: the position lives only in the chapter's document,
// as a `stateMarker` node whose `stateId` is the row's id.
//
// The entity's markers, its fact keys and the references pointing at an
// entity are scoped to the active book through the marker's chapter (trashed
// chapters and versions of the book included). Everything else works on ids
// and sees every book. None of these take a lock or open a transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/json.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

struct StateMarkerValue {
    std::int64_t id = 0;
    std::int64_t marker_id = 0;
    std::string value_type;  // "fact" or "entity_ref", as stored
    std::string fact_key;
    std::string fact_value;
    std::optional<std::int64_t> ref_entity_id;
    std::optional<std::string> ref_entity_name;  // the entity's current name
    bool ref_active = true;
};

struct StateMarker {
    std::int64_t id = 0;
    std::int64_t entity_id = 0;
    std::int64_t chapter_id = 0;
    std::string note;
    std::string created_at;
    std::vector<StateMarkerValue> values;  // ascending value id
};

// One entity reference pointing at an entity, seen from the referring marker.
struct IncomingEntityRef {
    std::int64_t entity_id = 0;  // the referring marker's entity
    std::string entity_name;
    bool active = true;
    std::int64_t chapter_id = 0;
    std::int64_t marker_id = 0;
};

// {id, entity_id, chapter_id, note, created_at, values}.
Json state_marker_json(const StateMarker& m);
// {id, marker_id, value_type, fact_key, fact_value, ref_entity_id, ref_entity_name, ref_active}.
Json state_marker_value_json(const StateMarkerValue& v);
// [entity id, name, active, chapter id, marker id].
Json incoming_entity_ref_json(const IncomingEntityRef& r);

// The entity's markers in the active book, oldest first (equal times by id),
// each with its values in ascending id. The values are read with one
// statement for all markers, whatever their number.
Result<std::vector<StateMarker>> list_entity_state_markers(sql::Database& db, std::int64_t entity_id);

// Any marker by id, with no values; none when no row has the id.
Result<std::optional<StateMarker>> get_state_marker_row(sql::Database& db, std::int64_t id);

// (marker id, entity id) of every marker naming the chapter, in no set order.
Result<std::vector<std::pair<std::int64_t, std::int64_t>>> list_chapter_markers(sql::Database& db,
                                                                               std::int64_t chapter_id);

// Distinct non-empty fact keys, byte order: of the entity's markers in the
// active book, and of every marker in the project.
Result<std::vector<std::string>> list_entity_fact_keys(sql::Database& db, std::int64_t entity_id);
Result<std::vector<std::string>> list_all_fact_keys(sql::Database& db);

// References to the entity from markers of the active book, by referring
// entity name, then chapter id.
Result<std::vector<IncomingEntityRef>> list_incoming_entity_refs(sql::Database& db, std::int64_t entity_id);

// ---- writes (ids that name no row change nothing) ----------------------------

Result<std::int64_t> insert_state_marker(sql::Database& db, std::int64_t entity_id, std::int64_t chapter_id);
Status update_state_marker_note_row(sql::Database& db, std::int64_t id, std::string_view note);
Status delete_state_marker_row(sql::Database& db, std::int64_t id);
Result<std::int64_t> insert_state_marker_fact(sql::Database& db, std::int64_t marker_id, std::string_view key,
                                              std::string_view value);
// Sets key and value whatever the value's kind.
Status update_state_marker_fact(sql::Database& db, std::int64_t id, std::string_view key, std::string_view value);
Status delete_state_marker_value_row(sql::Database& db, std::int64_t id);
Result<std::int64_t> insert_state_marker_entity_ref(sql::Database& db, std::int64_t marker_id,
                                                    std::int64_t ref_entity_id, bool active);
// Sets the flag whatever the value's kind.
Status update_state_marker_ref_active(sql::Database& db, std::int64_t id, bool active);

}  // namespace qwl::db
