// Commands over the typesetting store: format profiles, their defaults and
// pasted settings, matter pages and the pages a profile leaves out. Each
// decodes, calls the db module inside the project frame and encodes.
#include "commands_gen.h"
#include "db/format_defaults.h"
#include "db/format_pages.h"
#include "db/format_profiles.h"
#include "db/project.h"
#include "db/settings.h"
#include "format/markup/profile_limits.h"

namespace qwl::cmd {
namespace {

// Answered by paste_format_profile_settings for any JSON that is not an object, for example an
// array, a string or null.
constexpr const char* kSettingsNotObject = "settings must be a JSON object";

}  // namespace

// ---- profiles ------------------------------------------------------------------------

Result<Json> get_format_profiles(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return json_list(QWL_TRY(db::list_format_profiles(conn)), db::format_profile_json);
    });
}

Result<Json> get_format_profile(db::AppState& state, std::int64_t id) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        auto profile = QWL_TRY(db::load_format_profile(conn, id));
        // An id without a row is not an error: the caller gets null, and an error only when the
        // load itself fails. The check must also come before the dereference below.
        if (!profile) return Json(nullptr);
        return db::format_profile_json(*profile);
    });
}

Result<Json> add_format_profile(db::AppState& state, std::string name, std::string targetType, double trimWidthIn,
                                double trimHeightIn) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The caller gives only a trim size, but check_profile_values judges a whole profile, so
        // the rest is filled from the defaults for new profiles. For a trim of 6 by 9, proposed
        // holds 6 and 9 beside the default values. It exists for the check alone and is not what
        // gets inserted.
        db::FormatProfile proposed = format::new_profile_defaults();
        proposed.trim_width_in = trimWidthIn;
        proposed.trim_height_in = trimHeightIn;
        // nullptr stands for "no stored row to compare with", since the profile does not exist
        // yet. The check has to come before the insert, so that refused values never become a row.
        QWL_TRY(format::check_profile_values(nullptr, proposed));
        // The insert gets the same trim width and height that were just judged. name and
        // targetType go in without having been part of the check.
        return Json(QWL_TRY(db::insert_format_profile(conn, name, targetType, trimWidthIn, trimHeightIn)));
    });
}

Result<Json> update_format_profile(db::AppState& state, std::int64_t id, std::string name, std::string targetType,
                                   double trimWidthIn, double trimHeightIn, double marginTopIn, double marginBottomIn,
                                   double marginOutsideIn, double marginInsideIn, std::string fontBody,
                                   double fontSizePt, double lineSpacing) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The order must follow the members of ProfileColumns: trim width and height, then margins
        // top, bottom, outside, inside. They are all doubles, so a swapped pair would compile and
        // be stored in the wrong column. name, targetType and fontBody are moved from here on and
        // may only be read through c.
        db::ProfileColumns c{std::move(name), std::move(targetType), trimWidthIn,   trimHeightIn,
                             marginTopIn,     marginBottomIn,        marginOutsideIn, marginInsideIn,
                             std::move(fontBody), fontSizePt,        lineSpacing};
        // The values that reach the typesetting are judged against the stored
        // row; an id without a row changes nothing and is not judged.
        if (auto stored = QWL_TRY(db::load_format_profile(conn, id))) {
            // Starts as a copy of the stored row, so whatever this command does not carry keeps
            // its stored value during the check. The copy is needed because stored itself must
            // stay unchanged as the "before" side.
            db::FormatProfile proposed = *stored;
            proposed.trim_width_in = c.trim_width_in;
            proposed.trim_height_in = c.trim_height_in;
            proposed.margin_top_in = c.margin_top_in;
            proposed.margin_bottom_in = c.margin_bottom_in;
            proposed.margin_outside_in = c.margin_outside_in;
            proposed.margin_inside_in = c.margin_inside_in;
            proposed.font_size_pt = c.font_size_pt;
            proposed.line_spacing = c.line_spacing;
            // The check sees old and new values side by side. The new name, target type and body
            // font are not copied into proposed, so for those three it sees the stored ones.
            QWL_TRY(format::check_profile_values(&*stored, proposed));
        }
        // Reached when the check has passed or when there was no row to check; a refused value has
        // already left through QWL_TRY, with nothing written.
        QWL_TRY(db::update_format_profile_row(conn, id, c));
        return Json(nullptr);
    });
}

Result<Json> update_profile_category(db::AppState& state, std::int64_t profileId, std::string category,
                                     std::string json) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Only a known category can be placed into a profile for judging, so set_profile_document
        // is kept from seeing other names. An unknown one skips the check and goes straight to
        // set_profile_category_json, whose result decides the reply.
        if (db::is_profile_category(category)) {
            // With no stored profile there is nothing to build the proposed one from, so the check
            // is skipped here too and the write below gets the id as it is.
            if (auto stored = QWL_TRY(db::load_format_profile(conn, profileId))) {
                db::FormatProfile proposed = *stored;
                // Replaces just the one document in the copy; the others stay as stored, so the
                // new JSON is judged together with the settings it will live beside.
                format::set_profile_document(proposed, category, json);
                QWL_TRY(format::check_profile_values(&*stored, proposed));
            }
        }
        // Writes the category and json strings as received. They must not be moved from in the
        // block above, because both are still needed here.
        QWL_TRY(db::set_profile_category_json(conn, profileId, category, json));
        return Json(nullptr);
    });
}

