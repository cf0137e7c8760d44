// Matter pages and page exclusions. See format_pages.h.
#include "db/format_pages.h"

#include <fmt/format.h>

#include "db/ordering.h"
#include "db/settings.h"

namespace qwl::db {
namespace {

// The order here is a contract with map_format_page_row, which reads by position, not by name.
constexpr const char* kPageColumns =
    "id, page_role, title, content, position, sort_order, include_in, vertical_align, ebook_metadata_tag, "
    "created_at";

// The type list, the binding names and the FormatPage initialiser all follow kPageColumns. Most
// columns are text, so two swapped ones would still compile and put values in the wrong fields;
// change all four places together.
Result<FormatPage> map_format_page_row(const sql::Statement& st) {
    auto [id, role, title, content, position, order, include_in, align, tag, created] =
        QWL_TRY((sql::read_row<std::int64_t, std::string, std::string, std::string, std::string, std::int64_t,
                               std::string, std::string, std::string, std::string>(st)));
    return FormatPage{id,    std::move(role),       std::move(title), std::move(content), std::move(position),
                      order, std::move(include_in), std::move(align), std::move(tag),     std::move(created)};
}

}  // namespace

Json format_page_json(const FormatPage& p) {
    Json j = Json::object();
    j["id"] = p.id;
    j["page_role"] = p.page_role;
    j["title"] = p.title;
    j["content"] = p.content;
    j["position"] = p.position;
    j["sort_order"] = p.sort_order;
    j["include_in"] = p.include_in;
    j["vertical_align"] = p.vertical_align;
    j["ebook_metadata_tag"] = p.ebook_metadata_tag;
    j["created_at"] = p.created_at;
    return j;
}

Json page_exclusion_json(const PageExclusion& e) {
    Json j = Json::object();
    j["page_id"] = e.page_id;
    j["profile_id"] = e.profile_id;
    return j;
}

Result<std::int64_t> insert_format_page(sql::Database& db, std::string_view page_role, std::string_view title,
                                        std::string_view position) {
    // Resolved once and used by both statements, so the number is computed for the same book that
    // receives the row.
    std::int64_t book = QWL_TRY(resolve_active_book_id(db));
    // MAX over no rows is NULL, which COALESCE turns into -1, so the first page gets 0. Gaps are
    // not filled: with 0, 1 and 4 present the new page gets 5.
    std::int64_t last = QWL_TRY(db.query_value<std::int64_t>(
        "SELECT COALESCE(MAX(sort_order), -1) FROM format_pages WHERE position = ?1 AND book_id = ?2", position,
        book));
    QWL_TRY(db.execute("INSERT INTO format_pages (page_role, title, position, sort_order, book_id) "
                       "VALUES (?1, ?2, ?3, ?4, ?5)",
                       page_role, title, position, last + 1, book));
    // SQLite keeps this id per connection, so it has to be read before another insert runs.
    return db.last_insert_rowid();
}

Result<std::vector<FormatPage>> list_format_pages(sql::Database& db) {
    std::int64_t book = QWL_TRY(resolve_active_book_id(db));
    // Only the constant column list is formatted into the SQL text; the book id is bound as ?1.
    return db.query_map<FormatPage>(
        fmt::format("SELECT {} FROM format_pages WHERE book_id = ?1 ORDER BY position ASC, sort_order ASC",
                    kPageColumns),
        map_format_page_row, book);
}

// Since sort_order stays, a page moved to another position keeps its old number and can tie with a
// page already there.
Status update_format_page_row(sql::Database& db, std::int64_t id, const PageColumns& c) {
    QWL_TRY(db.execute("UPDATE format_pages SET page_role=?1, title=?2, content=?3, position=?4, include_in=?5, "
                       "vertical_align=?6, ebook_metadata_tag=?7 WHERE id=?8",
                       c.page_role, c.title, c.content, c.position, c.include_in, c.vertical_align,
                       c.ebook_metadata_tag, id));
    return {};
}

Status delete_format_page_row(sql::Database& db, std::int64_t id) {
    QWL_TRY(db.execute("DELETE FROM format_pages WHERE id = ?1", id));
    return {};
}

Status reorder_format_page_rows(sql::Database& db, const std::vector<std::int64_t>& ids) {
    // ?1 takes the index and ?2 the id: the list 7, 3 gives page 7 the order 0 and page 3 the
    // order 1.
    return write_positions(db, "UPDATE format_pages SET sort_order = ?1 WHERE id = ?2", ids);
}

Status insert_page_exclusion(sql::Database& db, std::int64_t page_id, std::int64_t profile_id) {
    // OR IGNORE skips a row that breaks a uniqueness rule, but SQLite does not apply it to foreign
    // keys, so unknown ids still fail.
    QWL_TRY(db.execute("INSERT OR IGNORE INTO format_page_exclusions (page_id, profile_id) VALUES (?1, ?2)", page_id,
                       profile_id));
    return {};
}

// Removing a pair that is not stored deletes no row and still succeeds.
Status delete_page_exclusion(sql::Database& db, std::int64_t page_id, std::int64_t profile_id) {
    QWL_TRY(db.execute("DELETE FROM format_page_exclusions WHERE page_id = ?1 AND profile_id = ?2", page_id,
                       profile_id));
    return {};
}

Result<std::vector<PageExclusion>> list_page_exclusion_pairs(sql::Database& db) {
    std::int64_t book = QWL_TRY(resolve_active_book_id(db));
    // The book is taken from the page, which is why the exclusions are joined to format_pages
    // before filtering.
    return db.query_map<PageExclusion>(
        "SELECT e.page_id, e.profile_id FROM format_page_exclusions e "
        "JOIN format_pages p ON p.id = e.page_id WHERE p.book_id = ?1",
        [](const sql::Statement& st) -> Result<PageExclusion> {
            auto [page, profile] = QWL_TRY((sql::read_row<std::int64_t, std::int64_t>(st)));
            return PageExclusion{page, profile};
        },
        book);
}

// Filters by the profile alone, so the active book is not resolved here, unlike in
// list_page_exclusion_pairs.
Result<std::vector<std::int64_t>> list_profile_exclusions(sql::Database& db, std::int64_t profile_id) {
    return db.query_map<std::int64_t>("SELECT page_id FROM format_page_exclusions WHERE profile_id = ?1",
                                      [](const sql::Statement& st) { return st.get_int64(0); }, profile_id);
}

}  // namespace qwl::db
