// Commands of the image store, its orphan clean-up and book covers. Each
// decodes, calls the images or db module inside the project frame and encodes.
#include "commands_gen.h"
#include "db/covers.h"
#include "db/images.h"
#include "db/project.h"
#include "db/settings.h"
#include "images/images.h"

namespace qwl::cmd {

// ---- the image store ------------------------------------------------------------

Result<Json> upload_image(db::AppState& state, Bytes bytes, std::string mime) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // bytes and mime are moved into the store and must not be read after this call. The reply
        // is the id of the stored image, the one get_image_blob and delete_image_blob take.
        return Json(QWL_TRY(images::store_image(conn, std::move(bytes), std::move(mime))));
    });
}

Result<Json> get_image_blob(db::AppState& state, std::int64_t id) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        auto image = QWL_TRY(db::read_image_blob(conn, id));
        // A missing image is answered with null, not with an error, so callers must test the reply
        // before using it.
        if (!image) return Json(nullptr);
        // The image is moved into the encoder, since it is not needed afterwards and its bytes can
        // be large.
        return db::image_blob_json(std::move(*image));
    });
}

Result<Json> delete_image_blob(db::AppState& state, std::int64_t id) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::delete_image_row(conn, id));
        return Json(nullptr);
    });
}

// ---- orphans ------------------------------------------------------------------------

Result<Json> list_orphan_images(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Made as an array from the start, so that no orphans gives [] and not null.
        Json out = Json::array();
        for (std::int64_t id : QWL_TRY(db::find_orphan_images(conn))) out.push_back(id);
        return out;
    });
}

Result<Json> cleanup_orphan_images(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The reply is a count, not the ids. The cast settles on one unsigned integer type for the
        // JSON, whatever type the db module counts in.
        return Json(static_cast<std::uint64_t>(QWL_TRY(db::delete_orphan_images(conn))));
    });
}

// ---- book covers ----------------------------------------------------------------------

Result<Json> get_book_cover(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // There is no QWL_TRY here, unlike in get_image_blob: read_book_cover gives a cover or
        // nothing and has no error to pass on. Nothing becomes null.
        auto cover = db::read_book_cover(conn);
        if (!cover) return Json(nullptr);
        return db::book_cover_json(std::move(*cover));
    });
}

Result<Json> set_book_cover(db::AppState& state, Bytes data, std::string mimeType) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The image must be stored first, because its id is what the setting will hold. If storing
        // fails, the setting keeps its earlier value.
        std::int64_t id = QWL_TRY(images::store_image(conn, std::move(data), std::move(mimeType)));
        // Settings are text, so an id of 42 is written as "42", while the reply below carries it
        // as the number 42.
        QWL_TRY(db::set_book_setting_value(conn, db::kCoverImageKey, std::to_string(id)));
        return Json(id);
    });
}

Result<Json> clear_book_cover(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Uses the same key that set_book_cover writes; if the two differed, clearing would leave
        // the cover in place.
        QWL_TRY(db::delete_book_setting_value(conn, db::kCoverImageKey));
        return Json(nullptr);
    });
}

}  // namespace qwl::cmd
