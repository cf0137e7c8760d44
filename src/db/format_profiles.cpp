// Format profile rows. See format_profiles.h.
#include "db/format_profiles.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <variant>

#include <fmt/format.h>

#include "db/savepoint.h"
#include "db/settings.h"

namespace qwl::db {
namespace {

// The record's columns in record order; both reading queries use it.
constexpr const char* kProfileColumns =
    "id, name, target_type, trim_width_in, trim_height_in, margin_top_in, margin_bottom_in, "
    "margin_outside_in, margin_inside_in, font_body, font_size_pt, line_spacing, sort_order, "
    "chapter_headings_json, paragraph_json, headings_json, breaks_json, print_layout_json, "
    "typography_json, header_footer_json, trim_json, created_at";

// This list also guards SQL text: set_profile_category_json formats an accepted name straight into
// its UPDATE, so each entry must be a real column of format_profiles.
constexpr std::array<std::string_view, 8> kCategories = {
    "chapter_headings_json", "paragraph_json",   "headings_json",      "breaks_json",
    "print_layout_json",     "typography_json",  "header_footer_json", "trim_json",
};

// What makes a profile what it is; a paste never writes these.
constexpr std::array<std::string_view, 8> kProtected = {
    "id", "name", "book_id", "sort_order", "created_at", "target_type", "trim_width_in", "trim_height_in",
};

// Walks the row with one running index, so the calls below must follow kProfileColumns exactly:
// id, name and target_type are 0 to 2, the six sizes 3 to 8, font_body 9, font size and line
// spacing 10 and 11, sort_order 12, the eight documents 13 to 20 and created_at 21. A column added
// to the list needs its read at the same place here.
Result<FormatProfile> read_profile(const sql::Statement& st) {
    FormatProfile p;
    // Column by column, so the first column that does not convert names itself.
    int i = 0;
    // Inside these helpers QWL_TRY leaves only the lambda, so every call below is wrapped in
    // QWL_TRY again to end the whole read.
    auto integer = [&](std::int64_t& out) -> Status {
        out = QWL_TRY(st.get_int64(i++));
        return {};
    };
    auto real = [&](double& out) -> Status {
        out = QWL_TRY(st.get_double(i++));
        return {};
    };
    auto text = [&](std::string& out) -> Status {
        out = QWL_TRY(st.get_text(i++));
        return {};
    };
    QWL_TRY(integer(p.id));
    QWL_TRY(text(p.name));
    QWL_TRY(text(p.target_type));
    for (double* d : {&p.trim_width_in, &p.trim_height_in, &p.margin_top_in, &p.margin_bottom_in,
                      &p.margin_outside_in, &p.margin_inside_in})
        QWL_TRY(real(*d));
    QWL_TRY(text(p.font_body));
    QWL_TRY(real(p.font_size_pt));
    QWL_TRY(real(p.line_spacing));
    QWL_TRY(integer(p.sort_order));
    for (std::string* s : {&p.chapter_headings_json, &p.paragraph_json, &p.headings_json, &p.breaks_json,
                           &p.print_layout_json, &p.typography_json, &p.header_footer_json, &p.trim_json,
                           &p.created_at})
        QWL_TRY(text(*s));
    return p;
}

// A book without profiles yields -1 from COALESCE and so starts at 0. Numbers freed below the
// highest are not reused: 0 and 4 give 5.
Result<std::int64_t> next_profile_order(sql::Database& db, std::int64_t book_id) {
    std::int64_t last = QWL_TRY(
        db.query_value<std::int64_t>("SELECT COALESCE(MAX(sort_order), -1) FROM format_profiles WHERE book_id = ?1",
                                     book_id));
    return last + 1;
}

// A column name as an SQL identifier. The names come from the database itself;
// quoting keeps an unusual name (spaces, keywords) from breaking the statement.
std::string sql_identifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        // A quote inside a quoted identifier is written twice, so a"b becomes "a""b"; a single one
        // would end the name early.
        if (c == '"') out += '"';
    }
    out += '"';
    return out;
}

