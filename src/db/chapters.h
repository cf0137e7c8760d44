// Chapters of a project: the `Chapter` record, the loaders every subsystem
// reads the manuscript through, and the single-row writes of the chapter
// commands.
//
// The manuscript of a project is what `list_chapters` returns: the active
// book's live root chapters (not in the trash, not versions of another
// chapter), in ascending `sort_order`, each with its content document. Every
// manuscript-wide feature (story bible, search, analysis, typesetting, export,
// word counts) must load chapters through it, so that they all agree on what
// the book is. Callers that need only titles and fields use
// `list_chapter_meta`, which never reads the documents.
//
//     auto chapters = QWL_TRY(db::list_chapters(conn));      // inside with_project
//     for (const db::Chapter& c : chapters) use(c.id, c.content);
//
// Every function runs on the caller's connection while the caller holds the
// project lock (db::with_project); none takes a lock or opens a transaction.
// The book-scoped loaders resolve the active book on every call. Reading is
// strict: a column holding another storage class than expected, or text that
// is not UTF-8, fails the whole call; no partial list is ever returned.
//
// Writes address one row by id with no other condition: they work on live,
// trashed and version rows of any book, and an id that names no row succeeds
// and changes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

// One chapter row as the front end and the other subsystems see it.
struct Chapter {
    std::int64_t id = 0;
    std::string title;
    Bytes content;                 // empty: an empty document, or left out by the loader
    std::int64_t sort_order = 0;
    bool deleted = false;          // in the trash
    std::string subtitle;
    std::optional<std::int64_t> chapter_image_id;
    std::string status;            // "Outline" when the column is NULL
    std::string synopsis;
    std::optional<std::int64_t> word_count_target;
    bool exclude_from_numbering = false;
    bool use_title_as_number = false;
    std::string created_at;        // "YYYY-MM-DD HH:MM:SS", UTC
    std::string updated_at;
    bool has_branch = false;       // the row's branch setting exists and is not empty
    std::int64_t version_count = 0;  // versions of this row that are not in the trash
};

// The record as a JSON object, fields in the order above; `content` as an
// array of byte values.
Json chapter_json(const Chapter& c);

// ---- loaders ------------------------------------------------------------------

// The manuscript: the active book's live root chapters with their documents,
// ascending `sort_order` (equal orders in no defined order among themselves).
Result<std::vector<Chapter>> list_chapters(sql::Database& db);

// The same chapters in the same order, without documents (`content` empty).
Result<std::vector<Chapter>> list_chapter_meta(sql::Database& db);

// The active book's root chapters in the trash (`deleted` = 1), with documents,
// most recently changed first.
Result<std::vector<Chapter>> list_trashed_chapters(sql::Database& db);

// Any chapter row by id, whatever its book, state or version; none when no
// row has the id.
Result<std::optional<Chapter>> get_chapter_row(sql::Database& db, std::int64_t id);

// Appends an empty chapter to the active book, after every root chapter of it
// (trashed ones included; the first gets 1); returns its id. The title is
// stored as given. Two statements, no transaction.
Result<std::int64_t> create_chapter_row(sql::Database& db, std::string_view title);

// ---- writes -------------------------------------------------------------------

// Each sets its columns and `updated_at` (except the reorder, which only sets
// `sort_order`).
Status rename_chapter_row(sql::Database& db, std::int64_t id, std::string_view title);
// The content is refused with the loader's error ("Failed to decode Y.Doc
// state: ..." / "Failed to apply Y.Doc update: ...") and nothing is written
// when it is not a document our reader can load.
Status store_chapter_content(sql::Database& db, std::int64_t id, const Bytes& content);
Status update_chapter_outline_row(sql::Database& db, std::int64_t id, std::string_view status,
                                  std::string_view synopsis, std::optional<std::int64_t> word_count_target);

struct ChapterMetadata {
    std::string title;
    std::string subtitle;
    std::optional<std::int64_t> chapter_image_id;
    bool exclude_from_numbering = false;
    bool use_title_as_number = false;
};
Status update_chapter_metadata_row(sql::Database& db, std::int64_t id, const ChapterMetadata& m);

// Moves a chapter to the trash (true) or out of it (false); only `deleted`
// and `updated_at` change, so a restored chapter returns to its old place.
Status set_chapter_trashed(sql::Database& db, std::int64_t id, bool trashed);

// Stores each id's position in `ids`, from 0, all or nothing (db/ordering.h):
// a failing statement leaves every position as it was.
Status reorder_chapter_rows(sql::Database& db, const std::vector<std::int64_t>& ids);

}  // namespace qwl::db
