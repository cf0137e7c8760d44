// The books of a project and the active book. Chapters, format profiles and
// format pages belong to one book each (their `book_id`); entities, boards and
// statistics are shared by the whole series.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

inline constexpr const char* kBookTitleEmpty = "Book title cannot be empty";
inline constexpr const char* kLastBook = "Cannot delete the last book in a project";

// A book as the book commands return it.
struct Book {
    std::int64_t id = 0;
    std::string title;
    std::int64_t sort_order = 0;
    std::int64_t chapter_count = 0;  // live root chapters: not trashed, not versions
    std::string created_at;
};

// {id, title, sort_order, chapter_count, created_at}, in that order.
Json book_json(const Book& b);

// The title a book may be given: trimmed of Unicode white space; empty after
// trimming is refused with "Book title cannot be empty".
Result<std::string> checked_book_title(std::string_view title);

// The first book by sort_order, then id; "Query returned no rows" when none.
Result<std::int64_t> first_book_id(sql::Database& db);

// Every book, by sort_order then id.
Result<std::vector<Book>> list_books_rows(sql::Database& db);
// The active book's row (resolved on this call).
Result<Book> get_book_row(sql::Database& db);

// Adds a book after the others with its typesetting defaults and a first empty
// chapter "Chapter 1"; returns its id. Takes a title already checked. No
// transaction: a failure leaves the steps before it. The active book stays.
Result<std::int64_t> insert_book(sql::Database& db, std::string_view title);

// Writes to an id that names no book succeed and change nothing.
Status rename_book_row(sql::Database& db, std::int64_t id, std::string_view title);
// Stores each id's position in `ids` (from 0), all or nothing (db/ordering.h).
Status reorder_book_rows(sql::Database& db, const std::vector<std::int64_t>& ids);

// Makes `id` the active book; "Query returned no rows" when it names no book.
Status store_active_book(sql::Database& db, std::int64_t id);

// Deletes a book with its chapters (and their comments, state markers, time
// sections, entity notes, planning notes), format profiles and pages, and
// book-scoped settings, in one transaction. Refuses to delete the last book.
// When the book was the active one, the first remaining book becomes active.
Status remove_book(sql::Database& db, std::int64_t id);

}  // namespace qwl::db
