// The state of an entity at a point of the story: the facts its state markers
// set at or before that point in story order. Story order is the book's saved
// order when it has one, else reading order (a chapter's `sort_order` × 1000
// + the section index). Everything is read afresh from the rows and the
// stored documents; nothing is cached.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "util/json.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

struct StateFact {
    std::string key;
    std::string value;
};

// {facts: [{key, value}, ...]}; the facts in key order.
Json entity_state_json(const std::vector<StateFact>& facts);

// The facts in force for the entity at section `section_index` of chapter
// `chapter_id` (a point missing from the story order falls back to the
// chapter's reading position). A damaged document fails with its decoding
// error.
Result<std::vector<StateFact>> resolve_entity_state_at(sql::Database& db, std::int64_t entity_id,
                                                       std::int64_t chapter_id, std::int64_t section_index);

// [marker id, chapter id, section index] of every `stateMarker` node in the
// live chapters of the active book that hold one of the entity's markers
// (also other entities' nodes there); each chapter's in document order.
Result<std::vector<std::array<std::int64_t, 3>>> entity_marker_sections(sql::Database& db, std::int64_t entity_id);

}  // namespace qwl::db
