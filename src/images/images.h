// The image store of a project: every picture lives once in `image_blobs`,
// normalised (turned upright when its EXIF orientation asks for it), hashed
// with SHA-256 and de-duplicated by that hash, with a preview of at most
// 1000 x 1000 pixels for the pictures large enough to need one. Pictures are
// served to the web view by the `qwl-image` scheme (lib/schemes.h).
//
//     std::int64_t id = QWL_TRY(images::store_image(db, bytes, "image/jpeg"));
//
// Content that cannot be recognised, decoded or re-encoded is never an error:
// it is stored as received and is its own preview. Only database errors fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "images/codec.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::images {

// Files smaller than this (96 KiB) are their own preview, undecoded.
inline constexpr std::size_t kPreviewMinBytes = 98'304;
// Previews fit inside this many pixels on each side.
inline constexpr std::uint32_t kPreviewBox = 1000;
inline constexpr int kCanonicalJpegQuality = 95;
inline constexpr int kPreviewJpegQuality = 75;

// The canonical form of an upload: the upload itself, unless the given MIME
// type is not exactly "image/gif" or "image/svg+xml", the content is a PNG,
// JPEG, GIF or WebP with an EXIF orientation other than upright, and it
// decodes; then the upright picture encoded as PNG (with alpha) or JPEG
// (quality 95).
Encoded canonical_form(Bytes upload, std::string mime);

// The preview of canonical bytes, or none when the bytes are their own
// preview: SVG, under 96 KiB, not decodable (logged as a warning), at most
// 1000 pixels a side, or not encodable once scaled.
std::optional<Encoded> scaled_preview(const Bytes& bytes, const std::string& mime);

// Normalises, hashes and stores a picture; returns the id of the row that
// holds it (an existing row when the same canonical bytes are stored already,
// whose missing preview is then filled in). The caller holds the project lock.
Result<std::int64_t> store_image(sql::Database& db, Bytes bytes, std::string mime);

}  // namespace qwl::images
