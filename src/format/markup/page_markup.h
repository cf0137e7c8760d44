// Images and rich text in the typesetting markup: how an image-store
// reference becomes a file the engine can read (named by a hash of its bytes,
// so one picture used many times is one file), how a CSS width becomes a
// length, the chapter-heading image block, and the markup of the rich-text
// documents the matter-page editor stores.
//
// Nothing here fails: an image that does not resolve and a node that is not
// what its type says append nothing, and the rest is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "format/engine/compile.h"
#include "util/json.h"
#include "util/sqlite.h"

namespace qwl::format {

// 64-bit FNV-1a of the bytes.
std::uint64_t fnv1a64(std::string_view bytes);

// "png", "svg", "webp", "gif" or "jpg" for a stored MIME type (png for any
// type not known).
std::string_view image_extension(std::string_view mime);

struct ImageFile {
    std::string path;       // "/qwl-img-<hash>.<ext>"
    std::string extension;
};

// Resolves "qwl-image://ID", "http://qwl-image.localhost/.../ID" or the https
// form (query and fragment cut, trailing slashes dropped) to the image's file,
// entering its bytes into `images` unless the path is there already. With
// `preview` the stored preview copy is used when the row has one. Nothing for
// another form, an id that is not a decimal 64-bit integer, a missing row or
// a database error.
std::optional<ImageFile> resolve_image_path(std::string_view reference, ImageFileMap& images, sql::Database& db,
                                            bool preview);

// A CSS width as a markup length: "50%" stays, "300px" gives "225pt", other
// lengths stay. A text that would not read as a length gives "auto".
std::string css_size_to_pt(std::string_view css);

// The image block at one of the four places of a chapter heading: appended
// only when `image_ref` is set, `configured_position` is `key` and the image
// resolves. The width is clamped to 1..100 percent and followed by a space of
// half `base_size_pt`. An alignment other than left, center or right gives
// center.
void heading_image_block(std::string& out, std::string_view image_ref, std::string_view configured_position,
                         std::string_view key, std::string_view alignment, double width_pct, double base_size_pt,
                         ImageFileMap& images, sql::Database& db, bool preview);

// Appends the markup of one block node of a rich-text document: paragraphs,
// headings, images, rules and hard breaks; any other node appends its
// children in order.
void render_content_node(const JsonIn& node, std::string& out, ImageFileMap& images, sql::Database& db,
                         bool preview);

// The markup of a paragraph's or heading's inline nodes (its "content"
// array, or nothing): texts with their marks and hard breaks.
std::string render_text_marks(const JsonIn* nodes);

}  // namespace qwl::format
