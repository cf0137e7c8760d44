/*
 * Seeds a book's starting rows from two constant tables, after a count shows that it has no format
 * profile yet. That count alone marks a book as seeded, so both insert loops run under one
 * savepoint, released as the last step; an error in between returns early, before the release.
 */
#include "db/format_defaults.h"

#include "db/savepoint.h"

namespace qwl::db {

Status seed_book_format_defaults(sql::Database& db, std::int64_t book_id) {
    std::int64_t existing =
        QWL_TRY(db.query_value<std::int64_t>("SELECT COUNT(*) FROM format_profiles WHERE book_id = ?1", book_id));
    if (existing > 0) return {};

    // All six rows or none: a half-seeded book would count as seeded and
    // never receive the rest.
    auto sp = QWL_TRY(Savepoint::open(db, "seed_book_format_defaults"));

    struct Profile {
        const char* name;
        const char* target;
        double width, height;
    };
    static constexpr Profile kProfiles[] = {
        {"6×9 Paperback", "print", 6.0, 9.0},
        {"5.5×8.5 Paperback", "print", 5.5, 8.5},
        {"Ebook", "ebook", 6.0, 9.0},
    };
    // Table order becomes sort_order: 6×9 gets 0, 5.5×8.5 gets 1, the ebook 2.
    std::int64_t order = 0;
    for (const auto& p : kProfiles) {
        QWL_TRY(db.execute("INSERT INTO format_profiles (name, target_type, trim_width_in, trim_height_in, "
                           "sort_order, book_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                           p.name, p.target, p.width, p.height, order++, book_id));
    }

    struct Page {
        const char* role;
        const char* title;
    };
    static constexpr Page kPages[] = {
        {"title", "Title Page"},
        {"copyright", "Copyright"},
        {"toc", "Table of Contents"},
    };
    // Pages count from 0 again; without this reset the title page would start at 3.
    order = 0;
    for (const auto& p : kPages) {
        QWL_TRY(db.execute("INSERT INTO format_pages (page_role, title, position, sort_order, book_id) "
                           "VALUES (?1, ?2, ?3, ?4, ?5)",
                           p.role, p.title, "front", order++, book_id));
    }
    return sp.release();
}

}  // namespace qwl::db
