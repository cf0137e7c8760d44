// Entities, aliases, entity words and custom fields. See entities.h.
#include "db/entities.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "db/ordering.h"
#include "db/savepoint.h"
#include "util/log.h"
#include "util/unicode.h"

namespace qwl::db {
namespace {

constexpr const char* kEntitiesLog = "app_lib::db";

// Plain range comparisons accept any `char` value, including the negative ones that bytes of UTF-8
// text can have, which `std::isxdigit` must not be given.
bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Unpacks one row of `kEntityListSql` by position, so the names, the types and that SELECT must
// change together. `aliases` stays empty here: `list_entities` fills it afterwards, and
// `entities_json_text` passes the aliases to the writer separately.
Result<Entity> read_entity(const sql::Statement& st) {
    auto [id, name, type, description, color, visible, subtitle, age, photo, order, created, updated, fields] =
        QWL_TRY((sql::read_row<std::int64_t, std::string, std::string, std::string, std::string, std::int64_t,
                               std::string, std::string, std::optional<std::int64_t>, std::int64_t, std::string,
                               std::string, std::string>(st)));
    Entity e;
    e.id = id;
    e.name = std::move(name);
    // This must run before `type` is moved out on the next line, because the default depends on
    // it. An empty colour on a "place" reads as "#6a4c2d"; the row itself keeps its empty value.
    e.color = color.empty() ? std::string(default_entity_color(type)) : std::move(color);
    e.entity_type = std::move(type);
    e.description = std::move(description);
    e.visible = visible != 0;
    e.subtitle = std::move(subtitle);
    e.age = std::move(age);
    e.primary_photo_id = photo;
    e.sort_order = order;
    e.created_at = std::move(created);
    e.updated_at = std::move(updated);
    e.custom_fields = std::move(fields);
    return e;
}

// Old entity words are deleted first, so words of renamed or removed entities disappear. The
// delete and the inserts are separate statements, so this must run inside the savepoint of
// `sync_entity_words`; otherwise a failure halfway would leave the list incomplete.
Status rebuild_entity_words(sql::Database& db) {
    QWL_TRY(db.execute("DELETE FROM custom_words WHERE source = 'entity'"));
    auto entities = QWL_TRY(list_entities(db));
    // OR IGNORE skips a word that is already present. For the name "Anna Maria" with the alias
    // "Anna", the rows "Anna" and "Maria" are added and the second "Anna" is dropped without an
    // error.
    auto insert = QWL_TRY(db.prepare("INSERT OR IGNORE INTO custom_words (word, source) VALUES (?1, 'entity')"));
    auto add_words = [&](std::string_view text) -> Status {
        for (std::string_view word : unicode::split_white_space(text)) {
            // The one prepared statement serves every word, and SQLite refuses new bindings on a
            // statement that has been stepped but not reset.
            QWL_TRY(insert.reset());
            QWL_TRY(insert.bind_all(word));
            QWL_TRY(insert.step());
        }
        return {};
    };
    for (const auto& e : entities) {
        QWL_TRY(add_words(e.name));
        for (const auto& alias : e.aliases) QWL_TRY(add_words(alias));
    }
    return {};
}

}  // namespace

// The returned view points to a string literal, so it stays valid for the whole run and may be
// kept without a copy.
std::string_view default_entity_color(std::string_view entity_type) {
    if (entity_type == "character") return "#2d6a5e";
    if (entity_type == "place") return "#6a4c2d";
    if (entity_type == "thing") return "#4c2d6a";
    if (entity_type == "other") return "#2d4c6a";
    return "#666666";
}

Status check_entity_color(std::string_view color) {
    if (color.empty()) return {};
    bool ok = color.size() == 7 && color[0] == '#';
    // The loop starts after the "#" and runs only while `ok` holds, so a wrong length or first
    // character skips it. "#12ab9F" passes; "#fff" fails on its length and "#12ab9g" on its last
    // character.
    for (std::size_t i = 1; ok && i < color.size(); ++i) ok = is_hex_digit(color[i]);
    if (ok) return {};
    return err(fmt::format("Invalid color \"{}\": use #rrggbb or leave it empty", color));
}

namespace {

// Shared by `list_entities` and `entities_json_text`, which gives both the same order and values.
// COALESCE replaces NULL in columns that `read_entity` reads as plain strings; `primary_photo_id`
// keeps its NULL because it is read as an optional.
constexpr const char* kEntityListSql =
    "SELECT id, name, entity_type, COALESCE(description, ''), COALESCE(color, ''), visible, "
    "COALESCE(subtitle, ''), COALESCE(age, ''), primary_photo_id, sort_order, created_at, updated_at, "
    "COALESCE(custom_fields, '{}') FROM entities ORDER BY sort_order ASC, name ASC";

// Every entity's aliases, in the order they were added.
Result<std::unordered_map<std::int64_t, std::vector<std::string>>> aliases_by_entity(sql::Database& db) {
    // Entities without aliases get no entry, so lookups must handle a missing key.
    std::unordered_map<std::int64_t, std::vector<std::string>> aliases;
    auto st = QWL_TRY(db.prepare("SELECT entity_id, alias FROM aliases ORDER BY entity_id"));
    while (QWL_TRY(st.step())) {
        auto [entity_id, alias] = QWL_TRY((sql::read_row<std::int64_t, std::string>(st)));
        aliases[entity_id].push_back(std::move(alias));
    }
    return aliases;
}

// The order of the calls is the order of the fields in the reply. The aliases come from the
// parameter, not from `e.aliases`; a null pointer writes an empty array.
void write_entity(JsonWriter& w, const Entity& e, const std::vector<std::string>* aliases) {
    w.begin_object();
    w.key("id").value(e.id);
    w.key("name").value(e.name);
    w.key("entity_type").value(e.entity_type);
    w.key("description").value(e.description);
    w.key("color").value(e.color);
    w.key("visible").value(e.visible);
    w.key("aliases").begin_array();
    if (aliases)
        for (const auto& a : *aliases) w.value(a);
    w.end_array();
    w.key("subtitle").value(e.subtitle);
    w.key("age").value(e.age);
    w.key("primary_photo_id");
    if (e.primary_photo_id) w.value(*e.primary_photo_id);
    else w.null();
    w.key("sort_order").value(e.sort_order);
    w.key("created_at").value(e.created_at);
    w.key("updated_at").value(e.updated_at);
    w.key("custom_fields").value(e.custom_fields);
    w.end_object();
}

}  // namespace

Result<std::vector<Entity>> list_entities(sql::Database& db) {
    auto entities = QWL_TRY(db.query_map<Entity>(kEntityListSql, read_entity));
    auto aliases = QWL_TRY(aliases_by_entity(db));
    // Aliases are joined by id in memory instead of by a query per entity. Each list can be moved
    // out because the map is dropped afterwards.
    for (auto& e : entities) {
        auto it = aliases.find(e.id);
        if (it != aliases.end()) e.aliases = std::move(it->second);
    }
    return entities;
}

Result<JsonText> entities_json_text(sql::Database& db) {
    const auto aliases = QWL_TRY(aliases_by_entity(db));
    // The count only sizes the buffer: three entities reserve 3 * 512 + 2 = 1538 bytes, and longer
    // records still fit because the buffer can grow.
    const std::int64_t count = QWL_TRY(db.query_value<std::int64_t>("SELECT COUNT(*) FROM entities"));
    JsonWriter w;
    // Most records of a story bible are a few hundred bytes: one allocation
    // for the usual case instead of a growing buffer copied on each doubling.
    w.buffer().reserve(std::size_t(std::max<std::int64_t>(count, 0)) * 512 + 2);
    w.begin_array();
    auto st = QWL_TRY(db.prepare(kEntityListSql));
    while (QWL_TRY(st.step())) {
        // A row that cannot be read returns here, and the text written so far is discarded with
        // the writer.
        const Entity e = QWL_TRY(read_entity(st));
        auto it = aliases.find(e.id);
        write_entity(w, e, it == aliases.end() ? nullptr : &it->second);
    }
    w.end_array();
    return w.take();
}

Result<std::int64_t> insert_entity(sql::Database& db, std::string_view name, std::string_view entity_type,
                                   std::string_view description, std::string_view color) {
    QWL_TRY(check_entity_color(color));
    std::string_view stored = color.empty() ? default_entity_color(entity_type) : color;
    // An empty table gives -1, so the first entity gets position 0; with a highest position of 4
    // the next gets 5.
    std::int64_t max = QWL_TRY(db.query_value<std::int64_t>("SELECT COALESCE(MAX(sort_order), -1) FROM entities"));
    QWL_TRY(db.execute("INSERT INTO entities (name, entity_type, description, color, sort_order) "
                       "VALUES (?1, ?2, ?3, ?4, ?5)",
                       name, entity_type, description, stored, max + 1));
    return db.last_insert_rowid();
}

// `list_entities` returns the default in place of an empty colour. A caller that sends that value
// back stores it explicitly, and later type changes no longer alter the colour.
Status update_entity_row(sql::Database& db, std::int64_t id, std::string_view name, std::string_view entity_type,
                         std::string_view description, std::string_view color) {
    QWL_TRY(check_entity_color(color));
    QWL_TRY(db.execute("UPDATE entities SET name = ?1, entity_type = ?2, description = ?3, color = ?4, "
                       "updated_at = CURRENT_TIMESTAMP WHERE id = ?5",
                       name, entity_type, description, color, id));
    return {};
}

// The commit is reached only when both deletes succeeded. The spell checker's words are not
// touched here, so `sync_entity_words` has to follow.
Status delete_entity_row(sql::Database& db, std::int64_t id) {
    auto tx = QWL_TRY(db.transaction());
    QWL_TRY(db.execute("DELETE FROM aliases WHERE entity_id = ?1", id));
    QWL_TRY(db.execute("DELETE FROM entities WHERE id = ?1", id));
    return tx.commit();
}

Status reorder_entity_rows(sql::Database& db, const std::vector<std::int64_t>& ids) {
    return write_positions(db, "UPDATE entities SET sort_order = ?1 WHERE id = ?2", ids);
}

// `updated_at` stays as it is, unlike in the subtitle, age and custom-field setters.
Status set_entity_visible_flag(sql::Database& db, std::int64_t id, bool visible) {
    QWL_TRY(db.execute("UPDATE entities SET visible = ?1 WHERE id = ?2", visible, id));
    return {};
}

Status set_entity_subtitle_text(sql::Database& db, std::int64_t id, std::string_view subtitle) {
    QWL_TRY(db.execute("UPDATE entities SET subtitle = ?1, updated_at = CURRENT_TIMESTAMP WHERE id = ?2", subtitle,
                       id));
    return {};
}

Status set_entity_age_text(sql::Database& db, std::int64_t id, std::string_view age) {
    QWL_TRY(db.execute("UPDATE entities SET age = ?1, updated_at = CURRENT_TIMESTAMP WHERE id = ?2", age, id));
    return {};
}

Status set_entity_custom_fields(sql::Database& db, std::int64_t id, std::string_view fields_json) {
    // CASE keeps json_type away from text that is not JSON, where it would fail.
    bool object = QWL_TRY(db.query_value<bool>(
        "SELECT CASE WHEN json_valid(?1) THEN json_type(?1) = 'object' ELSE 0 END", fields_json));
    // Valid JSON of another type is refused as well: "{}" passes, while "[1]" and "null" do not.
    // The row has not been touched at this point.
    if (!object) return err("Custom fields must be a JSON object");
    QWL_TRY(db.execute("UPDATE entities SET custom_fields = ?1, updated_at = CURRENT_TIMESTAMP WHERE id = ?2",
                       fields_json, id));
    return {};
}

Result<std::uint64_t> remove_custom_field_key(sql::Database& db, std::string_view key) {
    // A quoted path label ends at the next double quote; dropping quotes from
    // the key would address a different member, so such a key is refused.
    if (key.find('"') != std::string_view::npos)
        return err(fmt::format("Invalid custom field id \"{}\": double quotes are not allowed", key));
    // The quotes make the whole key one member name. The key "a.b" becomes `$."a.b"` and addresses
    // the member "a.b", not a member "b" inside "a".
    std::string path = fmt::format("$.\"{}\"", key);
    // The WHERE clause limits the update, and so the returned count, to rows that hold the member.
    // For the key "a", {"a":1} becomes {} and counts, while {"b":1} is skipped. `json_extract`
    // gives SQL NULL both for an absent member and for a JSON null, which is why the latter stays.
    // A NULL column falls to the ELSE branch.
    std::int64_t changed = QWL_TRY(db.execute(
        "UPDATE entities SET custom_fields = json_remove(custom_fields, ?1) "
        "WHERE CASE WHEN json_valid(custom_fields) THEN json_extract(custom_fields, ?1) IS NOT NULL ELSE 0 END",
        path));
    return static_cast<std::uint64_t>(changed);
}

Status insert_alias(sql::Database& db, std::int64_t entity_id, std::string_view alias) {
    std::string_view trimmed = unicode::trim_white_space(alias);
    if (trimmed.empty()) return {};
    QWL_TRY(db.execute("INSERT INTO aliases (entity_id, alias) VALUES (?1, ?2)", entity_id, trimmed));
    return {};
}

// The text is compared without trimming, whereas `insert_alias` trims before storing. An alias
// added as " Bob " is stored as "Bob" and has to be deleted as "Bob".
Status delete_alias(sql::Database& db, std::int64_t entity_id, std::string_view alias) {
    QWL_TRY(db.execute("DELETE FROM aliases WHERE entity_id = ?1 AND alias = ?2", entity_id, alias));
    return {};
}

Status sync_entity_words(sql::Database& db) {
    // The lambda gives each QWL_TRY a place to return to, so a failure at any step reaches the log
    // line below. The savepoint object also goes out of scope before the warning is written.
    auto run = [&]() -> Status {
        auto sp = QWL_TRY(Savepoint::open(db, "entity_words"));
        QWL_TRY(rebuild_entity_words(db));
        return sp.release();
    };
    Status s = run();
    if (!s.ok()) log::warn(kEntitiesLog, "[entities] entity words not updated, the previous ones stay: {}", s.error());
    return s;
}

}  // namespace qwl::db
