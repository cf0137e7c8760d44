// Matter pages of a book (`format_pages`: the pages before and after the
// chapters) and the pages each format profile leaves out
// (`format_page_exclusions`: one row per excluded page and profile; both
// foreign keys cascade, so a deleted page or profile takes its rows along).
//
// None of these functions take a lock: the caller holds the project lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

struct FormatPage {
    std::int64_t id = 0;
    std::string page_role;
    std::string title;
    std::string content;
    std::string position;
    std::int64_t sort_order = 0;
    std::string include_in;
    std::string vertical_align;
    std::string ebook_metadata_tag;
    std::string created_at;
};

struct PageExclusion {
    std::int64_t page_id = 0;
    std::int64_t profile_id = 0;
};

// {id, page_role, title, content, position, sort_order, include_in,
//  vertical_align, ebook_metadata_tag, created_at}.
Json format_page_json(const FormatPage& p);
// {page_id, profile_id}.
Json page_exclusion_json(const PageExclusion& e);

// Adds a page to the active book after the last page of its position
// (sort_order = highest of that book and position + 1; the first gets 0).
// Every other column takes its default. Returns the new id.
Result<std::int64_t> insert_format_page(sql::Database& db, std::string_view page_role, std::string_view title,
                                        std::string_view position);

// The active book's pages ordered by the text of `position`, then sort_order:
// "back" pages come before "front" pages. Every column is read as non-null; a
// row that is not (a NULL created_at) fails the whole list.
Result<std::vector<FormatPage>> list_format_pages(sql::Database& db);

struct PageColumns {
    std::string page_role, title, content, position, include_in, vertical_align, ebook_metadata_tag;
};

// Rewrites the seven editable columns; sort_order and book stay. An id that
// names no page changes nothing.
Status update_format_page_row(sql::Database& db, std::int64_t id, const PageColumns& c);

// Deletes the page; its exclusions go with it.
Status delete_format_page_row(sql::Database& db, std::int64_t id);

// Gives each id its index in `ids` as sort_order, with no book, position or
// existence check. All or nothing: a failing update leaves every sort_order
// as it was. An empty list writes nothing.
Status reorder_format_page_rows(sql::Database& db, const std::vector<std::int64_t>& ids);

// Records that the profile leaves the page out; the same pair twice is stored
// once. Ids that name no page or profile fail with the foreign-key error.
Status insert_page_exclusion(sql::Database& db, std::int64_t page_id, std::int64_t profile_id);
Status delete_page_exclusion(sql::Database& db, std::int64_t page_id, std::int64_t profile_id);

// The exclusion pairs whose page belongs to the active book, whatever the
// profile's book; in no particular order.
Result<std::vector<PageExclusion>> list_page_exclusion_pairs(sql::Database& db);

// The ids of the pages that profile leaves out, whatever their book.
Result<std::vector<std::int64_t>> list_profile_exclusions(sql::Database& db, std::int64_t profile_id);

}  // namespace qwl::db
