// Commands of the word palettes: each locks the palette connection for its
// whole body, calls the palettes module and encodes the record it answers.
#include "commands_gen.h"
#include "palettes/palette_state.h"
#include "palettes/palettes.h"
#include "util/unicode.h"

namespace qwl::cmd {
namespace {

using palettes::PaletteState;

// Runs `fn` on the locked connection; a poisoned lock fails before any SQL.
template <class Fn>
Result<Json> with_palettes(PaletteState& state, Fn&& fn) {
    // The lock must be a named local: it is held until fn has returned, which covers both the SQL
    // and the encoding. A body must not keep the connection beyond its own run, nor call another
    // palette command, which would ask for the same lock while it is still held.
    auto lock = QWL_TRY(state.conn.lock());
    return fn(*lock);
}

// For a single value. The error test comes first because value() is only meaningful on success; r
// is taken by value, so its error can be moved out.
template <class T>
Result<Json> as_json(Result<T> r) {
    if (!r.ok()) return std::move(r).take_error();
    return palettes::to_json(r.value());
}

// A Result holding a vector fits both templates, and the compiler picks this one as the more
// specialised. T is then the element type, so each element is encoded on its own and an empty
// vector gives [].
template <class T>
Result<Json> as_json(Result<std::vector<T>> r) {
    if (!r.ok()) return std::move(r).take_error();
    Json out = Json::array();
    for (const auto& v : r.value()) {
        // Plain strings go into the array directly, while records go through palettes::to_json.
        // The choice is made at compile time, so the branch not taken is dropped and to_json needs
        // no overload for strings.
        if constexpr (std::is_same_v<T, std::string>) out.push_back(v);
        else out.push_back(palettes::to_json(v));
    }
    return out;
}

// For calls that succeed or fail but have no value to answer. Keeping it apart from as_json makes
// each command show whether its client gets data or null.
Result<Json> as_null(Status s) {
    if (!s.ok()) return std::move(s).take_error();
    return Json(nullptr);
}

}  // namespace

// ---- browsing -----------------------------------------------------------------------------

Result<Json> get_palettes(PaletteState& state) {
    // The shape common to these commands: with_palettes takes the lock, the palettes call runs on
    // the connection, and the wrapper around it turns success into JSON and passes an error on.
    return with_palettes(state, [&](sql::Database& db) { return as_json(palettes::list_palettes(db)); });
}

Result<Json> get_word_groups(PaletteState& state, std::int64_t paletteId) {
    return with_palettes(state, [&](sql::Database& db) { return as_json(palettes::list_word_groups(db, paletteId)); });
}

Result<Json> get_word_group(PaletteState& state, std::int64_t id) {
    // Same wrapper as for the lists: which as_json overload runs follows from the type the
    // palettes function returns, not from anything written here.
    return with_palettes(state, [&](sql::Database& db) { return as_json(palettes::read_word_group(db, id)); });
}

Result<Json> get_active_groups(PaletteState& state) {
    return with_palettes(state, [&](sql::Database& db) { return as_json(palettes::list_active_groups(db)); });
}

Result<Json> get_all_section_names(PaletteState& state) {
    return with_palettes(state, [&](sql::Database& db) { return as_json(palettes::list_section_names(db)); });
}

// ---- palettes and groups ------------------------------------------------------------------

Result<Json> create_palette(PaletteState& state, std::string name, std::optional<std::string> description) {
    // The description stays optional down to the palettes module, so a missing one can still be
    // told from an empty one. add_entity_photo, by contrast, turns a missing caption into "".
    return with_palettes(state,
                         [&](sql::Database& db) { return as_json(palettes::create_palette(db, name, description)); });
}

Result<Json> update_palette(PaletteState& state, std::int64_t id, std::string name,
                            std::optional<std::string> description) {
    // Name and description travel together, so a caller that only renames should send the present
    // description too; leaving it out passes an empty optional, not "keep it".
    return with_palettes(state,
                         [&](sql::Database& db) { return as_null(palettes::update_palette(db, id, name, description)); });
}

Result<Json> delete_palette(PaletteState& state, std::int64_t id) {
    return with_palettes(state, [&](sql::Database& db) { return as_null(palettes::delete_palette(db, id)); });
}

Result<Json> toggle_palette(PaletteState& state, std::int64_t id, bool active) {
    // Despite the name, the caller says which state it wants: active is passed on as given, so
    // sending true twice asks for the same state twice and does not flip it back.
    return with_palettes(state, [&](sql::Database& db) { return as_null(palettes::toggle_palette(db, id, active)); });
}

Result<Json> copy_palette(PaletteState& state, std::int64_t id, std::string newName) {
    // The reply comes from as_json, so the client gets what the copy answers, where the updates
    // around it give null.
    return with_palettes(state, [&](sql::Database& db) { return as_json(palettes::copy_palette(db, id, newName)); });
}

Result<Json> create_word_group(PaletteState& state, std::int64_t paletteId, std::string name,
                               std::optional<std::string> description) {
    return with_palettes(state, [&](sql::Database& db) {
        return as_json(palettes::create_word_group(db, paletteId, name, description));
    });
}

Result<Json> update_word_group(PaletteState& state, std::int64_t id, std::string name,
                               std::optional<std::string> description) {
    // The same two fields as in update_palette, but id is that of a group. Both are plain
    // integers, so the compiler does not tell them apart.
    return with_palettes(
        state, [&](sql::Database& db) { return as_null(palettes::update_word_group(db, id, name, description)); });
}

Result<Json> delete_word_group(PaletteState& state, std::int64_t id) {
    return with_palettes(state, [&](sql::Database& db) { return as_null(palettes::delete_word_group(db, id)); });
}

// ---- sections and entries -----------------------------------------------------------------

Result<Json> add_section(PaletteState& state, std::int64_t groupId, std::string name) {
    return with_palettes(state, [&](sql::Database& db) { return as_json(palettes::add_section(db, groupId, name)); });
}

Result<Json> rename_section(PaletteState& state, std::int64_t id, std::string name) {
    return with_palettes(state, [&](sql::Database& db) { return as_null(palettes::rename_section(db, id, name)); });
}

Result<Json> delete_section(PaletteState& state, std::int64_t id) {
    return with_palettes(state, [&](sql::Database& db) { return as_null(palettes::delete_section(db, id)); });
}

Result<Json> add_all_sections(PaletteState& state, std::int64_t groupId, std::vector<std::string> names) {
    // The whole list goes in under one hold of the lock, so no other palette command runs between
    // two names. The reply is null, so new ids have to be read back, unlike with add_section.
    return with_palettes(state,
                         [&](sql::Database& db) { return as_null(palettes::add_all_sections(db, groupId, names)); });
}

Result<Json> add_word_entry(PaletteState& state, std::int64_t groupId, std::optional<std::int64_t> sectionId,
                            std::string word) {
    // sectionId is optional, so a word can be added to a group without naming a section; the group
    // is required either way.
    return with_palettes(state, [&](sql::Database& db) {
        return as_json(palettes::add_word_entry(db, groupId, sectionId, word));
    });
}

Result<Json> add_word_entries(PaletteState& state, std::int64_t groupId, std::optional<std::int64_t> sectionId,
                              std::vector<std::string> words) {
    // The batch form of add_word_entry: one optional section applies to all the words, and the
    // client gets null instead of a record for each.
    return with_palettes(state, [&](sql::Database& db) {
        return as_null(palettes::add_word_entries(db, groupId, sectionId, words));
    });
}

Result<Json> update_word_entry(PaletteState& state, std::int64_t id, std::string word) {
    // A blank word is refused before the lock is taken.
    std::string trimmed(unicode::trim_white_space(word));
    // For example " dusk " becomes "dusk" and goes on, while a word of two spaces becomes "" and
    // is refused. The trimmed copy is what gets saved below, not the word as received.
    if (trimmed.empty()) return err(palettes::kWordCannotBeEmpty);
    return with_palettes(state, [&](sql::Database& db) { return as_null(palettes::update_word_entry(db, id, trimmed)); });
}

Result<Json> remove_word_entry(PaletteState& state, std::int64_t id) {
    return with_palettes(state, [&](sql::Database& db) { return as_null(palettes::remove_word_entry(db, id)); });
}

// ---- search -------------------------------------------------------------------------------

Result<Json> search_word_groups(PaletteState& state, std::string query) {
    // The query is passed as typed; a blank one is not caught here, so its meaning is left to the
    // palettes module.
    return with_palettes(state, [&](sql::Database& db) { return as_json(palettes::search_word_groups(db, query)); });
}

Result<Json> search_palette_entries(PaletteState& state, std::string query) {
    // Same path as search_word_groups, but the hits are what search_palette_entries returns, so
    // the two replies should not be read as the same kind of record.
    return with_palettes(state,
                         [&](sql::Database& db) { return as_json(palettes::search_palette_entries(db, query)); });
}

}  // namespace qwl::cmd
