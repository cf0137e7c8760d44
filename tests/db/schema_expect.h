// The project file format as the tests expect it: every table with its columns
// (type, NOT NULL, default as SQLite reports it, primary-key position), every
// named index with its columns, and every foreign key. Written out by hand from
// the format description, independently of the code that creates it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qwl::testing {

// These tables are plain data that a schema check can compare with what SQLite reports about a
// real project file. Three accessor functions each build one constant list on first use and hand
// out a reference to it, so all callers read the same data. The lists refer to each other only by
// table and column names, with no check that the names match, so a renamed column has to be
// changed in the table list and also in the index and foreign key lists where it occurs.
struct ExpectedColumn {
    const char* name;
    // The declared type exactly as the CREATE statement spells it. DATETIME therefore differs from
    // TEXT here, although SQLite has no date type of its own and accepts either kind of value in
    // such a column.
    const char* type;
    // True only where NOT NULL is declared. SQLite does not report it for a column just because it
    // is the primary key, so the id columns say false even though an INTEGER PRIMARY KEY never
    // holds NULL.
    bool notnull;
    // The SQL text of the default, not its value: a string default keeps its single quotes, as in
    // 'print', while a number has none, as in 1000. Spelling counts, so 6.0 and 6 are different
    // here. Test for nullptr before comparing, since building or comparing a std::string with a
    // null pointer is undefined behaviour.
    const char* dflt;  // nullptr: no default
    // Counted from 1 in key order. A single-column key has 1; the two-column key of
    // format_page_exclusions has page_id at 1 and profile_id at 2, and swapping them would
    // describe a different key.
    int pk;            // position in the primary key, 0 when not part of it
};

// One table and its full column list. Table constraints other than the primary key, such as UNIQUE
// or CHECK, have no field here, so this type cannot express them.
struct ExpectedTable {
    const char* name;
    std::vector<ExpectedColumn> columns;  // in the order a new file has them
};

// One index created under an explicit name. The indexes SQLite makes by itself for PRIMARY KEY or
// UNIQUE constraints, named sqlite_autoindex_ and so on, are not listed and must be left out of a
// comparison. There is no field for uniqueness or for a partial index condition.
struct ExpectedIndex {
    const char* name;
    const char* table;
    // In key order, because an index on (a, b) does not serve the same lookups as one on (b, a).
    // Each index listed below has a single column.
    std::vector<const char*> columns;
};

// One reference, read as table.from pointing to to_table.to. A key made of several columns would
// need one entry per column pair, with nothing here to group them; the keys listed below all use
// one column.
struct ExpectedForeignKey {
    const char* table;
    const char* from;
    const char* to_table;
    const char* to;
    // The action in the upper-case words SQLite reports, such as CASCADE or SET NULL. The action
    // on update has no field.
    const char* on_delete;
};

// A bare keyword without quotes: SQLite evaluates it at each insert, giving the UTC time. With
// single quotes it would be a fixed string instead.
inline const char* const kNow = "CURRENT_TIMESTAMP";
// Two single-quote characters, which is the SQL literal for an empty string. It is not an empty C
// string, and it is not the same as nullptr, which means the column has no DEFAULT clause.
inline const char* const kEmpty = "''";
// Text like the other defaults, so it is compared as the character 0 and not as a number.
inline const char* const kZero = "0";

