// The shared SELECT heads of palettes and groups and the strict row readers
// that every palette read goes through: a column holding another storage
// class than its field (a text in a sort order, a NULL name) fails the whole
// read with the wrapper's column-type text; no row is skipped.
#pragma once

#include "palettes/palettes.h"

namespace qwl::palettes::rows {

// Nine columns in Palette's field order; callers append a WHERE / ORDER BY.
inline constexpr const char* kPaletteSelect =
    "SELECT p.id, p.name, p.description, p.is_system, p.is_active, p.sort_order, "
    "(SELECT COUNT(*) FROM word_groups WHERE palette_id = p.id), "
    "(SELECT COUNT(*) FROM word_entries e JOIN word_groups g ON e.group_id = g.id WHERE g.palette_id = p.id), "
    "p.created_at FROM palettes p";

// Six columns in WordGroup's field order.
inline constexpr const char* kGroupSelect =
    "SELECT g.id, g.palette_id, g.name, g.description, g.sort_order, "
    "(SELECT COUNT(*) FROM word_entries WHERE group_id = g.id) FROM word_groups g";

// The groups of the palettes that are on, in no particular order.
inline constexpr const char* kActiveGroups = " JOIN palettes p2 ON g.palette_id = p2.id WHERE p2.is_active = 1";

// A text column: stored text that is valid UTF-8.
Result<std::string> text(const sql::Statement& st, int i);
Result<std::optional<std::string>> optional_text(const sql::Statement& st, int i);

Result<Palette> palette(const sql::Statement& st);
Result<WordGroup> word_group(const sql::Statement& st);
// (id, group_id, name, sort_order)
Result<WordSection> word_section(const sql::Statement& st);
// (id, group_id, section_id, word, sort_order)
Result<WordEntry> word_entry(const sql::Statement& st);

Result<Palette> palette_by_id(sql::Database& db, std::int64_t id);
Result<WordGroup> group_by_id(sql::Database& db, std::int64_t id);

}  // namespace qwl::palettes::rows
