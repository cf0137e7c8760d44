// The frame every manuscript analysis runs in: the active book's live
// chapters in reading order (`db::list_chapters`), each decoded afresh and
// read as plain text. The caller holds the project lock for the whole run
// (`db::with_project`). One chapter that does not decode fails the whole
// analysis with the decoder's message: no analysis answers for part of a book.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "db/chapters.h"
#include "util/result.h"
#include "util/sqlite.h"
#include "util/unicode.h"

namespace qwl::analysis {

// What an analysis sees of one chapter.
struct ChapterView {
    const db::Chapter& chapter;
    const std::string& text;       // the chapter plain text
    std::uint64_t top_level_nodes;  // children of the "prosemirror" fragment; 0 without it
};

// Calls `fn` for every live chapter of the active book, in order; stops at the
// first listing, decoding or `fn` failure and answers it.
Status for_each_chapter(sql::Database& db, const std::function<Status(const ChapterView&)>& fn);

// As for_each_chapter, but the chapters are decoded and handed to `fn` on
// several threads at once: `fn(i, view)` gets the chapter's index in book
// order and must only touch what belongs to that index; `start(n)` is called
// first with the number of chapters. Answers the failure of the earliest
// chapter that failed. For analyses that visit every word.
Status for_each_chapter_in_parallel(sql::Database& db, const std::function<void(std::size_t)>& start,
                                    const std::function<Status(std::size_t, const ChapterView&)>& fn);

// One live chapter of the active book by id, decoded: "Chapter not found" for
// a deleted chapter, a version or another book's chapter.
Status with_chapter(sql::Database& db, std::int64_t chapter_id, const std::function<Status(const ChapterView&)>& fn);

inline constexpr std::string_view kChapterNotFound = "Chapter not found";

// `value` rounded to `decimals` places: value × 10^d rounded half away from
// zero, divided by 10^d.
double round_to(double value, int decimals);

// The first `max_chars` characters of `s` (Unicode scalar values), whole
// characters only; `s` itself when it is no longer.
std::string first_chars(std::string_view s, std::size_t max_chars);

// The text around the range [start, end) of `text`, cut at white space:
// from just after the first white space among the `reach` characters before
// `start` (from 0 when start <= reach) to the last white space among the
// `reach` characters from `end` on (to the end when end + reach reaches it).
// The weak words, repeat clusters and adverbs show their finds this way.
std::string context_window(const unicode::CharText& text, std::size_t start, std::size_t end, std::size_t reach);

}  // namespace qwl::analysis