// The list is built on the first call, and C++ makes that initialisation thread-safe. Being
// inline, the function shares one list among all source files that include this header.
inline const std::vector<ExpectedTable>& expected_tables() {
    // Entries follow the struct's field order: name, type, notnull, dflt, pk. A few defaults need
    // care. The one for content is the empty blob literal x'', not an empty string. The JSON
    // defaults of flowcharts and family_trees are raw C++ strings whose single quotes belong to
    // the SQL text. The timestamp default of writing_activity is an expression, which SQL requires
    // in parentheses but SQLite reports without the outer pair.
    static const std::vector<ExpectedTable> tables = {
        {"books",
         {{"id", "INTEGER", false, nullptr, 1},
          {"title", "TEXT", true, kEmpty, 0},
          {"sort_order", "INTEGER", true, kZero, 0},
          {"created_at", "DATETIME", false, kNow, 0}}},
        {"project_settings", {{"key", "TEXT", false, nullptr, 1}, {"value", "TEXT", true, kEmpty, 0}}},
        {"image_blobs",
         {{"id", "INTEGER", false, nullptr, 1},
          {"data", "BLOB", true, nullptr, 0},
          {"mime", "TEXT", true, nullptr, 0},
          {"width", "INTEGER", false, nullptr, 0},
          {"height", "INTEGER", false, nullptr, 0},
          {"byte_size", "INTEGER", true, nullptr, 0},
          {"hash", "TEXT", true, nullptr, 0},
          {"created_at", "TEXT", true, kNow, 0},
          {"preview_data", "BLOB", false, nullptr, 0},
          {"preview_mime", "TEXT", false, nullptr, 0}}},
        {"writing_settings",
         {{"id", "INTEGER", false, nullptr, 1},
          {"daily_goal", "INTEGER", true, "1000", 0},
          {"session_gap_minutes", "INTEGER", true, "30", 0},
          {"backup_interval_minutes", "INTEGER", true, "60", 0},
          {"last_backup_at", "TEXT", true, kEmpty, 0}}},
        {"chapters",
         {{"id", "INTEGER", false, nullptr, 1},
          {"title", "TEXT", true, nullptr, 0},
          {"content", "BLOB", true, "x''", 0},
          {"sort_order", "INTEGER", true, nullptr, 0},
          {"created_at", "DATETIME", false, kNow, 0},
          {"updated_at", "DATETIME", false, kNow, 0},
          {"deleted", "INTEGER", true, kZero, 0},
          {"subtitle", "TEXT", true, kEmpty, 0},
          {"chapter_image_id", "INTEGER", false, nullptr, 0},
          {"status", "TEXT", true, "'Outline'", 0},
          {"synopsis", "TEXT", true, kEmpty, 0},
          {"word_count_target", "INTEGER", false, nullptr, 0},
          {"exclude_from_numbering", "INTEGER", true, kZero, 0},
          {"use_title_as_number", "INTEGER", true, kZero, 0},
          {"version_of", "INTEGER", false, nullptr, 0},
          {"version_label", "TEXT", false, nullptr, 0},
          {"version_seq", "INTEGER", false, nullptr, 0},
          {"book_id", "INTEGER", false, nullptr, 0}}},
        {"comments",
         {{"id", "INTEGER", false, nullptr, 1},
          {"chapter_id", "INTEGER", true, nullptr, 0},
          {"note_text", "TEXT", true, kEmpty, 0},
          {"created_at", "DATETIME", false, kNow, 0},
          {"updated_at", "DATETIME", false, kNow, 0}}},
        {"chapter_planning_notes",
         {{"id", "INTEGER", false, nullptr, 1},
          {"chapter_id", "INTEGER", true, nullptr, 0},
          {"title", "TEXT", true, kEmpty, 0},
          {"description", "TEXT", true, kEmpty, 0},
          {"sort_order", "INTEGER", true, kZero, 0},
          {"created_at", "DATETIME", false, kNow, 0},
          {"status", "TEXT", true, kEmpty, 0}}},
        {"entities",
         {{"id", "INTEGER", false, nullptr, 1},
          {"name", "TEXT", true, nullptr, 0},
          {"entity_type", "TEXT", true, nullptr, 0},
          {"description", "TEXT", false, kEmpty, 0},
          {"color", "TEXT", false, kEmpty, 0},
          {"visible", "INTEGER", true, "1", 0},
          {"created_at", "DATETIME", false, kNow, 0},
          {"updated_at", "DATETIME", false, kNow, 0},
          {"subtitle", "TEXT", true, kEmpty, 0},
          {"primary_photo_id", "INTEGER", false, nullptr, 0},
          {"sort_order", "INTEGER", true, kZero, 0},
          {"age", "TEXT", true, kEmpty, 0},
          {"custom_fields", "TEXT", true, "'{}'", 0}}},
        {"aliases",
         {{"id", "INTEGER", false, nullptr, 1},
          {"entity_id", "INTEGER", true, nullptr, 0},
          {"alias", "TEXT", true, nullptr, 0}}},
        {"entity_fields",
         {{"id", "INTEGER", false, nullptr, 1},
          {"entity_id", "INTEGER", true, nullptr, 0},
          {"field_name", "TEXT", true, nullptr, 0},
          {"field_value", "TEXT", false, kEmpty, 0}}},
        {"entity_notes",
         {{"id", "INTEGER", false, nullptr, 1},
          {"entity_id", "INTEGER", true, nullptr, 0},
          {"chapter_id", "INTEGER", false, nullptr, 0},
          {"y_start", "BLOB", true, nullptr, 0},
          {"y_end", "BLOB", true, nullptr, 0},
          {"sort_order", "INTEGER", true, kZero, 0},
          {"created_at", "DATETIME", false, kNow, 0}}},
        {"entity_free_notes",
         {{"id", "INTEGER", false, nullptr, 1},
          {"entity_id", "INTEGER", true, nullptr, 0},
          {"text", "TEXT", true, kEmpty, 0},
          {"sort_order", "INTEGER", true, kZero, 0},
          {"created_at", "DATETIME", false, kNow, 0},
          {"title", "TEXT", true, kEmpty, 0},
          {"status", "TEXT", true, kEmpty, 0}}},
        {"entity_photos",
         {{"id", "INTEGER", false, nullptr, 1},
          {"entity_id", "INTEGER", true, nullptr, 0},
          {"image_id", "INTEGER", true, nullptr, 0},
          {"caption", "TEXT", true, kEmpty, 0},
          {"sort_order", "INTEGER", true, kZero, 0},
          {"created_at", "DATETIME", false, kNow, 0}}},
        {"state_markers",
         {{"id", "INTEGER", false, nullptr, 1},
          {"entity_id", "INTEGER", true, nullptr, 0},
          {"chapter_id", "INTEGER", true, nullptr, 0},
          {"note", "TEXT", true, kEmpty, 0},
          {"created_at", "DATETIME", false, kNow, 0}}},
        {"state_marker_values",
         {{"id", "INTEGER", false, nullptr, 1},
          {"marker_id", "INTEGER", true, nullptr, 0},
          {"value_type", "TEXT", true, "'fact'", 0},
          {"fact_key", "TEXT", true, kEmpty, 0},
          {"fact_value", "TEXT", true, kEmpty, 0},
          {"ref_entity_id", "INTEGER", false, nullptr, 0},
          {"ref_active", "INTEGER", true, "1", 0}}},
        {"time_section_order",
         {{"id", "INTEGER", false, nullptr, 1},
          {"chapter_id", "INTEGER", true, nullptr, 0},
          {"section_index", "INTEGER", true, kZero, 0},
          {"label", "TEXT", true, kEmpty, 0},
          {"story_order", "INTEGER", true, kZero, 0}}},
        {"format_profiles",
         {{"id", "INTEGER", false, nullptr, 1},
          {"name", "TEXT", true, nullptr, 0},
          {"target_type", "TEXT", true, "'print'", 0},
          {"trim_width_in", "REAL", true, "6.0", 0},
          {"trim_height_in", "REAL", true, "9.0", 0},
          {"margin_top_in", "REAL", true, "0.875", 0},
          {"margin_bottom_in", "REAL", true, "0.875", 0},
          {"margin_outside_in", "REAL", true, "0.625", 0},
          {"margin_inside_in", "REAL", true, "0.875", 0},
          {"font_body", "TEXT", true, "'Liberation Serif'", 0},
          {"font_size_pt", "REAL", true, "11.0", 0},
          {"line_spacing", "REAL", true, "1.4", 0},
          {"sort_order", "INTEGER", true, kZero, 0},
          {"chapter_headings_json", "TEXT", true, "'{}'", 0},
          {"paragraph_json", "TEXT", true, "'{}'", 0},
          {"headings_json", "TEXT", true, "'{}'", 0},
          {"breaks_json", "TEXT", true, "'{}'", 0},
          {"print_layout_json", "TEXT", true, "'{}'", 0},
          {"typography_json", "TEXT", true, "'{}'", 0},
          {"header_footer_json", "TEXT", true, "'{}'", 0},
          {"trim_json", "TEXT", true, "'{}'", 0},
          {"created_at", "DATETIME", false, kNow, 0},
          {"book_id", "INTEGER", false, nullptr, 0}}},
        {"format_pages",
         {{"id", "INTEGER", false, nullptr, 1},
          {"page_role", "TEXT", true, "'custom'", 0},
          {"title", "TEXT", true, kEmpty, 0},
          {"content", "TEXT", true, kEmpty, 0},
          {"position", "TEXT", true, "'front'", 0},
          {"sort_order", "INTEGER", true, kZero, 0},
          {"include_in", "TEXT", true, "'both'", 0},
          {"vertical_align", "TEXT", true, "'top'", 0},
          {"created_at", "DATETIME", false, kNow, 0},
          {"ebook_metadata_tag", "TEXT", true, kEmpty, 0},
          {"book_id", "INTEGER", false, nullptr, 0}}},
        {"format_page_exclusions",
         {{"page_id", "INTEGER", true, nullptr, 1}, {"profile_id", "INTEGER", true, nullptr, 2}}},
        {"ignored_words", {{"id", "INTEGER", false, nullptr, 1}, {"word", "TEXT", true, nullptr, 0}}},
        {"custom_words",
         {{"id", "INTEGER", false, nullptr, 1},
          {"word", "TEXT", true, nullptr, 0},
          {"source", "TEXT", true, "'user'", 0}}},
        {"kanban_columns",
         {{"id", "INTEGER", false, nullptr, 1},
          {"title", "TEXT", true, kEmpty, 0},
          {"sort_order", "INTEGER", true, kZero, 0},
          {"created_at", "DATETIME", false, kNow, 0}}},
        {"kanban_cards",
         {{"id", "INTEGER", false, nullptr, 1},
          {"column_id", "INTEGER", true, nullptr, 0},
          {"title", "TEXT", true, kEmpty, 0},
          {"description", "TEXT", true, kEmpty, 0},
          {"sort_order", "INTEGER", true, kZero, 0},
          {"created_at", "DATETIME", false, kNow, 0},
          {"status", "TEXT", true, kEmpty, 0}}},
        {"flowcharts",
         {{"id", "INTEGER", false, nullptr, 1},
          {"name", "TEXT", true, "'Untitled'", 0},
          {"data", "TEXT", true, R"('{"nodes":[],"edges":[],"viewport":{"x":0,"y":0,"zoom":1}}')", 0},
          {"sort_order", "INTEGER", true, kZero, 0},
          {"created_at", "DATETIME", false, kNow, 0},
          {"updated_at", "DATETIME", false, kNow, 0}}},
        {"family_trees",
         {{"id", "INTEGER", false, nullptr, 1},
          {"name", "TEXT", true, "'Untitled'", 0},
          {"data", "TEXT", true, R"('{"nodes":[],"edges":[],"viewport":{"x":0,"y":0,"zoom":1}}')", 0},
          {"sort_order", "INTEGER", true, kZero, 0},
          {"created_at", "DATETIME", false, kNow, 0},
          {"updated_at", "DATETIME", false, kNow, 0}}},
        {"writing_activity",
         {{"id", "INTEGER", false, nullptr, 1},
          {"timestamp", "TEXT", true, "strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime')", 0},
          {"chapter_id", "INTEGER", false, nullptr, 0},
          {"chapter_words", "INTEGER", true, kZero, 0},
          {"manuscript_words", "INTEGER", true, kZero, 0},
          {"words_delta", "INTEGER", true, kZero, 0}}},
        {"daily_stats",
         {{"date", "TEXT", false, nullptr, 1},
          {"words_added", "INTEGER", true, kZero, 0},
          {"words_deleted", "INTEGER", true, kZero, 0},
          {"net_words", "INTEGER", true, kZero, 0},
          {"active_minutes", "INTEGER", true, kZero, 0},
          {"chapters_touched", "TEXT", true, "'[]'", 0},
          {"words_typed", "INTEGER", true, kZero, 0}}},
        {"sprints",
         {{"id", "INTEGER", false, nullptr, 1},
          {"created_at", "INTEGER", true, nullptr, 0},
          {"started_at", "INTEGER", false, nullptr, 0},
          {"completed_at", "INTEGER", false, nullptr, 0},
          {"target_minutes", "INTEGER", true, nullptr, 0},
          {"target_words", "INTEGER", false, nullptr, 0},
          {"actual_seconds", "INTEGER", true, kZero, 0},
          {"paused_seconds", "INTEGER", true, kZero, 0},
          {"words_written", "INTEGER", true, kZero, 0},
          {"pace_samples", "TEXT", true, "'{}'", 0},
          {"chapter_breakdown", "TEXT", true, "'[]'", 0},
          {"status", "TEXT", true, "'pending'", 0}}},
    };
    // The list lives until the program ends, so callers may keep the reference or pointers into
    // it.
    return tables;
}

