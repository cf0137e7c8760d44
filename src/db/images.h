// Queries of the image store (`image_blobs`) and the search for images that
// nothing in the project refers to.
//
// Image ids are plain integers wherever they are referenced (chapters,
// entities and their photos, cover settings, typesetting profiles and pages,
// diagram cards), with no foreign keys: a missing row is "no image" to every
// reader, never an error. None of these functions take a lock; the caller
// holds the project lock or owns the connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "util/json.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

// Stored bytes with their MIME type.
struct StoredImage {
    Bytes data;
    std::string mime;
};

// {data, mime}: the record `get_image_blob` answers with.
Json image_blob_json(StoredImage image);

// A decimal image id as text: an optional "+" or "-", then ASCII digits only,
// within the signed 64-bit range. No white space, nothing else.
std::optional<std::int64_t> parse_image_id(std::string_view text);

// ---- the store's rows ------------------------------------------------------

// The id of the row with this content hash, if any.
Result<std::optional<std::int64_t>> find_image_by_hash(sql::Database& db, std::string_view hash);
// Whether the row has a preview (false for a row without one).
Result<bool> image_has_preview(sql::Database& db, std::int64_t id);
Status update_image_preview(sql::Database& db, std::int64_t id, const Bytes& preview, std::string_view preview_mime);
// Inserts a row and returns its id. `width` and `height` stay NULL.
Result<std::int64_t> insert_image_row(sql::Database& db, const Bytes& data, std::string_view mime,
                                      std::string_view hash, const Bytes& preview, std::string_view preview_mime);

// Readers: none when no row has the id; database errors pass through.
Result<std::optional<StoredImage>> read_image_blob(sql::Database& db, std::int64_t id);
Result<std::optional<std::string>> read_image_hash(sql::Database& db, std::int64_t id);
// The preview when the row has one, else the stored image itself.
Result<std::optional<StoredImage>> read_image_preview(sql::Database& db, std::int64_t id);

// Deletes one row; a missing id is no error. References stay as they are.
Status delete_image_row(sql::Database& db, std::int64_t id);

// ---- orphans ----------------------------------------------------------------

// Adds to `ids` every integer held by a member named `imageId`, `image_id` or
// `image_default_id` anywhere in `value`, and every integer element of an array
// held by a member named `images` (the picture lists of diagram cards). Only
// JSON integers that fit 64 bits count; strings are not looked into.
void collect_image_ids_from_json(const JsonIn& value, std::unordered_set<std::int64_t>& ids);

// Every image id that no chapter (versions and trashed ones included), entity,
// entity photo, cover setting, typesetting profile or page, flow chart or
// family tree refers to, in no particular order. Reads only. The first
// database error ends the scan, so nothing is ever reported as unreferenced
// because a source could not be read.
Result<std::vector<std::int64_t>> find_orphan_images(sql::Database& db);

// Deletes the orphans one by one (no transaction) and returns how many there
// were. The scan's error deletes nothing; a failing delete stops there.
Result<std::int64_t> delete_orphan_images(sql::Database& db);

}  // namespace qwl::db
