// Commands over what an entity carries besides its fields: its photos, its
// pinned excerpts of the manuscript and its free notes; and the ignored words
// of the spell checker, which the story bible's name detection shares. Each
// decodes, calls the db module inside the project frame and encodes.
#include "commands_gen.h"
#include "db/entity_free_notes.h"
#include "db/entity_notes.h"
#include "db/entity_photos.h"
#include "db/project.h"
#include "db/word_lists.h"

namespace qwl::cmd {
// ---- photos --------------------------------------------------------------------------------

Result<Json> list_entity_photos(db::AppState& state, std::int64_t entityId) {
    // The lambda captures by reference, entityId included, so it relies on with_project running it
    // before this function returns. Its return type is spelled out so that a plain Json and an
    // error that leaves through QWL_TRY both become a Result<Json>. The other commands that use
    // with_project follow the same two rules.
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The rows are fetched first and then encoded with entity_photo_json, so a failed query
        // leaves through QWL_TRY and no partial list is answered.
        return json_list(QWL_TRY(db::list_entity_photo_rows(conn, entityId)), db::entity_photo_json);
    });
}

Result<Json> add_entity_photo(db::AppState& state, std::int64_t entityId, std::int64_t imageId,
                              std::optional<std::string> caption) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // A missing caption goes in as an empty string, so leaving it out and sending "" come to
        // the same. The reply is the value the insert answers, while the edits below answer null.
        return Json(QWL_TRY(db::insert_entity_photo(conn, entityId, imageId, caption.value_or(""))));
    });
}

Result<Json> remove_entity_photo(db::AppState& state, std::int64_t id) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The null reply says nothing about the row, so a failure reaches the caller only because
        // QWL_TRY passes the error on. Without the wrapper this command would report success
        // whatever happened.
        QWL_TRY(db::delete_entity_photo_row(conn, id));
        return Json(nullptr);
    });
}

// Unlike in add_entity_photo, the caption is not optional here: a caller that wants it blank has
// to send "".
Result<Json> update_entity_photo_caption(db::AppState& state, std::int64_t id, std::string caption) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::set_entity_photo_caption(conn, id, caption));
        return Json(nullptr);
    });
}

Result<Json> reorder_entity_photos(db::AppState& state, std::vector<std::int64_t> ids) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The list goes on in the caller's order and as it came: an empty list, or one that
        // repeats an id, is not filtered at this level.
        QWL_TRY(db::reorder_entity_photo_rows(conn, ids));
        return Json(nullptr);
    });
}

Result<Json> set_entity_primary_photo(db::AppState& state, std::int64_t id, std::optional<std::int64_t> imageId) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // imageId stays optional all the way down, so "no image" reaches the db module as an empty
        // optional and not as a number such as 0.
        QWL_TRY(db::set_entity_primary_image(conn, id, imageId));
        return Json(nullptr);
    });
}

// ---- pinned excerpts -----------------------------------------------------------------------

Result<Json> get_entity_notes(db::AppState& state, std::int64_t entityId) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Rows and encoder have to match: entity_note_json belongs to the pinned excerpts,
        // entity_free_note_json to the free notes further down. The two kinds have separate db
        // modules and separate ids as far as these commands go, so an id from one list must not be
        // sent to the other's commands.
        return json_list(QWL_TRY(db::list_entity_notes(conn, entityId)), db::entity_note_json);
    });
}

Result<Json> add_entity_note(db::AppState& state, std::int64_t entityId, std::optional<std::int64_t> chapterId,
                             Bytes yStart, Bytes yEnd) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // yStart and yEnd are passed on as raw bytes without being decoded or compared here.
        // chapterId may be empty and is handed over that way, so an excerpt can be added without
        // naming a chapter.
        return Json(QWL_TRY(db::insert_entity_note(conn, entityId, chapterId, yStart, yEnd)));
    });
}

Result<Json> delete_entity_note(db::AppState& state, std::int64_t id) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::delete_entity_note_row(conn, id));
        return Json(nullptr);
    });
}

Result<Json> reorder_entity_notes(db::AppState& state, std::vector<std::int64_t> ids) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Takes ids of pinned excerpts, not of the entity they belong to; the entity is not passed
        // along.
        QWL_TRY(db::reorder_entity_note_rows(conn, ids));
        return Json(nullptr);
    });
}

// ---- free notes ----------------------------------------------------------------------------

Result<Json> get_entity_free_notes(db::AppState& state, std::int64_t entityId) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return json_list(QWL_TRY(db::list_entity_free_notes(conn, entityId)), db::entity_free_note_json);
    });
}

Result<Json> add_entity_free_note(db::AppState& state, std::int64_t entityId, std::string title, std::string text) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // title and text are both strings, so swapping them would still compile; the order is
        // title, then text, here and in update_entity_free_note.
        return Json(QWL_TRY(db::insert_entity_free_note(conn, entityId, title, text)));
    });
}

Result<Json> update_entity_free_note(db::AppState& state, std::int64_t id, std::string title, std::string text) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Title and text are sent together, so a caller that changes one must send the other as it
        // stands. The status has its own command.
        QWL_TRY(db::update_entity_free_note_text(conn, id, title, text));
        return Json(nullptr);
    });
}

Result<Json> update_entity_free_note_status(db::AppState& state, std::int64_t id, std::string status) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The status is handed on as free text; this level holds no list of permitted values.
        QWL_TRY(db::update_entity_free_note_status_text(conn, id, status));
        return Json(nullptr);
    });
}

Result<Json> delete_entity_free_note(db::AppState& state, std::int64_t id) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::delete_entity_free_note_row(conn, id));
        return Json(nullptr);
    });
}

Result<Json> reorder_entity_free_notes(db::AppState& state, std::vector<std::int64_t> ids) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::reorder_entity_free_note_rows(conn, ids));
        return Json(nullptr);
    });
}

Result<Json> move_entity_free_note(db::AppState& state, std::int64_t id, std::int64_t newEntityId) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Only the note and its new entity are named. The entity it leaves is not passed, so the
        // caller need not know it.
        QWL_TRY(db::move_entity_free_note_row(conn, id, newEntityId));
        return Json(nullptr);
    });
}

// ---- ignored words -------------------------------------------------------------------------

Result<Json> add_ignored_word(db::AppState& state, std::string word) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The word is passed exactly as received, with no trimming or change of case at this
        // level. The null reply does not tell whether the word was new.
        QWL_TRY(db::insert_ignored_word(conn, word));
        return Json(nullptr);
    });
}

}  // namespace qwl::cmd
