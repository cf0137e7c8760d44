// What the palette commands do with palettes.db: the records they answer
// with, browsing, editing palettes and groups, sections and entries, and the
// search. Every function works on the connection the caller holds locked
// (PaletteState) and returns SQLite's own message text on failure.
//
// Sort orders of new rows are the highest of their siblings plus one (0 for
// the first) and are never renumbered; copies keep the source's orders.
// The built-in (system) palette can't be renamed, deleted or given new
// groups; everything inside its groups can be edited until the next start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::palettes {

inline constexpr const char* kCannotModifySystemPalette = "Cannot modify system palette";
inline constexpr const char* kWordCannotBeEmpty = "Word cannot be empty";

// ---- records ------------------------------------------------------------------------------

struct Palette {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> description;
    bool is_system = false;
    bool is_active = false;
    std::int64_t sort_order = 0;
    std::int64_t group_count = 0;
    std::int64_t entry_count = 0;
    std::string created_at;
};

struct WordGroup {
    std::int64_t id = 0;
    std::int64_t palette_id = 0;
    std::string name;
    std::optional<std::string> description;
    std::int64_t sort_order = 0;
    std::int64_t entry_count = 0;  // all entries of the group, sectioned or not
};

struct WordSection {
    std::int64_t id = 0;
    std::int64_t group_id = 0;
    std::string name;
    std::int64_t sort_order = 0;
};

struct WordEntry {
    std::int64_t id = 0;
    std::int64_t group_id = 0;
    std::optional<std::int64_t> section_id;  // none: outside every section
    std::string word;
    std::int64_t sort_order = 0;
};

struct WordGroupDetail {
    WordGroup group;
    std::vector<WordSection> sections;
    std::vector<WordEntry> entries;  // one flat list in group-wide order
};

struct PaletteEntryHit {
    std::int64_t group_id = 0;
    std::string group_name;
    std::optional<std::string> section_name;
    std::string word;
    std::int64_t entry_id = 0;
};

// JSON objects with the keys in declaration order; absent values are null.
Json to_json(const Palette& p);
Json to_json(const WordGroup& g);
Json to_json(const WordSection& s);
Json to_json(const WordEntry& e);
Json to_json(const WordGroupDetail& d);
Json to_json(const PaletteEntryHit& h);

// ---- browsing (read only) -----------------------------------------------------------------

// Every palette, system and user, on or off, by sort order.
Result<std::vector<Palette>> list_palettes(sql::Database& db);
// The groups of one palette by sort order (empty for an unknown id).
Result<std::vector<WordGroup>> list_word_groups(sql::Database& db, std::int64_t palette_id);
// A group with its sections and entries; "Query returned no rows" for an unknown id.
Result<WordGroupDetail> read_word_group(sql::Database& db, std::int64_t id);
// The groups of every palette that is on, by name in byte order.
Result<std::vector<WordGroup>> list_active_groups(sql::Database& db);
// Every distinct section name of every palette, in byte order.
Result<std::vector<std::string>> list_section_names(sql::Database& db);

// ---- palettes and groups ------------------------------------------------------------------

Result<Palette> create_palette(sql::Database& db, const std::string& name,
                               const std::optional<std::string>& description);
// Both change nothing on the system palette or an unknown id, without an error.
Status update_palette(sql::Database& db, std::int64_t id, const std::string& name,
                      const std::optional<std::string>& description);
Status delete_palette(sql::Database& db, std::int64_t id);
Status toggle_palette(sql::Database& db, std::int64_t id, bool active);
// A user palette, switched on and placed last, holding a copy of the source's
// whole tree with its orders and section memberships; all or nothing.
Result<Palette> copy_palette(sql::Database& db, std::int64_t source_id, const std::string& new_name);

// Fails with "Cannot modify system palette" on the system palette.
Result<WordGroup> create_word_group(sql::Database& db, std::int64_t palette_id, const std::string& name,
                                    const std::optional<std::string>& description);
Status update_word_group(sql::Database& db, std::int64_t id, const std::string& name,
                         const std::optional<std::string>& description);
// The group with its sections and entries, all or nothing.
Status delete_word_group(sql::Database& db, std::int64_t id);

// ---- sections and entries -----------------------------------------------------------------

Result<WordSection> add_section(sql::Database& db, std::int64_t group_id, const std::string& name);
Status rename_section(sql::Database& db, std::int64_t id, const std::string& name);
// Its entries stay in the group, unsectioned, with their orders; all or nothing.
Status delete_section(sql::Database& db, std::int64_t id);
// Adds each name the group has no section of (byte-exact); all or nothing.
Status add_all_sections(sql::Database& db, std::int64_t group_id, const std::vector<std::string>& names);
// Stores `word` exactly as given, with no duplicate test.
Result<WordEntry> add_word_entry(sql::Database& db, std::int64_t group_id, std::optional<std::int64_t> section_id,
                                 const std::string& word);
// Adds each word, trimmed, unless it is blank or its lower-cased form matches
// an entry already standing in the same place (that section, or unsectioned);
// all or nothing.
Status add_word_entries(sql::Database& db, std::int64_t group_id, std::optional<std::int64_t> section_id,
                        const std::vector<std::string>& words);
// `word` must already be trimmed and not empty (the caller checks before locking).
Status update_word_entry(sql::Database& db, std::int64_t id, const std::string& word);
Status remove_word_entry(sql::Database& db, std::int64_t id);

// ---- search -------------------------------------------------------------------------------

// The word lower-cased, with the first fitting suffix of a fixed list cut off
// (or a plural "s"), so that "fearful" and "Fear" meet at "fear".
std::string stem_word(std::string_view word);

// Groups of the palettes that are on, best match first: name equal to the
// query, name containing it, stems meeting, description containing it, an
// entry containing it. Matching is literal and ignores case (full Unicode).
Result<std::vector<WordGroup>> search_word_groups(sql::Database& db, std::string_view query);

// At most 50 entries of the palettes that are on whose word contains the
// query, literally and ignoring case; by group name, section order, entry order.
Result<std::vector<PaletteEntryHit>> search_palette_entries(sql::Database& db, std::string_view query);

// Registers the SQL function unicode_lower(x) (full Unicode lower-casing,
// deterministic) that the search needs on the palette connection.
Status register_palette_functions(sql::Database& db);

}  // namespace qwl::palettes
