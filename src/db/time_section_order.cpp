// Saved story order. See time_section_order.h.
#include "db/time_section_order.h"

#include "db/savepoint.h"
#include "db/settings.h"

namespace qwl::db {
namespace {

// Shared by replace and reset. The table has no book column of its own, so the book's rows are
// found through their chapters.
constexpr const char* kDeleteBookRows =
    "DELETE FROM time_section_order\n         WHERE chapter_id IN (SELECT id FROM chapters WHERE book_id = ?1)";

}  // namespace

Json time_section_order_json(const TimeSectionOrderEntry& e) {
    Json j = Json::object();
    j["id"] = e.id;
    j["chapter_id"] = e.chapter_id;
    j["section_index"] = e.section_index;
    j["label"] = e.label;
    j["story_order"] = e.story_order;
    return j;
}

Result<std::vector<TimeSectionOrderEntry>> list_time_section_order(sql::Database& db) {
    std::int64_t book = QWL_TRY(resolve_active_book_id(db));
    // Rows with equal story_order come in no set order relative to each other.
    return db.query_map<TimeSectionOrderEntry>(
        "SELECT t.id, t.chapter_id, t.section_index, t.label, t.story_order\n         FROM time_section_order t\n"
        "         JOIN chapters c ON c.id = t.chapter_id\n         WHERE c.book_id = ?1\n"
        "         ORDER BY t.story_order ASC",
        [](const sql::Statement& st) -> Result<TimeSectionOrderEntry> {
            auto [id, chapter, section, label, order] =
                QWL_TRY((sql::read_row<std::int64_t, std::int64_t, std::int64_t, std::string, std::int64_t>(st)));
            return TimeSectionOrderEntry{id, chapter, section, std::move(label), order};
        },
        book);
}

Status replace_time_section_order(sql::Database& db, const std::vector<TimeSectionOrderEntry>& entries) {
    std::int64_t book = QWL_TRY(resolve_active_book_id(db));
    // All or nothing: a save refused half-way must not leave the book with
    // its old order gone and only part of the new one.
    auto sp = QWL_TRY(Savepoint::open(db, "replace_time_section_order"));
    // The old rows must go first: an entry for a chapter and section that already has a row would
    // otherwise be refused as a second one. An empty list of entries therefore just clears the
    // book.
    QWL_TRY(db.execute(kDeleteBookRows, book));
    auto st = QWL_TRY(db.prepare(
        "INSERT INTO time_section_order (chapter_id, section_index, label, story_order)\n"
        "         VALUES (?1, ?2, ?3, ?4)"));
    for (const auto& e : entries) {
        // One prepared statement serves all entries. SQLite refuses new bindings on a statement
        // that has been stepped and not reset, so this comes before the bind; on the first pass it
        // has no effect.
        QWL_TRY(st.reset());
        QWL_TRY(st.bind_all(e.chapter_id, e.section_index, e.label, e.story_order));
        // A refused entry returns from here, so release below is not reached and the deletion is
        // not kept.
        QWL_TRY(st.step());
    }
    return sp.release();
}

Status reset_time_section_order(sql::Database& db) {
    std::int64_t book = QWL_TRY(resolve_active_book_id(db));
    // A single statement is atomic by itself, so no savepoint is needed.
    QWL_TRY(db.execute(kDeleteBookRows, book));
    return {};
}

}  // namespace qwl::db
