// Commands over the story bible's entities and aliases. Each decodes, calls
// the db module inside the project frame and encodes. Commands that change a
// name or an alias rebuild the entity words afterwards, still under the lock;
// the rebuild logs its own failure and never changes the command's reply.
#include "commands_gen.h"
#include "db/entities.h"
#include "db/project.h"

namespace qwl::cmd {

// Reads and edits entities, their attributes and their aliases for the page. Creating, updating or
// deleting an entity and adding or removing an alias take two steps in a fixed order: the row
// change, then the entity word rebuild, which has to see the new rows. If the row change fails,
// the lambda ends before the rebuild. The other edits, such as order, visibility, subtitle, age
// and custom fields, stop after the row change. The list is passed through as ready JSON text.
Result<JsonText> get_entities(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<JsonText> {
        return db::entities_json_text(conn);
    });
}

Result<Json> create_entity(db::AppState& state, std::string name, std::string entityType, std::string description,
                           std::optional<std::string> color) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // A missing or null color is stored as an empty string, so the insert receives text in
        // either case. The id is kept in a local because the rebuild runs before the reply is
        // built.
        std::int64_t id = QWL_TRY(db::insert_entity(conn, name, entityType, description, color.value_or("")));
        (void)db::sync_entity_words(conn);
        return Json(id);
    });
}

Result<Json> update_entity(db::AppState& state, std::int64_t id, std::string name, std::string entityType,
                           std::string description, std::string color) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The fields are written as a set, and color is required here though optional on creation.
        // The old name is not compared, so the rebuild below also runs when only the description
        // or color changed.
        QWL_TRY(db::update_entity_row(conn, id, name, entityType, description, color));
        (void)db::sync_entity_words(conn);
        return Json(nullptr);
    });
}

Result<Json> delete_entity(db::AppState& state, std::int64_t id) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The rebuild follows the delete so that it works from the entities that remain.
        QWL_TRY(db::delete_entity_row(conn, id));
        (void)db::sync_entity_words(conn);
        return Json(nullptr);
    });
}

Result<Json> reorder_entities(db::AppState& state, std::vector<std::int64_t> ids) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Order does not affect names or aliases, so no rebuild follows. The ids go down in the
        // sequence given.
        QWL_TRY(db::reorder_entity_rows(conn, ids));
        return Json(nullptr);
    });
}

Result<Json> set_entity_visible(db::AppState& state, std::int64_t id, bool visible) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::set_entity_visible_flag(conn, id, visible));
        return Json(nullptr);
    });
}

Result<Json> set_entity_subtitle(db::AppState& state, std::int64_t id, std::string subtitle) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::set_entity_subtitle_text(conn, id, subtitle));
        return Json(nullptr);
    });
}

Result<Json> set_entity_age(db::AppState& state, std::int64_t id, std::string age) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::set_entity_age_text(conn, id, age));
        return Json(nullptr);
    });
}

Result<Json> update_entity_custom_fields(db::AppState& state, std::int64_t id, std::string fieldsJson) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The fields arrive as one JSON string and are handed on without being parsed here.
        QWL_TRY(db::set_entity_custom_fields(conn, id, fieldsJson));
        return Json(nullptr);
    });
}

Result<Json> prune_entity_custom_field(db::AppState& state, std::string fieldId) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Takes a field id but no entity id, so the request is not tied to a single entity. The
        // reply is the value remove_custom_field_key returns, not null.
        return Json(QWL_TRY(db::remove_custom_field_key(conn, fieldId)));
    });
}

Result<Json> add_alias(db::AppState& state, std::int64_t entityId, std::string alias) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::insert_alias(conn, entityId, alias));
        (void)db::sync_entity_words(conn);
        return Json(nullptr);
    });
}

Result<Json> remove_alias(db::AppState& state, std::int64_t entityId, std::string alias) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // An alias has no id of its own here: the entity id and the alias text together pick the
        // one to remove, so the caller must send the text as stored.
        QWL_TRY(db::delete_alias(conn, entityId, alias));
        (void)db::sync_entity_words(conn);
        return Json(nullptr);
    });
}

}  // namespace qwl::cmd
