// Inline comments of chapters: rows of `comments` (chapter, text, two
// timestamps). Where a comment sits in the text lives only in the chapter's
// document (a marker element naming the comment id); nothing here reads or
// writes documents.
//
// `chapter_id` has no foreign key: any integer is accepted, and comment rows
// are removed explicitly where chapter rows are removed for good (versions,
// books). Writes to an id that names no comment succeed and change nothing.
// All functions run on the caller's connection under the project lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

struct ChapterComment {
    std::int64_t id = 0;
    std::int64_t chapter_id = 0;
    std::string note_text;
    std::string created_at;
    std::string updated_at;
};

// {id, chapter_id, note_text, created_at, updated_at}.
Json comment_json(const ChapterComment& c);

// A chapter's comments, oldest first (same-second comments in no defined order).
Result<std::vector<ChapterComment>> list_comments(sql::Database& db, std::int64_t chapter_id);

// Returns the new comment's id.
Result<std::int64_t> insert_comment(sql::Database& db, std::int64_t chapter_id, std::string_view text);

// Sets the text and `updated_at`.
Status update_comment_text(sql::Database& db, std::int64_t id, std::string_view text);

Status remove_comment(sql::Database& db, std::int64_t id);

}  // namespace qwl::db
