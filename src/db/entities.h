// Entities of the story bible and their aliases: rows of `entities` and
// `aliases`, the spell checker's entity words (rows of `custom_words` with
// source "entity") derived from them, and the custom-field values kept as one
// JSON object per entity.
//
// Entities belong to the whole project file, never to a book. Every other
// reader (mention matching, scans, name detection, spelling) loads them
// through `list_entities`. Writes to an id that names no entity succeed and
// change nothing. All functions run on the caller's connection under the
// project lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

struct Entity {
    std::int64_t id = 0;
    std::string name;
    std::string entity_type;
    std::string description;
    std::string color;  // the stored colour, or the type's default when none is stored
    bool visible = true;
    std::vector<std::string> aliases;  // in the order they were added
    std::string subtitle;
    std::string age;
    std::optional<std::int64_t> primary_photo_id;  // an image id
    std::int64_t sort_order = 0;
    std::string created_at;
    std::string updated_at;
    std::string custom_fields;  // JSON text of an object, unparsed
};

// The reply of `get_entities`: an array of the entities in `list_entities`
// order, each with its 14 fields in reply order; `custom_fields` stays a
// string. Each row is written as it is read (with the same strict reading):
// neither a value tree nor a list of a large story bible is built first.
Result<JsonText> entities_json_text(sql::Database& db);

// The colour of a type without one of its own: exact, case-sensitive match of
// "character", "place", "thing" and "other"; "#666666" for any other text.
std::string_view default_entity_color(std::string_view entity_type);

// Refuses a colour that is neither "" nor "#" followed by six hexadecimal
// digits, with `Invalid color "{value}": use #rrggbb or leave it empty`.
// Colours end up inside style attributes of the pages, so nothing else may be
// stored.
Status check_entity_color(std::string_view color);

// Every entity, by sort_order then name (byte order), with its aliases. Two
// statements whatever the number of entities; any failing row fails the load.
Result<std::vector<Entity>> list_entities(sql::Database& db);

// Creates an entity at the end of the list; an empty colour becomes the
// type's default, stored explicitly. Name and type are stored as given.
Result<std::int64_t> insert_entity(sql::Database& db, std::string_view name, std::string_view entity_type,
                                   std::string_view description, std::string_view color);

// Replaces name, type, description and colour (an empty colour stays empty
// and reads as the new type's default). Aliases are not touched.
Status update_entity_row(sql::Database& db, std::int64_t id, std::string_view name, std::string_view entity_type,
                         std::string_view description, std::string_view color);

// Deletes the entity with its aliases in one transaction; photos, excerpts,
// free notes and state markers follow through their foreign keys.
Status delete_entity_row(sql::Database& db, std::int64_t id);

// Gives each id its position in `ids` (from 0), all or nothing.
Status reorder_entity_rows(sql::Database& db, const std::vector<std::int64_t>& ids);

Status set_entity_visible_flag(sql::Database& db, std::int64_t id, bool visible);
Status set_entity_subtitle_text(sql::Database& db, std::int64_t id, std::string_view subtitle);
Status set_entity_age_text(sql::Database& db, std::int64_t id, std::string_view age);

// Stores the custom-field values as sent; refuses text that is not a JSON
// object ("Custom fields must be a JSON object"), judged by SQLite's own JSON
// reader so that `remove_custom_field_key` can always read what is stored.
Status set_entity_custom_fields(sql::Database& db, std::int64_t id, std::string_view fields_json);

// Removes the member `key` from every entity's custom fields and returns the
// number of entities changed. A member whose value is JSON null stays; rows
// whose text is not valid JSON (written before values were checked) are left
// alone. A key holding a double quote cannot be addressed exactly and is
// refused.
Result<std::uint64_t> remove_custom_field_key(sql::Database& db, std::string_view key);

// Adds an alias trimmed of Unicode white space; an alias that trims to nothing
// adds no row and is no error.
Status insert_alias(sql::Database& db, std::int64_t entity_id, std::string_view alias);

// Deletes every alias of the entity equal (byte for byte) to `alias`.
Status delete_alias(sql::Database& db, std::int64_t entity_id, std::string_view alias);

// Rebuilds the entity words: every white-space separated word of every name
// and alias becomes a `custom_words` row of source "entity" unless the word is
// already there (a "user" word keeps its source). Runs in one savepoint: on
// any failure the previous entity words stay, the failure is logged and
// returned. Commands that change names or aliases call it after their own
// change and report their own result whatever it returns.
Status sync_entity_words(sql::Database& db);

}  // namespace qwl::db