// SQLite's affinity rules for a declared column type, reduced to the one
// question a paste asks: does the column turn what it can into a number and
// keep the rest as text (INTEGER and REAL affinity)?
bool wants_number(std::string declared) {
    // toupper is undefined for negative values, which a plain char can hold, hence the unsigned
    // char parameter.
    std::transform(declared.begin(), declared.end(), declared.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    auto has = [&](const char* s) { return declared.find(s) != std::string::npos; };
    // INT is tested first because SQLite gives it precedence: a type declared CHARINT has INTEGER
    // affinity although it also contains CHAR.
    if (has("INT")) return true;
    // The text and blob names come before the real ones, again in SQLite's order. A column
    // declared without a type converts nothing, so it answers false.
    if (has("CHAR") || has("CLOB") || has("TEXT") || has("BLOB") || declared.empty()) return false;
    return has("REAL") || has("FLOA") || has("DOUB");
}

using Bound = std::variant<sql::Null, std::int64_t, double, std::string>;

// Picks the SQLite storage type for one JSON value. Strings stay strings even when they look like
// numbers; the target column's affinity settles that on writing.
Bound bound_value(const JsonIn& v) {
    switch (v.type()) {
        case JsonIn::value_t::null: return sql::Null{};
        case JsonIn::value_t::boolean: return std::int64_t{v.get<bool>() ? 1 : 0};
        case JsonIn::value_t::number_integer: return v.get<std::int64_t>();
        case JsonIn::value_t::number_unsigned: {
            auto u = v.get<std::uint64_t>();
            // SQLite integers are signed 64-bit. Values up to 9223372036854775807 stay exact; a
            // larger one, such as 18446744073709551615, is bound as a double and loses its last
            // digits.
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return static_cast<std::int64_t>(u);
            return static_cast<double>(u);
        }
        case JsonIn::value_t::number_float: return v.get<double>();
        case JsonIn::value_t::string: return v.get<std::string>();
        // Arrays and objects end here. Indent -1 gives text without line breaks, and the replace
        // handler substitutes invalid UTF-8 where the default handler would throw.
        default: return v.dump(-1, ' ', false, JsonIn::error_handler_t::replace);
    }
}

// A column that a paste may write; `numeric` is the answer of wants_number for its declared type.
struct PasteColumn {
    std::string name;
    bool numeric;
};

// Asks the live schema on each paste, so a column added to the table becomes pasteable without a
// change here. One that must not be pasted has to be added to kProtected.
Result<std::vector<PasteColumn>> writable_columns(sql::Database& db) {
    auto st = QWL_TRY(db.prepare("PRAGMA table_info(format_profiles)"));
    std::vector<PasteColumn> out;
    while (QWL_TRY(st.step())) {
        // In the rows of table_info, index 1 is the column name and index 2 its declared type.
        auto name = st.get_text(1);
        if (!name) continue;  // a name that cannot be read is skipped
        if (std::find(kProtected.begin(), kProtected.end(), name.value()) != kProtected.end()) continue;
        std::string declared;
        // A type that cannot be read leaves `declared` empty, and the column then counts as not
        // numeric.
        if (auto type = st.get_text(2)) declared = std::move(type).take();
        out.push_back({std::move(name).take(), wants_number(std::move(declared))});
    }
    return out;
}

std::string not_a_number(std::string_view column) {
    return fmt::format("Cannot paste settings: {} must be a number", column);
}

}  // namespace

Json format_profile_json(const FormatProfile& p) {
    Json j = Json::object();
    j["id"] = p.id;
    j["name"] = p.name;
    j["target_type"] = p.target_type;
    j["trim_width_in"] = p.trim_width_in;
    j["trim_height_in"] = p.trim_height_in;
    j["margin_top_in"] = p.margin_top_in;
    j["margin_bottom_in"] = p.margin_bottom_in;
    j["margin_outside_in"] = p.margin_outside_in;
    j["margin_inside_in"] = p.margin_inside_in;
    j["font_body"] = p.font_body;
    j["font_size_pt"] = p.font_size_pt;
    j["line_spacing"] = p.line_spacing;
    j["sort_order"] = p.sort_order;
    j["chapter_headings_json"] = p.chapter_headings_json;
    j["paragraph_json"] = p.paragraph_json;
    j["headings_json"] = p.headings_json;
    j["breaks_json"] = p.breaks_json;
    j["print_layout_json"] = p.print_layout_json;
    j["typography_json"] = p.typography_json;
    j["header_footer_json"] = p.header_footer_json;
    j["trim_json"] = p.trim_json;
    j["created_at"] = p.created_at;
    return j;
}

bool is_profile_category(std::string_view category) {
    return std::find(kCategories.begin(), kCategories.end(), category) != kCategories.end();
}

