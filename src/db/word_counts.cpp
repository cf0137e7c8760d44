// Word counts of stored chapters. See word_counts.h.
#include "db/word_counts.h"

#include "db/chapters.h"
#include "manuscript/content_doc.h"
#include "manuscript/word_count.h"
#include "util/log.h"
#include "util/parallel.h"

namespace qwl::db {

// Works on the bytes alone, without a database, so it can run inside the parallel loop below. A
// decoding failure leaves through QWL_TRY before anything is counted.
Result<std::uint64_t> document_word_count(std::span<const std::uint8_t> content) {
    std::string text = QWL_TRY(manuscript::chapter_plain_text(content));
    return manuscript::count_words(text);
}

std::uint64_t word_count_or_zero(std::int64_t id, std::span<const std::uint8_t> content) {
    auto words = document_word_count(content);
    if (words.ok()) return words.value();
    log::warn("app_lib::db", "word count of chapter {} failed, counted as 0: {}", id, words.error());
    return 0;
}

// Two failures stay apart: a failed query returns its own error, while a query that finds no row
// gives an empty optional and kChapterNotFound.
Result<std::uint64_t> chapter_word_count(sql::Database& db, std::int64_t id) {
    auto row = QWL_TRY(get_chapter_row(db, id));
    if (!row) return err(kChapterNotFound);
    return document_word_count(row->content);
}

Result<std::vector<std::pair<std::int64_t, std::uint64_t>>> manuscript_word_counts(sql::Database& db) {
    auto chapters = QWL_TRY(list_chapters(db));
    // Decoding the documents is the work, and each stands alone.
    std::vector<std::pair<std::int64_t, std::uint64_t>> out(chapters.size());
    // `out` already has its full size, so each call writes only its own slot: no lock is needed
    // and the order of `chapters` holds whichever call ends first. Appending here would race.
    parallel_for(chapters.size(), [&](std::size_t i) {
        out[i] = {chapters[i].id, word_count_or_zero(chapters[i].id, chapters[i].content)};
    });
    return out;
}

}  // namespace qwl::db
