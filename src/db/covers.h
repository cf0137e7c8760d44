// Book covers: a book's cover is an image of the store named by the
// book-scoped setting `cover_image_id` (falling back to the project-wide key of
// the same name). The setting is a reference only: nothing here deletes images.
#pragma once

#include <optional>
#include <string>

#include "db/images.h"
#include "util/json.h"
#include "util/sqlite.h"

namespace qwl::db {

inline constexpr const char* kCoverImageKey = "cover_image_id";

struct BookCover {
    Bytes data;
    std::string mime_type;
};

// {data, mime_type}.
Json book_cover_json(BookCover cover);

// The cover of the connection's active book, or none. Never fails: a missing,
// malformed or dangling id and every database error on the way mean none.
std::optional<BookCover> read_book_cover(sql::Database& db);

}  // namespace qwl::db
