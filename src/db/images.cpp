// The rows of `image_blobs`: lookup by content hash, insertion with a preview,
// the preview back-fill, the three readers and deletion.
#include "db/images.h"

#include <limits>

namespace qwl::db {

// Takes the image by value so that its bytes and type can be moved onwards; a caller that moves
// its argument in avoids copying a large image.
Json image_blob_json(StoredImage image) {
    Json j = Json::object();
    j["data"] = json_bytes(std::move(image.data));
    j["mime"] = std::move(image.mime);
    return j;
}

// Accepts one optional sign followed by ASCII digits and nothing else: "+7" and "007" give 7,
// while an empty text, "-", " 7" and "7a" give none.
std::optional<std::int64_t> parse_image_id(std::string_view t) {
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) return std::nullopt;
    // Accumulate towards the negative side, which has room for INT64_MIN.
    std::int64_t v = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        int d = c - '0';
        // Checks for overflow before it can happen. Division truncates towards zero, so with v at
        // -922337203685477580 a digit 8 passes and reaches INT64_MIN exactly, while a digit 9 is
        // refused.
        if (v < (kMin + d) / 10) return std::nullopt;
        v = v * 10 - d;
    }
    if (negative) return v;
    // Without a minus sign this means 9223372036854775808, one above the largest value, and
    // negating it would overflow.
    if (v == kMin) return std::nullopt;
    return -v;
}

Result<std::optional<std::int64_t>> find_image_by_hash(sql::Database& db, std::string_view hash) {
    return db.query_optional<std::int64_t>("SELECT id FROM image_blobs WHERE hash = ?1", hash);
}

Result<bool> image_has_preview(sql::Database& db, std::int64_t id) {
    // Only the NULL test is selected, so the preview bytes are not fetched.
    return db.query_value<bool>("SELECT preview_data IS NOT NULL FROM image_blobs WHERE id = ?1", id);
}

// Sets both preview columns together, because read_image_preview uses a preview only when neither
// is NULL.
Status update_image_preview(sql::Database& db, std::int64_t id, const Bytes& preview, std::string_view preview_mime) {
    QWL_TRY(db.execute("UPDATE image_blobs SET preview_data = ?1, preview_mime = ?2 WHERE id = ?3", preview,
                       preview_mime, id));
    return {};
}

Result<std::int64_t> insert_image_row(sql::Database& db, const Bytes& data, std::string_view mime,
                                      std::string_view hash, const Bytes& preview, std::string_view preview_mime) {
    QWL_TRY(db.execute("INSERT INTO image_blobs (data, mime, byte_size, hash, preview_data, preview_mime)\n"
                       "         VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                       data, mime, static_cast<std::int64_t>(data.size()), hash, preview, preview_mime));
    return db.last_insert_rowid();
}

Result<std::optional<StoredImage>> read_image_blob(sql::Database& db, std::int64_t id) {
    auto st = QWL_TRY(db.prepare("SELECT data, mime FROM image_blobs WHERE id = ?1"));
    QWL_TRY(st.bind_all(id));
    // No row is an empty optional, not an error; a failed step returns its error.
    if (!QWL_TRY(st.step())) return std::optional<StoredImage>{};
    StoredImage img;
    img.data = QWL_TRY(st.get_blob(0));
    img.mime = QWL_TRY(st.get_text(1));
    return std::optional<StoredImage>(std::move(img));
}

Result<std::optional<std::string>> read_image_hash(sql::Database& db, std::int64_t id) {
    return db.query_optional<std::string>("SELECT hash FROM image_blobs WHERE id = ?1", id);
}

Result<std::optional<StoredImage>> read_image_preview(sql::Database& db, std::int64_t id) {
    auto st = QWL_TRY(db.prepare("SELECT preview_data, preview_mime, data, mime FROM image_blobs WHERE id = ?1"));
    QWL_TRY(st.bind_all(id));
    if (!QWL_TRY(st.step())) return std::optional<StoredImage>{};
    StoredImage img;
    // Bytes and type are chosen as a pair: if either preview column is NULL, both come from the
    // original, so a type never describes the other image's bytes.
    if (!st.is_null(0) && !st.is_null(1)) {
        img.data = QWL_TRY(st.get_blob(0));
        img.mime = QWL_TRY(st.get_text(1));
    } else {
        img.data = QWL_TRY(st.get_blob(2));
        img.mime = QWL_TRY(st.get_text(3));
    }
    return std::optional<StoredImage>(std::move(img));
}

Status delete_image_row(sql::Database& db, std::int64_t id) {
    QWL_TRY(db.execute("DELETE FROM image_blobs WHERE id = ?1", id));
    return {};
}

}  // namespace qwl::db
