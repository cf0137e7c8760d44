// Entity photos and the primary photo. See entity_photos.h.
#include "db/entity_photos.h"

#include <tuple>

#include "db/ordering.h"

namespace qwl::db {
namespace {

// Keeps an entity's gallery rows and its primary image in step. Adding and deleting a photo each
// run in a transaction that changes the gallery first, then looks at the primary and, where
// needed, rewrites it through the same setter that callers can use directly. Captions and
// reordering touch only the photo rows, so a reorder does not change the primary.
Result<EntityPhoto> read_photo(const sql::Statement& st) {
    auto [id, entity, image, caption, order] =
        QWL_TRY((sql::read_row<std::int64_t, std::int64_t, std::int64_t, std::string, std::int64_t>(st)));
    return EntityPhoto{id, entity, image, std::move(caption), order};
}

// The entity's primary image: none when the entity has none or does not
// exist; a database error fails.
Result<std::optional<std::int64_t>> primary_image(sql::Database& db, std::int64_t entity_id) {
    // Two layers of optional: the outer is empty when no entity row matches, the inner when the
    // column is NULL. Both end up as none for the caller.
    auto row = QWL_TRY(
        db.query_optional<std::optional<std::int64_t>>("SELECT primary_photo_id FROM entities WHERE id = ?1", entity_id));
    if (!row) return std::optional<std::int64_t>{};
    return *row;
}

}  // namespace

Json entity_photo_json(const EntityPhoto& p) {
    Json j = Json::object();
    j["id"] = p.id;
    j["entity_id"] = p.entity_id;
    j["image_id"] = p.image_id;
    j["caption"] = p.caption;
    j["sort_order"] = p.sort_order;
    return j;
}

Result<std::vector<EntityPhoto>> list_entity_photo_rows(sql::Database& db, std::int64_t entity_id) {
    return db.query_map<EntityPhoto>(
        "SELECT id, entity_id, image_id, caption, sort_order FROM entity_photos WHERE entity_id = ?1 "
        "ORDER BY sort_order ASC, id ASC",
        read_photo, entity_id);
}

Result<std::int64_t> insert_entity_photo(sql::Database& db, std::int64_t entity_id, std::int64_t image_id,
                                         std::string_view caption) {
    // Any failure below returns before the commit, so a photo is not committed without the primary
    // check that belongs to it.
    auto tx = QWL_TRY(db.transaction());
    std::int64_t max = QWL_TRY(db.query_value<std::int64_t>(
        "SELECT COALESCE(MAX(sort_order), -1) FROM entity_photos WHERE entity_id = ?1", entity_id));
    QWL_TRY(db.execute("INSERT INTO entity_photos (entity_id, image_id, caption, sort_order) VALUES (?1, ?2, ?3, ?4)",
                       entity_id, image_id, caption, max + 1));
    // Taken right after the INSERT, before other statements run on the connection.
    std::int64_t photo_id = db.last_insert_rowid();
    // Tests whether a primary is present, not its value, so an image id of 0 would count as one.
    // The image id is stored, not the photo id.
    if (!QWL_TRY(primary_image(db, entity_id))) QWL_TRY(set_entity_primary_image(db, entity_id, image_id));
    QWL_TRY(tx.commit());
    return photo_id;
}

Status delete_entity_photo_row(sql::Database& db, std::int64_t id) {
    auto tx = QWL_TRY(db.transaction());
    // The photo's entity and image; no row means nothing to hand over.
    std::optional<std::tuple<std::int64_t, std::int64_t>> found;
    {
        // Must run before the DELETE, since the row is the only source here for the entity and
        // image. The block ends the statement's life before the writes.
        auto st = QWL_TRY(db.prepare("SELECT entity_id, image_id FROM entity_photos WHERE id = ?1"));
        QWL_TRY(st.bind_all(id));
        if (QWL_TRY(st.step())) found = QWL_TRY((sql::read_row<std::int64_t, std::int64_t>(st)));
    }
    QWL_TRY(db.execute("DELETE FROM entity_photos WHERE id = ?1", id));
    if (found) {
        auto [entity_id, image] = *found;
        auto primary = QWL_TRY(primary_image(db, entity_id));
        // A primary set to some other image, even one outside the gallery, is left alone.
        if (primary && *primary == image) {
            // Runs after the DELETE so the removed photo cannot be chosen, and sorts as the
            // gallery list does. If images 8 and 9 remain at orders 1 and 2, the primary becomes
            // 8; with no photo left, `next` is empty and clears it.
            auto next = QWL_TRY(db.query_optional<std::int64_t>(
                "SELECT image_id FROM entity_photos WHERE entity_id = ?1 ORDER BY sort_order ASC, id ASC LIMIT 1",
                entity_id));
            QWL_TRY(set_entity_primary_image(db, entity_id, next));
        }
    }
    return tx.commit();
}

Status set_entity_photo_caption(sql::Database& db, std::int64_t id, std::string_view caption) {
    QWL_TRY(db.execute("UPDATE entity_photos SET caption = ?1 WHERE id = ?2", caption, id));
    return {};
}

Status reorder_entity_photo_rows(sql::Database& db, const std::vector<std::int64_t>& ids) {
    return write_positions(db, "UPDATE entity_photos SET sort_order = ?1 WHERE id = ?2", ids);
}

Status set_entity_primary_image(sql::Database& db, std::int64_t entity_id, std::optional<std::int64_t> image_id) {
    // Opens no transaction of its own, so it joins the one held by insert or delete. updated_at
    // moves even when the image stays the same.
    QWL_TRY(db.execute("UPDATE entities SET primary_photo_id = ?1, updated_at = CURRENT_TIMESTAMP WHERE id = ?2",
                       image_id, entity_id));
    return {};
}

}  // namespace qwl::db
