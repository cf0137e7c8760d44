// Reading a book's cover through its setting and the image store.
#include "db/covers.h"

#include "db/settings.h"

namespace qwl::db {

Json book_cover_json(BookCover cover) {
    Json j = Json::object();
    j["data"] = json_bytes(std::move(cover.data));
    j["mime_type"] = std::move(cover.mime_type);
    return j;
}

std::optional<BookCover> read_book_cover(sql::Database& db) {
    std::optional<std::string> text;
    if (auto scoped = get_book_setting_value(db, kCoverImageKey); scoped.ok()) text = std::move(scoped.value());
    // The book may not resolve (a file without books): the project-wide key
    // still names a cover then.
    if (!text) {
        auto plain = get_setting(db, kCoverImageKey);
        if (plain.ok()) text = std::move(plain.value());
    }
    if (!text) return std::nullopt;
    // The stored text as it is: white space around the digits is no id.
    auto id = parse_image_id(*text);
    if (!id) return std::nullopt;
    auto image = read_image_blob(db, *id);
    if (!image.ok() || !image.value()) return std::nullopt;
    return BookCover{std::move(image.value()->data), std::move(image.value()->mime)};
}

}  // namespace qwl::db