Result<std::vector<FormatProfile>> list_format_profiles(sql::Database& db) {
    std::int64_t book = QWL_TRY(resolve_active_book_id(db));
    // sort_order is the only sort key, so profiles that share a number have no fixed order between
    // them.
    return db.query_map<FormatProfile>(
        fmt::format("SELECT {} FROM format_profiles WHERE book_id = ?1 ORDER BY sort_order ASC", kProfileColumns),
        read_profile, book);
}

Result<std::optional<FormatProfile>> load_format_profile(sql::Database& db, std::int64_t id) {
    auto rows = QWL_TRY(db.query_map<FormatProfile>(
        fmt::format("SELECT {} FROM format_profiles WHERE id = ?1", kProfileColumns), read_profile, id));
    if (rows.empty()) return std::optional<FormatProfile>{};
    return std::optional<FormatProfile>(std::move(rows.front()));
}

Result<std::int64_t> insert_format_profile(sql::Database& db, std::string_view name, std::string_view target_type,
                                           double trim_width_in, double trim_height_in) {
    std::int64_t book = QWL_TRY(resolve_active_book_id(db));
    std::int64_t order = QWL_TRY(next_profile_order(db, book));
    QWL_TRY(db.execute("INSERT INTO format_profiles (name, target_type, trim_width_in, trim_height_in, sort_order, "
                       "book_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                       name, target_type, trim_width_in, trim_height_in, order, book));
    return db.last_insert_rowid();
}

Status update_format_profile_row(sql::Database& db, std::int64_t id, const ProfileColumns& c) {
    QWL_TRY(db.execute("UPDATE format_profiles SET name=?1, target_type=?2, trim_width_in=?3, trim_height_in=?4, "
                       "margin_top_in=?5, margin_bottom_in=?6, margin_outside_in=?7, margin_inside_in=?8, "
                       "font_body=?9, font_size_pt=?10, line_spacing=?11 WHERE id=?12",
                       c.name, c.target_type, c.trim_width_in, c.trim_height_in, c.margin_top_in,
                       c.margin_bottom_in, c.margin_outside_in, c.margin_inside_in, c.font_body, c.font_size_pt,
                       c.line_spacing, id));
    return {};
}

Status set_profile_category_json(sql::Database& db, std::int64_t id, std::string_view category,
                                 std::string_view json) {
    // A column name cannot be a bound parameter, so it has to be checked before it is formatted
    // into the statement.
    if (!is_profile_category(category))
        return err(fmt::format("{}unknown category: {}", sql::kInvalidParameterName, category));
    // `category` is one of the fixed column names checked just above.
    QWL_TRY(db.execute(fmt::format("UPDATE format_profiles SET {} = ?1 WHERE id = ?2", category), json, id));
    return {};
}

// Copies in two steps, the row and then its exclusions, under one savepoint. The column list and
// the SELECT list must match position by position; ?1 and ?2 replace the source's name and
// sort_order. created_at is not in the list, so the copy gets the column's default, not the
// source's value.
Result<std::int64_t> copy_format_profile(sql::Database& db, std::int64_t source_id, std::string_view new_name) {
    std::int64_t book = QWL_TRY(resolve_active_book_id(db));
    auto sp = QWL_TRY(Savepoint::open(db, "copy_format_profile"));
    std::int64_t order = QWL_TRY(next_profile_order(db, book));
    std::int64_t inserted = QWL_TRY(db.execute(
        "INSERT INTO format_profiles (name, target_type, trim_width_in, trim_height_in, margin_top_in, "
        "margin_bottom_in, margin_outside_in, margin_inside_in, font_body, font_size_pt, line_spacing, sort_order, "
        "book_id, chapter_headings_json, paragraph_json, headings_json, breaks_json, print_layout_json, "
        "typography_json, header_footer_json, trim_json) "
        "SELECT ?1, target_type, trim_width_in, trim_height_in, margin_top_in, margin_bottom_in, margin_outside_in, "
        "margin_inside_in, font_body, font_size_pt, line_spacing, ?2, book_id, chapter_headings_json, "
        "paragraph_json, headings_json, breaks_json, print_layout_json, typography_json, header_footer_json, "
        "trim_json FROM format_profiles WHERE id = ?3",
        new_name, order, source_id));
    // Without a source nothing was inserted, and the connection's last insert
    // id would name some older row: answer that the profile is missing instead.
    if (inserted == 0) return err(kProfileNotFound);
    // Must be read before the next statement, since inserting exclusions can change the
    // connection's last insert id.
    std::int64_t copy = db.last_insert_rowid();
    // If the source leaves out pages 3 and 5, the copy gets its own rows for 3 and 5. A source
    // without exclusions inserts none, which is no error.
    QWL_TRY(db.execute("INSERT INTO format_page_exclusions (page_id, profile_id) "
                       "SELECT page_id, ?1 FROM format_page_exclusions WHERE profile_id = ?2",
                       copy, source_id));
    QWL_TRY(sp.release());
    return copy;
}

// An id that names no profile deletes nothing and still succeeds.
Status delete_format_profile_row(sql::Database& db, std::int64_t id) {
    QWL_TRY(db.execute("DELETE FROM format_profiles WHERE id = ?1", id));
    return {};
}

// Works in three stages: match the settings against the writable columns, write them with one
// UPDATE inside a savepoint, then judge the stored row. A refusal in the last stage returns before
// the release, so the update does not stay. Keys that match no writable column are ignored.
Status paste_profile_settings(sql::Database& db, std::int64_t target_id, const JsonIn& settings,
                              const ProfileCheck& check) {
    auto columns = QWL_TRY(writable_columns(db));
    // Holds pointers into `columns`, which must stay unchanged while they are used. assigned[k]
    // and values[k] always describe the same column.
    std::vector<const PasteColumn*> assigned;
    std::vector<Bound> values;
    for (const auto& col : columns) {
        auto it = settings.find(col.name);
        if (it == settings.end()) continue;
        // An array or an object becomes JSON text, which no numeric column
        // could keep as a number.
        if (col.numeric && (it->is_array() || it->is_object())) return err(not_a_number(col.name));
        assigned.push_back(&col);
        values.push_back(bound_value(*it));
    }
    // With nothing to write, the paste succeeds without calling `check`; an empty SET list would
    // also be invalid SQL.
    if (assigned.empty()) return {};

    std::string sets;
    for (const auto* col : assigned) {
        if (!sets.empty()) sets += ", ";
        // For margin_top_in and font_body this builds "margin_top_in" = ?, "font_body" = ?. Plain
        // question marks are numbered from the left, so the values must be bound in this same
        // order.
        sets += sql_identifier(col->name) + " = ?";
    }
    std::optional<FormatProfile> before;
    // Has to be read before the UPDATE. It is loaded only for `check`, and stays empty when the
    // profile does not exist.
    if (check) before = QWL_TRY(load_format_profile(db, target_id));
    auto sp = QWL_TRY(Savepoint::open(db, "paste_profile_settings"));
    {
        auto st = QWL_TRY(db.prepare(fmt::format("UPDATE format_profiles SET {} WHERE id = ?", sets)));
        int i = 0;
        // SQLite counts parameters from 1, hence the increment before use: two values go to 1 and
        // 2, and the target id to 3.
        for (const auto& v : values) QWL_TRY(std::visit([&](const auto& x) { return st.bind(++i, x); }, v));
        QWL_TRY(st.bind(++i, target_id));
        QWL_TRY(st.step());
    }
    // A text only the column itself can judge: the column's affinity decides
    // whether it became a number. Ask the stored row rather than guess the rule.
    for (std::size_t k = 0; k < assigned.size(); ++k) {
        // Only strings are in doubt here, as arrays and objects were refused earlier. In a REAL
        // column "12" is stored as a real and passes, while "wide" stays text and is refused.
        if (!assigned[k]->numeric || !std::holds_alternative<std::string>(values[k])) continue;
        auto kind = QWL_TRY(db.query_optional<std::string>(
            fmt::format("SELECT typeof({}) FROM format_profiles WHERE id = ?1", sql_identifier(assigned[k]->name)),
            target_id));
        // `kind` is empty when the target row does not exist, and then there is nothing to refuse.
        if (kind && (*kind == "text" || *kind == "blob")) return err(not_a_number(assigned[k]->name));
    }
    if (before) {
        // Reading the row back shows `check` the values after the columns' conversions, not the
        // raw JSON. The read is strict, so a paste that leaves a wrongly typed column, such as a
        // null, fails here too.
        auto after = QWL_TRY(load_format_profile(db, target_id));
        if (after) QWL_TRY(check(*before, *after));
    }
    return sp.release();
}

}  // namespace qwl::db
