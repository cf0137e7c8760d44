// Inline comment rows. See comments.h.
#include "db/comments.h"

namespace qwl::db {

Json comment_json(const ChapterComment& c) {
    Json j = Json::object();
    j["id"] = c.id;
    j["chapter_id"] = c.chapter_id;
    j["note_text"] = c.note_text;
    j["created_at"] = c.created_at;
    j["updated_at"] = c.updated_at;
    return j;
}

Result<std::vector<ChapterComment>> list_comments(sql::Database& db, std::int64_t chapter_id) {
    return db.query_map<ChapterComment>(
        "SELECT id, chapter_id, note_text, created_at, updated_at FROM comments WHERE chapter_id = ?1 "
        "ORDER BY created_at ASC",
        [](const sql::Statement& st) -> Result<ChapterComment> {
            // Values are taken by column position, so this order must follow the SELECT. `id` and
            // `chapter_id` are both integers, and swapping them would still compile.
            auto [id, chapter, text, created, updated] =
                QWL_TRY((sql::read_row<std::int64_t, std::int64_t, std::string, std::string, std::string>(st)));
            return ChapterComment{id, chapter, std::move(text), std::move(created), std::move(updated)};
        },
        chapter_id);
}

// Only the chapter and the text are supplied; the id and both timestamps come from the table
// itself. The id is read back right after the insert, before another insert on this connection can
// replace it.
Result<std::int64_t> insert_comment(sql::Database& db, std::int64_t chapter_id, std::string_view text) {
    QWL_TRY(db.execute("INSERT INTO comments (chapter_id, note_text) VALUES (?1, ?2)", chapter_id, text));
    return db.last_insert_rowid();
}

// `created_at` stays untouched, so an edited comment keeps its place in `list_comments`, which
// sorts by it.
Status update_comment_text(sql::Database& db, std::int64_t id, std::string_view text) {
    QWL_TRY(db.execute("UPDATE comments SET note_text = ?1, updated_at = CURRENT_TIMESTAMP WHERE id = ?2", text, id));
    return {};
}

Status remove_comment(sql::Database& db, std::int64_t id) {
    QWL_TRY(db.execute("DELETE FROM comments WHERE id = ?1", id));
    return {};
}

}  // namespace qwl::db
