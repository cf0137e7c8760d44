// Word counts of stored chapters. Counts are never stored: every call loads
// the documents anew, takes their plain text and applies the word rule.
// Run under the project lock like every other chapter read.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

inline constexpr const char* kChapterNotFound = "Chapter not found";

// The words of one stored document; the loader's error text
// ("Failed to decode Y.Doc state: ..." / "Failed to apply Y.Doc update: ...")
// when it cannot be read.
Result<std::uint64_t> document_word_count(std::span<const std::uint8_t> content);

// The words of the stored document of row `id`, or 0 when it cannot be read
// (the failure is logged with the row's id). For lists, where one damaged
// document must not hide the figures of the others.
std::uint64_t word_count_or_zero(std::int64_t id, std::span<const std::uint8_t> content);

// The words of any chapter row (trashed and versions too); "Chapter not
// found" when no row has the id, the loader's error when its document is
// unreadable.
Result<std::uint64_t> chapter_word_count(sql::Database& db, std::int64_t id);

// (chapter id, words) for every chapter of the manuscript, in its order. A
// chapter whose document cannot be read counts 0 and the failure is logged,
// so one damaged chapter does not hide the figures of all the others.
Result<std::vector<std::pair<std::int64_t, std::uint64_t>>> manuscript_word_counts(sql::Database& db);

}  // namespace qwl::db
