// Commands over chapters: listing, creating, saving, describing, trashing and
// reordering them, their word counts, and their versions. Each decodes, calls
// the db module inside the project frame and encodes.
#include "commands_gen.h"
#include "db/backups.h"
#include "db/chapter_versions.h"
#include "db/chapters.h"
#include "db/project.h"
#include "db/word_counts.h"
#include "lib/panic.h"

namespace qwl::cmd {
namespace {

// Carries chapter edits and reads between the page and the project database. Listings share one
// encoder, changes mostly reply null, and creating or promoting replies with what the db call
// produced. Trashing and restoring set the same flag in opposite directions, so a deleted chapter
// can be brought back. Saving content has a second step: once the text is stored, a backup may be
// started on a worker. Versions are addressed by their own id, except when listing or creating
// them, which takes the chapter id.
Json chapters_json(const std::vector<db::Chapter>& rows) {
    Json out = Json::array();
    for (const auto& c : rows) out.push_back(db::chapter_json(c));
    return out;
}

}  // namespace

// ---- chapters ---------------------------------------------------------------------

Result<Json> get_chapters(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return chapters_json(QWL_TRY(db::list_chapters(conn)));
    });
}

Result<Json> get_chapters_meta(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The rows have the same type as in get_chapters, which is why the same encoder fits; only
        // the query differs.
        return chapters_json(QWL_TRY(db::list_chapter_meta(conn)));
    });
}

Result<Json> get_deleted_chapters(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return chapters_json(QWL_TRY(db::list_trashed_chapters(conn)));
    });
}

Result<Json> get_chapter(db::AppState& state, std::int64_t id) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        auto row = QWL_TRY(db::get_chapter_row(conn, id));
        // A chapter that is not found is a successful reply of null, not an error, so callers have
        // to test for null before reading fields. Errors are left for a failed query.
        return row ? db::chapter_json(*row) : Json(nullptr);
    });
}

Result<Json> add_chapter(db::AppState& state, std::string title) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return Json(QWL_TRY(db::create_chapter_row(conn, title)));
    });
}

Result<Json> rename_chapter(db::AppState& state, std::int64_t id, std::string title) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::rename_chapter_row(conn, id, title));
        return Json(nullptr);
    });
}

Result<Json> update_chapter_content(db::AppState& state, std::int64_t id, Bytes content) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Storing comes first: if it fails, QWL_TRY leaves the lambda and no backup is considered.
        // The backup trigger's own outcome is not examined, so once the text is stored the reply
        // is null. The trigger receives a callback that moves the job into spawn_worker, which
        // lets the copying run apart from this save.
        QWL_TRY(db::store_chapter_content(conn, id, content));
        // Still under the connection lock, as the trigger requires.
        db::start_backup_if_due(conn, state, [](std::function<void()> job) { spawn_worker(std::move(job)); });
        return Json(nullptr);
    });
}

Result<Json> update_chapter_outline(db::AppState& state, std::int64_t id, std::string status, std::string synopsis,
                                    std::optional<std::int64_t> wordCountTarget) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // An empty wordCountTarget is passed on as empty and not turned into 0, so the db call can
        // tell "no target" from a target of zero.
        QWL_TRY(db::update_chapter_outline_row(conn, id, status, synopsis, wordCountTarget));
        return Json(nullptr);
    });
}

Result<Json> update_chapter_metadata(db::AppState& state, std::int64_t id, std::string title, std::string subtitle,
                                     std::optional<std::int64_t> chapterImageId, bool excludeFromNumbering,
                                     bool useTitleAsNumber) {
    // Filled by position, so the values must follow the field order of ChapterMetadata. Swapping
    // the two strings or the two flags would still compile and store them in the wrong fields. The
    // strings are moved from here; use m, not title or subtitle, below this point.
    db::ChapterMetadata m{std::move(title), std::move(subtitle), chapterImageId, excludeFromNumbering,
                          useTitleAsNumber};
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::update_chapter_metadata_row(conn, id, m));
        return Json(nullptr);
    });
}

Result<Json> delete_chapter(db::AppState& state, std::int64_t id) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The flag true sends the chapter to the trash; restore_chapter makes the same call with
        // false.
        QWL_TRY(db::set_chapter_trashed(conn, id, true));
        return Json(nullptr);
    });
}

Result<Json> restore_chapter(db::AppState& state, std::int64_t id) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::set_chapter_trashed(conn, id, false));
        return Json(nullptr);
    });
}

Result<Json> reorder_chapters(db::AppState& state, std::vector<std::int64_t> ids) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Ids are passed in the order received, and that order is the whole request: [4, 1, 2]
        // asks for chapter 4 first.
        QWL_TRY(db::reorder_chapter_rows(conn, ids));
        return Json(nullptr);
    });
}

// ---- word counts ----------------------------------------------------------------------

Result<Json> get_chapter_word_count(db::AppState& state, std::int64_t id) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return Json(QWL_TRY(db::chapter_word_count(conn, id)));
    });
}

Result<Json> get_all_chapter_word_counts(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        auto counts = QWL_TRY(db::manuscript_word_counts(conn));
        Json out = Json::array();
        // Each entry is a two-element array and not an object, id first: chapter 3 with 1200 words
        // becomes [3, 1200]. Readers depend on the positions.
        for (const auto& [id, words] : counts) out.push_back(Json::array({id, words}));
        return out;
    });
}

// ---- versions ---------------------------------------------------------------------------

Result<Json> list_chapter_versions(db::AppState& state, std::int64_t chapterId) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        auto rows = QWL_TRY(db::list_version_rows(conn, chapterId));
        Json out = Json::array();
        // The stored content is used only to count words and is not put in the reply. The count is
        // worked out again for each version on each listing, while the lock is held, so the cost
        // grows with the number and length of versions.
        for (const auto& r : rows) {
            Json j = Json::object();
            j["id"] = r.id;
            j["label"] = r.label;
            j["is_live"] = r.is_live;
            // A version whose document cannot be read lists with 0 words.
            j["word_count"] = db::word_count_or_zero(r.id, r.content);
            j["updated_at"] = r.updated_at;
            j["has_branch"] = r.has_branch;
            out.push_back(std::move(j));
        }
        return out;
    });
}

Result<Json> create_chapter_version(db::AppState& state, std::int64_t chapterId) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The reply comes from version_created_json and not from the object built in
        // list_chapter_versions, so a field added to one does not appear in the other.
        return db::version_created_json(QWL_TRY(db::insert_chapter_version(conn, chapterId)));
    });
}

Result<Json> rename_chapter_version(db::AppState& state, std::int64_t versionId, std::string label) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::rename_version_label(conn, versionId, label));
        return Json(nullptr);
    });
}

Result<Json> promote_chapter_version(db::AppState& state, std::int64_t versionId) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Replies with the value the swap returns, so unlike renaming or deleting a version,
        // success is not null.
        return Json(QWL_TRY(db::swap_chapter_version(conn, versionId)));
    });
}

Result<Json> delete_chapter_version(db::AppState& state, std::int64_t versionId) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::remove_chapter_version(conn, versionId));
        return Json(nullptr);
    });
}

}  // namespace qwl::cmd
