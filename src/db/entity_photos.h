// The photo gallery of an entity: rows of `entity_photos`, each an image of the
// image store with a caption and a place in the gallery, and the entity's
// primary photo (`entities.primary_photo_id`, an IMAGE id). A photo added to
// an entity without a primary becomes it; removing the primary's photo hands
// the primary to the first remaining photo, or clears it. Image ids are not
// checked; images are never deleted here (the orphan clean-up counts both
// columns as references).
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

struct EntityPhoto {
    std::int64_t id = 0;
    std::int64_t entity_id = 0;
    std::int64_t image_id = 0;
    std::string caption;
    std::int64_t sort_order = 0;
};

// {id, entity_id, image_id, caption, sort_order}.
Json entity_photo_json(const EntityPhoto& p);

// One entity's photos by sort_order, then id.
Result<std::vector<EntityPhoto>> list_entity_photo_rows(sql::Database& db, std::int64_t entity_id);

// Appends a photo (after the highest order) and makes its image the primary
// when the entity has none; one transaction. Returns the photo id.
Result<std::int64_t> insert_entity_photo(sql::Database& db, std::int64_t entity_id, std::int64_t image_id,
                                         std::string_view caption);

// Deletes a photo and, when its image was the primary, moves the primary to the
// first remaining photo's image (or clears it); one transaction. An id that
// names no photo changes nothing.
Status delete_entity_photo_row(sql::Database& db, std::int64_t id);

Status set_entity_photo_caption(sql::Database& db, std::int64_t id, std::string_view caption);

// Gives each photo id its position in `ids` (from 0), all or nothing.
Status reorder_entity_photo_rows(sql::Database& db, const std::vector<std::int64_t>& ids);

// Sets (or with none clears) the primary image of an entity, and its updated_at.
Status set_entity_primary_image(sql::Database& db, std::int64_t entity_id, std::optional<std::int64_t> image_id);

}  // namespace qwl::db
