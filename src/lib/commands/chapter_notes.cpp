// Commands over the notes attached to chapters: inline comments and planning
// notes. Each decodes, calls the db module inside the project frame and
// encodes.
#include "commands_gen.h"
#include "db/comments.h"
#include "db/planning_notes.h"
#include "db/project.h"

namespace qwl::cmd {

// ---- inline comments ------------------------------------------------------------------

Result<Json> get_chapter_comments(db::AppState& state, std::int64_t chapterId) {
    // The return statements inside the lambda end only the lambda; with_project then hands its
    // Result back as the command's reply. Capturing by reference works because the parameters live
    // until the command itself returns.
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        auto rows = QWL_TRY(db::list_comments(conn, chapterId));
        // Starting from an explicit array makes a chapter without comments reply [] and not null.
        Json out = Json::array();
        for (const auto& c : rows) out.push_back(db::comment_json(c));
        return out;
    });
}

Result<Json> add_comment(db::AppState& state, std::int64_t chapterId, std::string noteText) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Replies with the value insert_comment returns, where the update and delete commands
        // below reply null.
        return Json(QWL_TRY(db::insert_comment(conn, chapterId, noteText)));
    });
}

Result<Json> update_comment(db::AppState& state, std::int64_t id, std::string noteText) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The comment is found by its own id alone; no chapter is passed, so the caller need not
        // know where it is attached.
        QWL_TRY(db::update_comment_text(conn, id, noteText));
        return Json(nullptr);
    });
}

Result<Json> delete_comment(db::AppState& state, std::int64_t id) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::remove_comment(conn, id));
        return Json(nullptr);
    });
}

// ---- planning notes ----------------------------------------------------------------------

namespace {
// Encodes the rows in the order the query delivered them, for both the one-chapter and the
// all-chapters listing. Zero rows give [].
Json notes_json(const std::vector<db::ChapterPlanningNote>& rows) {
    Json out = Json::array();
    for (const auto& n : rows) out.push_back(db::planning_note_json(n));
    return out;
}
}  // namespace

Result<Json> get_chapter_planning_notes(db::AppState& state, std::int64_t chapterId) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return notes_json(QWL_TRY(db::list_planning_notes(conn, chapterId)));
    });
}

Result<Json> get_all_chapter_planning_notes(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Goes through the same encoder as the one-chapter listing, so a page can handle both
        // replies with the same code.
        return notes_json(QWL_TRY(db::list_all_planning_notes(conn)));
    });
}

Result<Json> add_chapter_planning_note(db::AppState& state, std::int64_t chapterId, std::string title,
                                       std::string description) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The created note's value from the db call is the reply, so the caller can use it without
        // listing the notes again.
        return Json(QWL_TRY(db::create_planning_note(conn, chapterId, title, description)));
    });
}

Result<Json> update_chapter_planning_note(db::AppState& state, std::int64_t id, std::string title,
                                          std::string description) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Title and description are written together, so both must be sent even if one is
        // unchanged. Status is left out of this call and has its own command.
        QWL_TRY(db::update_planning_note(conn, id, title, description));
        return Json(nullptr);
    });
}

Result<Json> update_chapter_planning_note_status(db::AppState& state, std::int64_t id, std::string status) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The status text is passed on as received; no list of permitted values is applied at this
        // level.
        QWL_TRY(db::update_planning_note_status(conn, id, status));
        return Json(nullptr);
    });
}

Result<Json> delete_chapter_planning_note(db::AppState& state, std::int64_t id) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::remove_planning_note(conn, id));
        return Json(nullptr);
    });
}

Result<Json> reorder_chapter_planning_notes(db::AppState& state, std::vector<std::int64_t> ids) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The sequence of the vector is the only ordering information sent: for [7, 3, 5] the db
        // call receives exactly those ids in that sequence, with no chapter id and no separate
        // positions.
        QWL_TRY(db::reorder_planning_notes(conn, ids));
        return Json(nullptr);
    });
}

Result<Json> move_chapter_planning_note(db::AppState& state, std::int64_t id, std::int64_t newChapterId) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Only the note and its new chapter are named. Its place among the notes already there is
        // not chosen here, so a caller wanting a particular position follows up with
        // reorder_chapter_planning_notes.
        QWL_TRY(db::move_planning_note(conn, id, newChapterId));
        return Json(nullptr);
    });
}

}  // namespace qwl::cmd
