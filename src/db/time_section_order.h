// The saved story order of a book: the place in story time of each (chapter,
// section) pair, as the writer arranged the sections on the time-flow page.
// Rows belong to a book through their chapter (any chapter of the book, also
// trashed ones and versions). Sections themselves are never stored: they are
// read afresh from the documents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/json.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

struct TimeSectionOrderEntry {
    std::int64_t id = 0;
    std::int64_t chapter_id = 0;
    std::int64_t section_index = 0;
    std::string label;
    std::int64_t story_order = 0;
};

// {id, chapter_id, section_index, label, story_order}.
Json time_section_order_json(const TimeSectionOrderEntry& e);

// The active book's rows by story order.
Result<std::vector<TimeSectionOrderEntry>> list_time_section_order(sql::Database& db);

// Replaces the active book's rows by `entries` (their `id` ignored), as one
// write: a refused entry (such as a second one for a chapter and section)
// leaves the previous rows as they were.
Status replace_time_section_order(sql::Database& db, const std::vector<TimeSectionOrderEntry>& entries);

// Removes the active book's rows.
Status reset_time_section_order(sql::Database& db);

}  // namespace qwl::db
