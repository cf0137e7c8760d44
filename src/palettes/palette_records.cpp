// Palette records: their JSON form, the strict row readers, and the five
// read-only browsing queries.
#include <fmt/format.h>

#include "db/text.h"
#include "palettes/palette_rows.h"

namespace qwl::palettes {

namespace {

// Both arms are spelled out as Json because a string and nullptr share no common type. A missing
// value becomes an explicit null, which keeps it apart from an empty string.
Json or_null(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json or_null(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(nullptr); }

// The first row of a one-row read by id; "Query returned no rows" when none.
template <class R, class Fn>
Result<R> first_row(sql::Database& db, const std::string& sql, Fn&& read, std::int64_t id) {
    // The statement is local, so it needs no reset after the single step. The reader runs while
    // the row is still current and returns values that own their text.
    sql::Statement st = QWL_TRY(db.prepare(sql));
    QWL_TRY(st.bind(1, id));
    if (!QWL_TRY(st.step())) return err(sql::kNoRows);
    return read(st);
}

}  // namespace

// Each key is written whether or not its value is set, so a consumer can expect the full set; only
// the description can be null.
Json to_json(const Palette& p) {
    Json j = Json::object();
    j["id"] = p.id;
    j["name"] = p.name;
    j["description"] = or_null(p.description);
    j["is_system"] = p.is_system;
    j["is_active"] = p.is_active;
    j["sort_order"] = p.sort_order;
    j["group_count"] = p.group_count;
    j["entry_count"] = p.entry_count;
    j["created_at"] = p.created_at;
    return j;
}

Json to_json(const WordGroup& g) {
    Json j = Json::object();
    j["id"] = g.id;
    j["palette_id"] = g.palette_id;
    j["name"] = g.name;
    j["description"] = or_null(g.description);
    j["sort_order"] = g.sort_order;
    j["entry_count"] = g.entry_count;
    return j;
}

Json to_json(const WordSection& s) {
    Json j = Json::object();
    j["id"] = s.id;
    j["group_id"] = s.group_id;
    j["name"] = s.name;
    j["sort_order"] = s.sort_order;
    return j;
}

Json to_json(const WordEntry& e) {
    Json j = Json::object();
    j["id"] = e.id;
    j["group_id"] = e.group_id;
    // Null marks an entry that stands in its group outside any section.
    j["section_id"] = or_null(e.section_id);
    j["word"] = e.word;
    j["sort_order"] = e.sort_order;
    return j;
}

// Entries form one flat list beside the sections instead of nesting under them; a consumer pairs
// an entry's section_id with a section's id. Both lists start as arrays, so an empty group gives
// [] and not null.
Json to_json(const WordGroupDetail& d) {
    Json j = Json::object();
    j["group"] = to_json(d.group);
    Json sections = Json::array();
    for (const auto& s : d.sections) sections.push_back(to_json(s));
    Json entries = Json::array();
    for (const auto& e : d.entries) entries.push_back(to_json(e));
    j["sections"] = std::move(sections);
    j["entries"] = std::move(entries);
    return j;
}

Json to_json(const PaletteEntryHit& h) {
    Json j = Json::object();
    j["group_id"] = h.group_id;
    j["group_name"] = h.group_name;
    j["section_name"] = or_null(h.section_name);
    j["word"] = h.word;
    j["entry_id"] = h.entry_id;
    return j;
}

namespace rows {

// Text that isn't valid UTF-8 is an error naming the column, not something to repair or replace.
// The other readers take their strings through here, so this check covers them all.
Result<std::string> text(const sql::Statement& st, int i) {
    std::string s = QWL_TRY(st.get_text(i));
    if (!db::valid_utf8(s)) return err(fmt::format("Invalid UTF-8 text at index: {}, name: {}", i, st.column_name(i)));
    return s;
}

// NULL is tested first and is the only thing that yields an empty optional; a description with
// damaged bytes still fails.
Result<std::optional<std::string>> optional_text(const sql::Statement& st, int i) {
    if (st.is_null(i)) return std::optional<std::string>();
    return std::optional<std::string>(QWL_TRY(text(st, i)));
}

// Columns are read by position, so these indexes must move together with the column list of
// kPaletteSelect. The first column that fails ends the read, and no partly filled record gets out.
Result<Palette> palette(const sql::Statement& st) {
    Palette p;
    p.id = QWL_TRY(st.get_int64(0));
    p.name = QWL_TRY(text(st, 1));
    p.description = QWL_TRY(optional_text(st, 2));
    p.is_system = QWL_TRY(st.get_bool(3));
    p.is_active = QWL_TRY(st.get_bool(4));
    p.sort_order = QWL_TRY(st.get_int64(5));
    p.group_count = QWL_TRY(st.get_int64(6));
    p.entry_count = QWL_TRY(st.get_int64(7));
    p.created_at = QWL_TRY(text(st, 8));
    return p;
}

// Tied by position to kGroupSelect in the same way, which serves both the lists of groups and the
// read by id.
Result<WordGroup> word_group(const sql::Statement& st) {
    WordGroup g;
    g.id = QWL_TRY(st.get_int64(0));
    g.palette_id = QWL_TRY(st.get_int64(1));
    g.name = QWL_TRY(text(st, 2));
    g.description = QWL_TRY(optional_text(st, 3));
    g.sort_order = QWL_TRY(st.get_int64(4));
    g.entry_count = QWL_TRY(st.get_int64(5));
    return g;
}

// Expects the column order id, group_id, name, sort_order, as selected in read_word_group.
Result<WordSection> word_section(const sql::Statement& st) {
    WordSection s;
    s.id = QWL_TRY(st.get_int64(0));
    s.group_id = QWL_TRY(st.get_int64(1));
    s.name = QWL_TRY(text(st, 2));
    s.sort_order = QWL_TRY(st.get_int64(3));
    return s;
}

Result<WordEntry> word_entry(const sql::Statement& st) {
    WordEntry e;
    e.id = QWL_TRY(st.get_int64(0));
    e.group_id = QWL_TRY(st.get_int64(1));
    // Read as an optional because NULL is a regular value here, unlike in the other id columns.
    e.section_id = QWL_TRY(st.get<std::optional<std::int64_t>>(2));
    e.word = QWL_TRY(text(st, 3));
    e.sort_order = QWL_TRY(st.get_int64(4));
    return e;
}

// The condition is appended to the shared select, so it has to use that query's alias p. An
// unknown id comes back as the no-rows error from first_row.
Result<Palette> palette_by_id(sql::Database& db, std::int64_t id) {
    return first_row<Palette>(db, std::string(kPaletteSelect) + " WHERE p.id = ?1", palette, id);
}

Result<WordGroup> group_by_id(sql::Database& db, std::int64_t id) {
    return first_row<WordGroup>(db, std::string(kGroupSelect) + " WHERE g.id = ?1", word_group, id);
}

}  // namespace rows

Result<std::vector<Palette>> list_palettes(sql::Database& db) {
    return db.query_map<Palette>(std::string(rows::kPaletteSelect) + " ORDER BY p.sort_order ASC", rows::palette);
}

Result<std::vector<WordGroup>> list_word_groups(sql::Database& db, std::int64_t palette_id) {
    return db.query_map<WordGroup>(
        std::string(rows::kGroupSelect) + " WHERE g.palette_id = ?1 ORDER BY g.sort_order ASC", rows::word_group,
        palette_id);
}

// The group is read first, so an unknown id ends in an error instead of a detail with two empty
// lists.
Result<WordGroupDetail> read_word_group(sql::Database& db, std::int64_t id) {
    WordGroupDetail d;
    d.group = QWL_TRY(rows::group_by_id(db, id));
    d.sections = QWL_TRY(db.query_map<WordSection>(
        "SELECT id, group_id, name, sort_order FROM word_sections WHERE group_id = ?1 ORDER BY sort_order ASC",
        rows::word_section, id));
    // Sorted by the numbering of the whole group, so entries of different sections can be
    // interleaved in the result.
    d.entries = QWL_TRY(db.query_map<WordEntry>(
        "SELECT id, group_id, section_id, word, sort_order FROM word_entries WHERE group_id = ?1 "
        "ORDER BY sort_order ASC",
        rows::word_entry, id));
    return d;
}

// Sorted by name because sort_order is counted within each palette and says nothing about the
// order of groups from different ones.
Result<std::vector<WordGroup>> list_active_groups(sql::Database& db) {
    return db.query_map<WordGroup>(std::string(rows::kGroupSelect) + rows::kActiveGroups + " ORDER BY g.name ASC",
                                   rows::word_group);
}

// Covers the sections of all palettes, active or not; a name used in several groups appears once.
Result<std::vector<std::string>> list_section_names(sql::Database& db) {
    return db.query_map<std::string>("SELECT DISTINCT name FROM word_sections ORDER BY name ASC",
                                     [](const sql::Statement& st) { return rows::text(st, 0); });
}

}  // namespace qwl::palettes