// Named indexes only, each with the table it belongs to; a primary key's own index is implied by
// the pk fields of the table list.
inline const std::vector<ExpectedIndex>& expected_indexes() {
    // For format_page_exclusions only profile_id appears. The primary key starts with page_id and
    // so already serves lookups by page, but profile_id comes second in it, and finding the rows
    // of a profile needs this separate index.
    static const std::vector<ExpectedIndex> indexes = {
        {"idx_image_blobs_hash", "image_blobs", {"hash"}},
        {"idx_chapters_version_of", "chapters", {"version_of"}},
        {"idx_chapters_book", "chapters", {"book_id"}},
        {"idx_comments_chapter", "comments", {"chapter_id"}},
        {"idx_chapter_planning_notes_chapter", "chapter_planning_notes", {"chapter_id"}},
        {"idx_aliases_entity", "aliases", {"entity_id"}},
        {"idx_entity_notes_entity", "entity_notes", {"entity_id"}},
        {"idx_entity_free_notes_entity", "entity_free_notes", {"entity_id"}},
        {"idx_entity_photos_entity", "entity_photos", {"entity_id"}},
        {"idx_state_markers_entity", "state_markers", {"entity_id"}},
        {"idx_state_markers_chapter", "state_markers", {"chapter_id"}},
        {"idx_state_marker_values_marker", "state_marker_values", {"marker_id"}},
        {"idx_format_profiles_book", "format_profiles", {"book_id"}},
        {"idx_format_pages_book", "format_pages", {"book_id"}},
        {"idx_format_page_exclusions_profile", "format_page_exclusions", {"profile_id"}},
        {"idx_kanban_cards_column", "kanban_cards", {"column_id"}},
        {"idx_writing_activity_ts", "writing_activity", {"timestamp"}},
        {"idx_sprints_created", "sprints", {"created_at"}},
    };
    return indexes;
}

