// State markers and their values. See state_markers.h.
#include "db/state_markers.h"

#include <unordered_map>

#include "db/settings.h"

namespace qwl::db {
namespace {

// Columns are taken by position, so a SELECT that uses this must list id, entity_id, chapter_id,
// note and created_at in that order. The values stay empty here; list_entity_state_markers fills
// them afterwards.
Result<StateMarker> read_marker(const sql::Statement& st) {
    auto [id, entity, chapter, note, created] =
        QWL_TRY((sql::read_row<std::int64_t, std::int64_t, std::int64_t, std::string, std::string>(st)));
    return StateMarker{id, entity, chapter, std::move(note), std::move(created), {}};
}

// Reads eight columns by position. The name is optional because it comes through a LEFT JOIN: a
// fact, which refers to no entity, and a reference whose entity row is gone both give NULL there
// and still yield a value.
Result<StateMarkerValue> read_value(const sql::Statement& st) {
    auto [id, marker, type, key, value, ref, name, active] =
        QWL_TRY((sql::read_row<std::int64_t, std::int64_t, std::string, std::string, std::string,
                               std::optional<std::int64_t>, std::optional<std::string>, std::int64_t>(st)));
    return StateMarkerValue{id,  marker, std::move(type), std::move(key), std::move(value),
                            ref, std::move(name), active != 0};
}

// Row reader for both fact-key queries, which select the key as their single column.
Result<std::string> read_first_text(const sql::Statement& st) { return st.get_text(0); }

}  // namespace

Json state_marker_value_json(const StateMarkerValue& v) {
    Json j = Json::object();
    j["id"] = v.id;
    j["marker_id"] = v.marker_id;
    j["value_type"] = v.value_type;
    j["fact_key"] = v.fact_key;
    j["fact_value"] = v.fact_value;
    // An absent reference becomes an explicit null, so a fact and an entity reference have the
    // same eight members in the reply.
    j["ref_entity_id"] = v.ref_entity_id ? Json(*v.ref_entity_id) : Json(nullptr);
    j["ref_entity_name"] = v.ref_entity_name ? Json(*v.ref_entity_name) : Json(nullptr);
    j["ref_active"] = v.ref_active;
    return j;
}

Json state_marker_json(const StateMarker& m) {
    Json j = Json::object();
    j["id"] = m.id;
    j["entity_id"] = m.entity_id;
    j["chapter_id"] = m.chapter_id;
    j["note"] = m.note;
    j["created_at"] = m.created_at;
    // Starts as an array, so a marker without values gives [] and not null.
    Json values = Json::array();
    for (const auto& v : m.values) values.push_back(state_marker_value_json(v));
    j["values"] = std::move(values);
    return j;
}

// The five elements have no names, so their order is the format: a change here must be matched by
// the code that reads the reply.
Json incoming_entity_ref_json(const IncomingEntityRef& r) {
    return Json::array({r.entity_id, r.entity_name, r.active, r.chapter_id, r.marker_id});
}

// Works in two passes: the markers first, then the values of all of them, joined in memory by
// marker id. Both statements must keep the same entity and book conditions, or values would be
// read for markers that are not in the list.
Result<std::vector<StateMarker>> list_entity_state_markers(sql::Database& db, std::int64_t entity_id) {
    std::int64_t book = QWL_TRY(resolve_active_book_id(db));
    auto markers = QWL_TRY(db.query_map<StateMarker>(
        "SELECT m.id, m.entity_id, m.chapter_id, m.note, m.created_at FROM state_markers m "
        "JOIN chapters c ON c.id = m.chapter_id WHERE m.entity_id = ?1 AND c.book_id = ?2 "
        "ORDER BY m.created_at ASC, m.id ASC",
        read_marker, entity_id, book));
    // With no markers there can be no values to attach, so the second statement is skipped.
    if (markers.empty()) return markers;
    // The values of exactly these markers, by the same join rather than a list
    // of ids: an entity may have more markers than a statement takes parameters.
    auto values = QWL_TRY(db.query_map<StateMarkerValue>(
        "SELECT v.id, v.marker_id, v.value_type, v.fact_key, v.fact_value, v.ref_entity_id, e.name, v.ref_active "
        "FROM state_marker_values v JOIN state_markers m ON m.id = v.marker_id "
        "JOIN chapters c ON c.id = m.chapter_id LEFT JOIN entities e ON e.id = v.ref_entity_id "
        "WHERE m.entity_id = ?1 AND c.book_id = ?2 ORDER BY v.id ASC",
        read_value, entity_id, book));
    // The values arrive by ascending id and are appended in that order, so each group stays
    // sorted. Values 1, 2 and 3 belonging to markers 7, 9 and 7 give 7: [1, 3] and 9: [2].
    std::unordered_map<std::int64_t, std::vector<StateMarkerValue>> by_marker;
    for (auto& v : values) by_marker[v.marker_id].push_back(std::move(v));
    for (auto& m : markers) {
        auto it = by_marker.find(m.id);
        // A marker without a group keeps its empty list. Marker ids are unique, so a group is
        // moved out once at most.
        if (it != by_marker.end()) m.values = std::move(it->second);
    }
    return markers;
}

Result<std::optional<StateMarker>> get_state_marker_row(sql::Database& db, std::int64_t id) {
    // Every failure is reported, also one while stepping or reading: an
    // unreadable row is no proof that the marker is absent.
    auto rows = QWL_TRY(db.query_map<StateMarker>(
        "SELECT id, entity_id, chapter_id, note, created_at FROM state_markers WHERE id = ?1", read_marker, id));
    // An empty optional is a success, which lets the caller tell an absent marker from a failed
    // read.
    if (rows.empty()) return std::optional<StateMarker>{};
    return std::optional<StateMarker>(std::move(rows.front()));
}

Result<std::vector<std::pair<std::int64_t, std::int64_t>>> list_chapter_markers(sql::Database& db,
                                                                               std::int64_t chapter_id) {
    using Pair = std::pair<std::int64_t, std::int64_t>;
    // Filters on the chapter id alone, so it needs no active book and works for a chapter of any
    // book.
    return db.query_map<Pair>(
        "SELECT id, entity_id FROM state_markers WHERE chapter_id = ?1",
        [](const sql::Statement& st) -> Result<Pair> {
            auto [id, entity] = QWL_TRY((sql::read_row<std::int64_t, std::int64_t>(st)));
            return Pair{id, entity};
        },
        chapter_id);
}

Result<std::vector<std::string>> list_entity_fact_keys(sql::Database& db, std::int64_t entity_id) {
    std::int64_t book = QWL_TRY(resolve_active_book_id(db));
    // Facts and entity references share one table, hence the value_type test:
    // update_state_marker_fact can put a key on a reference row, and that key must not be offered
    // as a fact key.
    return db.query_map<std::string>(
        "SELECT DISTINCT v.fact_key FROM state_marker_values v JOIN state_markers m ON m.id = v.marker_id "
        "JOIN chapters c ON c.id = m.chapter_id WHERE m.entity_id = ?1 AND v.value_type = 'fact' "
        "AND v.fact_key != '' AND c.book_id = ?2 ORDER BY v.fact_key ASC",
        read_first_text, entity_id, book);
}

Result<std::vector<std::string>> list_all_fact_keys(sql::Database& db) {
    // The same two conditions as for one entity, but without the joins, so a key counts whichever
    // entity or book its marker belongs to.
    return db.query_map<std::string>(
        "SELECT DISTINCT fact_key FROM state_marker_values WHERE value_type = 'fact' AND fact_key != '' "
        "ORDER BY fact_key ASC",
        read_first_text);
}

Result<std::vector<IncomingEntityRef>> list_incoming_entity_refs(sql::Database& db, std::int64_t entity_id) {
    std::int64_t book = QWL_TRY(resolve_active_book_id(db));
    // Here the entities table is joined on the marker's own entity, so the name is the referrer's
    // and not that of entity_id, the entity pointed at. There is one row for each reference: two
    // markers of entity 8 that both refer to entity 5 give two rows for 8.
    return db.query_map<IncomingEntityRef>(
        "SELECT m.entity_id, e.name, v.ref_active, m.chapter_id, m.id FROM state_marker_values v "
        "JOIN state_markers m ON m.id = v.marker_id JOIN entities e ON e.id = m.entity_id "
        "JOIN chapters c ON c.id = m.chapter_id WHERE v.value_type = 'entity_ref' AND v.ref_entity_id = ?1 "
        "AND c.book_id = ?2 ORDER BY e.name ASC, m.chapter_id ASC",
        [](const sql::Statement& st) -> Result<IncomingEntityRef> {
            auto [entity, name, active, chapter, marker] =
                QWL_TRY((sql::read_row<std::int64_t, std::string, std::int64_t, std::int64_t, std::int64_t>(st)));
            return IncomingEntityRef{entity, std::move(name), active != 0, chapter, marker};
        },
        entity_id, book);
}

Result<std::int64_t> insert_state_marker(sql::Database& db, std::int64_t entity_id, std::int64_t chapter_id) {
    QWL_TRY(db.execute("INSERT INTO state_markers (entity_id, chapter_id) VALUES (?1, ?2)", entity_id, chapter_id));
    // The row id is kept per connection, so it must be read before anything else inserts on this
    // one. The caller has to keep the connection to itself across both calls.
    return db.last_insert_rowid();
}

Status update_state_marker_note_row(sql::Database& db, std::int64_t id, std::string_view note) {
    // The number of changed rows is not passed on, so an id without a row ends in success like a
    // real change.
    QWL_TRY(db.execute("UPDATE state_markers SET note = ?1 WHERE id = ?2", note, id));
    return {};
}

Status delete_state_marker_row(sql::Database& db, std::int64_t id) {
    QWL_TRY(db.execute("DELETE FROM state_markers WHERE id = ?1", id));
    return {};
}

Result<std::int64_t> insert_state_marker_fact(sql::Database& db, std::int64_t marker_id, std::string_view key,
                                              std::string_view value) {
    // The literal 'fact' is what the fact-key queries look for. An empty key is not refused here,
    // but those queries leave it out.
    QWL_TRY(db.execute("INSERT INTO state_marker_values (marker_id, value_type, fact_key, fact_value) "
                       "VALUES (?1, 'fact', ?2, ?3)",
                       marker_id, key, value));
    return db.last_insert_rowid();
}

Status update_state_marker_fact(sql::Database& db, std::int64_t id, std::string_view key, std::string_view value) {
    // Key and value are written together, so a caller that changes one must also pass the other as
    // it stands.
    QWL_TRY(db.execute("UPDATE state_marker_values SET fact_key = ?1, fact_value = ?2 WHERE id = ?3", key, value, id));
    return {};
}

Status delete_state_marker_value_row(sql::Database& db, std::int64_t id) {
    // The marker itself stays, even when this was its last value; it is then listed with an empty
    // values array.
    QWL_TRY(db.execute("DELETE FROM state_marker_values WHERE id = ?1", id));
    return {};
}

Result<std::int64_t> insert_state_marker_entity_ref(sql::Database& db, std::int64_t marker_id,
                                                    std::int64_t ref_entity_id, bool active) {
    // The literal 'entity_ref' is what list_incoming_entity_refs looks for. The flag is bound as
    // the integer 1 or 0, and the readers turn it back with a test against 0.
    QWL_TRY(db.execute("INSERT INTO state_marker_values (marker_id, value_type, ref_entity_id, ref_active) "
                       "VALUES (?1, 'entity_ref', ?2, ?3)",
                       marker_id, ref_entity_id, std::int64_t{active ? 1 : 0}));
    return db.last_insert_rowid();
}

Status update_state_marker_ref_active(sql::Database& db, std::int64_t id, bool active) {
    // Changes the flag only. No function here rewrites ref_entity_id, so pointing a marker at
    // another entity takes a delete and a new insert, which yields a new value id.
    QWL_TRY(db.execute("UPDATE state_marker_values SET ref_active = ?1 WHERE id = ?2",
                       std::int64_t{active ? 1 : 0}, id));
    return {};
}

}  // namespace qwl::db