Result<Json> duplicate_format_profile(db::AppState& state, std::int64_t sourceId, std::string newName) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // No check_profile_values here: the caller supplies only a name, and the settings come
        // from a profile that is already stored. The reply is the value the copy answers.
        return Json(QWL_TRY(db::copy_format_profile(conn, sourceId, newName)));
    });
}

Result<Json> delete_format_profile(db::AppState& state, std::int64_t id) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::delete_format_profile_row(conn, id));
        return Json(nullptr);
    });
}

Result<Json> paste_format_profile_settings(db::AppState& state, std::int64_t targetId, JsonIn settings) {
    // Refused before the project is looked at, so it holds with nothing open.
    if (!settings.is_object()) return err(kSettingsNotObject);
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The other commands build the proposed profile themselves. Here the merging happens
        // inside paste_profile_settings, so the check is handed in as a callback that takes the
        // profile before and after the paste. That keeps the value limits in the format module and
        // out of the db module.
        QWL_TRY(db::paste_profile_settings(conn, targetId, settings,
                                           [](const db::FormatProfile& before, const db::FormatProfile& after) {
                                               // check_profile_values takes the earlier profile as
                                               // a pointer, because add_format_profile has none and
                                               // passes nullptr; here there is one, so its address
                                               // is given.
                                               return format::check_profile_values(&before, after);
                                           }));
        return Json(nullptr);
    });
}

Result<Json> seed_format_profiles(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The defaults are seeded for one book, so the active book's id has to be found first; if
        // that fails, seeding is not attempted.
        std::int64_t book = QWL_TRY(db::resolve_active_book_id(conn));
        QWL_TRY(db::seed_book_format_defaults(conn, book));
        return Json(nullptr);
    });
}

// ---- matter pages ----------------------------------------------------------------------

Result<Json> get_format_pages(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return json_list(QWL_TRY(db::list_format_pages(conn)), db::format_page_json);
    });
}

Result<Json> add_format_page(db::AppState& state, std::string pageRole, std::string title, std::string position) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Role, title and position are all strings, so the compiler would not catch a swap. The
        // remaining page columns, such as content and alignment, are set through
        // update_format_page.
        return Json(QWL_TRY(db::insert_format_page(conn, pageRole, title, position)));
    });
}

Result<Json> update_format_page(db::AppState& state, std::int64_t id, std::string pageRole, std::string title,
                                std::string content, std::string position, std::string includeIn,
                                std::string verticalAlign, std::string ebookMetadataTag) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Seven strings in the member order of PageColumns; a swap would compile and put a value
        // in the wrong column. They are moved, so only c may be read afterwards. All seven are
        // sent on each update, so a caller that changes one has to send the other six as they
        // stand.
        db::PageColumns c{std::move(pageRole),  std::move(title),         std::move(content),
                          std::move(position),  std::move(includeIn),     std::move(verticalAlign),
                          std::move(ebookMetadataTag)};
        QWL_TRY(db::update_format_page_row(conn, id, c));
        return Json(nullptr);
    });
}

Result<Json> delete_format_page(db::AppState& state, std::int64_t id) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::delete_format_page_row(conn, id));
        return Json(nullptr);
    });
}

Result<Json> reorder_format_pages(db::AppState& state, std::vector<std::int64_t> ids) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::reorder_format_page_rows(conn, ids));
        return Json(nullptr);
    });
}

Result<Json> add_page_exclusion(db::AppState& state, std::int64_t pageId, std::int64_t profileId) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Both ids are plain 64-bit integers, so the order matters and is not checked by the
        // compiler: page first, then profile, as in remove_page_exclusion.
        QWL_TRY(db::insert_page_exclusion(conn, pageId, profileId));
        return Json(nullptr);
    });
}

Result<Json> remove_page_exclusion(db::AppState& state, std::int64_t pageId, std::int64_t profileId) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // An exclusion has no id of its own in these commands: it is named by the same page and
        // profile pair that added it.
        QWL_TRY(db::delete_page_exclusion(conn, pageId, profileId));
        return Json(nullptr);
    });
}

Result<Json> list_page_exclusions(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Takes no page or profile to filter by, so a caller interested in a single page or
        // profile has to pick its pairs out of the list.
        return json_list(QWL_TRY(db::list_page_exclusion_pairs(conn)), db::page_exclusion_json);
    });
}

}  // namespace qwl::cmd
