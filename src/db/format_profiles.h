// Format profiles of a book: rows of `format_profiles`, one named way of
// typesetting the book (a print trim or an ebook) with a few plain columns and
// eight settings documents kept as text and never read here.
//
// Reading a row is strict: the integer columns must hold integers, the text
// columns and `created_at` text, the real columns a real or an integer; a row
// that breaks this fails the whole read with the column-type error. None of
// these functions take a lock: the caller holds the project lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

struct FormatProfile {
    std::int64_t id = 0;
    std::string name;
    std::string target_type;
    double trim_width_in = 0, trim_height_in = 0;
    double margin_top_in = 0, margin_bottom_in = 0, margin_outside_in = 0, margin_inside_in = 0;
    std::string font_body;
    double font_size_pt = 0, line_spacing = 0;
    std::int64_t sort_order = 0;
    std::string chapter_headings_json, paragraph_json, headings_json, breaks_json, print_layout_json,
        typography_json, header_footer_json, trim_json;
    std::string created_at;
};

// The record the front end receives: every field above in declaration order,
// the documents as their stored text.
Json format_profile_json(const FormatProfile& p);

// Whether `category` names one of the eight settings-document columns (the
// category names are the column names themselves, byte for byte).
bool is_profile_category(std::string_view category);

// The active book's profiles by sort_order.
Result<std::vector<FormatProfile>> list_format_profiles(sql::Database& db);

// The profile with that id, whatever its book; none when there is no such row.
Result<std::optional<FormatProfile>> load_format_profile(sql::Database& db, std::int64_t id);

// Adds a profile at the end of the active book's list (sort_order = highest + 1,
// the first gets 0); every other column takes its default. Returns the new id.
Result<std::int64_t> insert_format_profile(sql::Database& db, std::string_view name, std::string_view target_type,
                                           double trim_width_in, double trim_height_in);

struct ProfileColumns {
    std::string name, target_type;
    double trim_width_in, trim_height_in;
    double margin_top_in, margin_bottom_in, margin_outside_in, margin_inside_in;
    std::string font_body;
    double font_size_pt, line_spacing;
};

// Rewrites the eleven plain columns; documents, sort_order and book stay. An id
// that names no profile changes nothing.
Status update_format_profile_row(sql::Database& db, std::int64_t id, const ProfileColumns& c);

// Stores `json` unchanged in the document column `category`. A category that is
// not a document column fails with "Invalid parameter name: unknown category: "
// and the category, before the database is touched.
Status set_profile_category_json(sql::Database& db, std::int64_t id, std::string_view category,
                                 std::string_view json);

inline constexpr const char* kProfileNotFound = "Profile not found";

// Copies the profile `source_id` (its book, target, trim, margins, font,
// documents and page exclusions) under `new_name` at the end of the active
// book's list, and returns the copy's id. Runs as one unit: on any failure
// nothing of the copy stays. A source that does not exist answers
// "Profile not found" and inserts nothing.
Result<std::int64_t> copy_format_profile(sql::Database& db, std::int64_t source_id, std::string_view new_name);

// Deletes the profile; its page exclusions go with it through the foreign keys.
Status delete_format_profile_row(sql::Database& db, std::int64_t id);

// Writes onto profile `target_id` every writable column that `settings` (a JSON
// object) names by its exact column name. Writable are the table's columns as
// the database reports them, less id, name, book_id, sort_order, created_at,
// target_type and the two trim sizes. Values are bound as JSON gives them
// (true/false as 1/0, arrays and objects as compact JSON text). A value that a
// REAL or INTEGER column would keep as text refuses the whole paste with
// "Cannot paste settings: <column> must be a number"; nothing is written then.
// `check`, when given, judges the profile as the paste leaves it against the
// profile before it; its error refuses the whole paste (nothing is written).
using ProfileCheck = std::function<Status(const FormatProfile& before, const FormatProfile& after)>;
Status paste_profile_settings(sql::Database& db, std::int64_t target_id, const JsonIn& settings,
                              const ProfileCheck& check = {});

}  // namespace qwl::db