// These actions take effect only on connections where foreign key enforcement is switched on,
// which SQLite decides per connection. The declarations themselves are part of the file and can be
// compared either way.
inline const std::vector<ExpectedForeignKey>& expected_foreign_keys() {
    // Deleting an entity shows both actions. Its state_markers rows go, and through marker_id
    // their state_marker_values go too. A value under another entity's marker that points to it
    // through ref_entity_id stays, with that column set to NULL, which is why the column must
    // allow NULL. Some columns that look like references are absent on purpose of the format,
    // among them comments.chapter_id, state_markers.chapter_id and chapters.book_id: SQLite
    // neither checks them nor removes their rows when the parent goes.
    static const std::vector<ExpectedForeignKey> fks = {
        {"chapter_planning_notes", "chapter_id", "chapters", "id", "CASCADE"},
        {"aliases", "entity_id", "entities", "id", "CASCADE"},
        {"entity_fields", "entity_id", "entities", "id", "CASCADE"},
        {"entity_notes", "entity_id", "entities", "id", "CASCADE"},
        {"entity_free_notes", "entity_id", "entities", "id", "CASCADE"},
        {"entity_photos", "entity_id", "entities", "id", "CASCADE"},
        {"state_markers", "entity_id", "entities", "id", "CASCADE"},
        {"state_marker_values", "marker_id", "state_markers", "id", "CASCADE"},
        {"state_marker_values", "ref_entity_id", "entities", "id", "SET NULL"},
        {"format_page_exclusions", "page_id", "format_pages", "id", "CASCADE"},
        {"format_page_exclusions", "profile_id", "format_profiles", "id", "CASCADE"},
        {"kanban_cards", "column_id", "kanban_columns", "id", "CASCADE"},
    };
    return fks;
}

}  // namespace qwl::testing
