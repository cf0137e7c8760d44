// Chapter rows: the loaders and the single-row writes. See chapters.h.
#include "db/chapters.h"

#include <fmt/format.h>

#include "db/ordering.h"
#include "db/settings.h"
#include "manuscript/content_doc.h"
#include "db/text.h"

namespace qwl::db {
namespace {

// The columns behind the record, one expression per field. The two derived
// fields are computed by the same statement so a list costs one query.
constexpr const char* kHead = "SELECT id, title, ";
// Kept apart so the metadata list can leave out the document bytes, which it does not need.
constexpr const char* kContent = "content, ";
// The order here must match the reads in read_chapter, which go by position. NULLs in older or
// sparse rows become defaults, so those fields can be read as plain values; the image id and word
// target stay nullable. The last subquery counts only other rows: a live chapter with two
// untrashed versions gives 2, not 3.
constexpr const char* kTail =
    "sort_order, COALESCE(deleted, 0), COALESCE(subtitle, ''), chapter_image_id, "
    "COALESCE(status, 'Outline'), COALESCE(synopsis, ''), word_count_target, "
    "COALESCE(exclude_from_numbering, 0), COALESCE(use_title_as_number, 0), created_at, updated_at, "
    "EXISTS(SELECT 1 FROM project_settings ps WHERE ps.key = 'branch:' || chapters.id AND ps.value <> ''), "
    "(SELECT COUNT(*) FROM chapters v WHERE v.version_of = chapters.id AND COALESCE(v.deleted, 0) = 0) "
    "FROM chapters ";

std::string full_columns() { return std::string(kHead) + kContent + kTail; }
std::string meta_columns() { return std::string(kHead) + kTail; }

// A text column that must hold UTF-8 text.
Result<std::string> read_valid_text(const sql::Statement& st, int i) {
    std::string s = QWL_TRY(st.get_text(i));
    // The error carries the column's index and name, so a damaged row can be traced to its field.
    // The document itself is read as a blob and does not pass through this check.
    if (!valid_utf8(s)) return err(fmt::format("Invalid UTF-8 text at index: {}, name: {}", i, st.column_name(i)));
    return s;
}

// Reads one row of the full (with_content) or metadata column list.
Result<Chapter> read_chapter(const sql::Statement& st, bool with_content) {
    Chapter c;
    // The index advances with each read because the optional content column shifts everything
    // after it: sort_order is column 3 with content and column 2 without. A field added to the SQL
    // must be read at the same place here.
    int i = 0;
    c.id = QWL_TRY(st.get_int64(i++));
    c.title = QWL_TRY(read_valid_text(st, i++));
    // Without content the field keeps its empty default, which looks the same as a chapter whose
    // document is empty.
    if (with_content) c.content = QWL_TRY(st.get_blob(i++));
    c.sort_order = QWL_TRY(st.get_int64(i++));
    c.deleted = QWL_TRY(st.get_bool(i++));
    c.subtitle = QWL_TRY(read_valid_text(st, i++));
    c.chapter_image_id = QWL_TRY(st.get<std::optional<std::int64_t>>(i++));
    c.status = QWL_TRY(read_valid_text(st, i++));
    c.synopsis = QWL_TRY(read_valid_text(st, i++));
    c.word_count_target = QWL_TRY(st.get<std::optional<std::int64_t>>(i++));
    c.exclude_from_numbering = QWL_TRY(st.get_bool(i++));
    c.use_title_as_number = QWL_TRY(st.get_bool(i++));
    c.created_at = QWL_TRY(read_valid_text(st, i++));
    c.updated_at = QWL_TRY(read_valid_text(st, i++));
    c.has_branch = QWL_TRY(st.get_bool(i++));
    c.version_count = QWL_TRY(st.get_int64(i++));
    return c;
}

// The caller's condition must use ?1 for the book, as that is the one value bound. The active book
// is resolved on each call, so a switch shows in the next list.
Result<std::vector<Chapter>> list_book_chapters(sql::Database& db, bool with_content, const char* where) {
    std::int64_t book = QWL_TRY(resolve_active_book_id(db));
    std::string sql = (with_content ? full_columns() : meta_columns()) + where;
    // The flag that chose the columns also goes to the reader, so the two cannot disagree within
    // one call.
    return db.query_map<Chapter>(
        sql, [with_content](const sql::Statement& st) { return read_chapter(st, with_content); }, book);
}

// An absent value is written as null, so the key is present either way and a target of 0 stays
// distinct from no target.
Json optional_int(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

Json chapter_json(const Chapter& c) {
    Json j = Json::object();
    j["id"] = c.id;
    j["title"] = c.title;
    j["content"] = json_bytes(c.content);
    j["sort_order"] = c.sort_order;
    j["deleted"] = c.deleted;
    j["subtitle"] = c.subtitle;
    j["chapter_image_id"] = optional_int(c.chapter_image_id);
    j["status"] = c.status;
    j["synopsis"] = c.synopsis;
    j["word_count_target"] = optional_int(c.word_count_target);
    j["exclude_from_numbering"] = c.exclude_from_numbering;
    j["use_title_as_number"] = c.use_title_as_number;
    j["created_at"] = c.created_at;
    j["updated_at"] = c.updated_at;
    j["has_branch"] = c.has_branch;
    j["version_count"] = c.version_count;
    return j;
}

Result<std::vector<Chapter>> list_chapters(sql::Database& db) {
    return list_book_chapters(db, true,
                              "WHERE COALESCE(deleted, 0) = 0 AND version_of IS NULL AND book_id = ?1 "
                              "ORDER BY sort_order ASC");
}

Result<std::vector<Chapter>> list_chapter_meta(sql::Database& db) {
    // Same rows and order as list_chapters, but the content of each record is left empty.
    return list_book_chapters(db, false,
                              "WHERE COALESCE(deleted, 0) = 0 AND version_of IS NULL AND book_id = ?1 "
                              "ORDER BY sort_order ASC");
}

Result<std::vector<Chapter>> list_trashed_chapters(sql::Database& db) {
    // Trashing a chapter stamps updated_at, so the one trashed last comes first unless another was
    // changed later.
    return list_book_chapters(db, true,
                              "WHERE COALESCE(deleted, 0) = 1 AND version_of IS NULL AND book_id = ?1 "
                              "ORDER BY updated_at DESC");
}

Result<std::optional<Chapter>> get_chapter_row(sql::Database& db, std::int64_t id) {
    // There is no filter on book, trash or version_of, so this also finds trashed chapters,
    // versions and chapters of books that are not active.
    auto rows = QWL_TRY(db.query_map<Chapter>(
        full_columns() + "WHERE id = ?1", [](const sql::Statement& st) { return read_chapter(st, true); }, id));
    // A missing row is a successful, empty result; an error means that the query or the reading of
    // the row failed.
    if (rows.empty()) return std::optional<Chapter>{};
    return std::optional<Chapter>(std::move(rows.front()));
}

Result<std::int64_t> create_chapter_row(sql::Database& db, std::string_view title) {
    std::int64_t book = QWL_TRY(resolve_active_book_id(db));
    // Trashed chapters count towards the maximum, so a restored one does not share its place with
    // a newer chapter: with 1, 2 and a trashed 3, the new row gets 4. Versions are skipped because
    // they only repeat the position of their live row. An empty book starts at 1.
    std::int64_t last = QWL_TRY(db.query_value<std::int64_t>(
        "SELECT COALESCE(MAX(sort_order), 0) FROM chapters WHERE book_id = ?1 AND version_of IS NULL", book));
    QWL_TRY(db.execute("INSERT INTO chapters (title, content, sort_order, book_id) VALUES (?1, ?2, ?3, ?4)", title,
                       sql::Blob{}, last + 1, book));
    return db.last_insert_rowid();
}

Status rename_chapter_row(sql::Database& db, std::int64_t id, std::string_view title) {
    // As with the other single-row updates here, an id that names no row succeeds and changes
    // nothing.
    QWL_TRY(db.execute("UPDATE chapters SET title = ?1, updated_at = CURRENT_TIMESTAMP WHERE id = ?2", title, id));
    return {};
}

Status store_chapter_content(sql::Database& db, std::int64_t id, const Bytes& content) {
    // Bytes our own reader cannot load would be stored for good and break
    // every later count, export and version list of the chapter: refused.
    QWL_TRY(manuscript::check_chapter_doc(content));
    QWL_TRY(db.execute("UPDATE chapters SET content = ?1, updated_at = CURRENT_TIMESTAMP WHERE id = ?2", content, id));
    return {};
}

Status update_chapter_outline_row(sql::Database& db, std::int64_t id, std::string_view status,
                                  std::string_view synopsis, std::optional<std::int64_t> word_count_target) {
    // All three outline fields are overwritten together, and an empty optional stores NULL, which
    // clears the word target.
    QWL_TRY(db.execute("UPDATE chapters SET status = ?1, synopsis = ?2, word_count_target = ?3, "
                       "updated_at = CURRENT_TIMESTAMP WHERE id = ?4",
                       status, synopsis, word_count_target, id));
    return {};
}

Status update_chapter_metadata_row(sql::Database& db, std::int64_t id, const ChapterMetadata& m) {
    // Every field of the record is written, so the caller must fill in the current values of those
    // it does not mean to change.
    QWL_TRY(db.execute("UPDATE chapters SET title = ?1, subtitle = ?2, chapter_image_id = ?3, "
                       "exclude_from_numbering = ?4, use_title_as_number = ?5, updated_at = CURRENT_TIMESTAMP "
                       "WHERE id = ?6",
                       m.title, m.subtitle, m.chapter_image_id, m.exclude_from_numbering, m.use_title_as_number, id));
    return {};
}

Status set_chapter_trashed(sql::Database& db, std::int64_t id, bool trashed) {
    // Only the flag and the time change. The text, position and attached rows stay, so passing
    // false brings the chapter back as it was. The flag is bound as 1 or 0, the values the list
    // queries compare with.
    QWL_TRY(db.execute("UPDATE chapters SET deleted = ?1, updated_at = CURRENT_TIMESTAMP WHERE id = ?2",
                       std::int64_t{trashed ? 1 : 0}, id));
    return {};
}

Status reorder_chapter_rows(sql::Database& db, const std::vector<std::int64_t>& ids) {
    // Leaves updated_at alone, since moving a chapter does not change its text. Positions count
    // from 0, so ids 7, 3, 9 get 0, 1 and 2.
    return write_positions(db, "UPDATE chapters SET sort_order = ?1 WHERE id = ?2", ids);
}

}  // namespace qwl::db
