// Pictures of the image store inside a book. The book's HTML refers to them by
// the addresses the web view knows (the qwl-image scheme); the export replaces
// each by the path of a file inside the book and collects the picture, read
// once and optionally shrunk and re-encoded by the compression level.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/json.h"
#include "util/sqlite.h"

namespace qwl::epub {

struct ImageCompression {
    std::uint32_t max_edge = 0;
    std::uint8_t quality = 0;
};

// "minor", "balanced", "compact"; anything else embeds the stored bytes.
std::optional<ImageCompression> parse_compression_level(std::string_view level);

// The file extension for a media type ("bin" for one we do not know).
std::string_view epub_image_ext(std::string_view mime);

struct PreparedImage {
    Bytes bytes;
    std::string mime;
};

// The picture as it goes into the book under `level`: SVG unchanged; anything
// that decodes is scaled to fit the maximum edge (Lanczos-3) and encoded as PNG
// when it has alpha, else as JPEG at the level's quality; what cannot be
// decoded or encoded keeps its bytes and media type. Never fails.
PreparedImage prepare_epub_image(Bytes bytes, std::string mime, const ImageCompression& level);

struct EmbeddedImage {
    std::int64_t id = 0;
    std::string path;  // relative to OEBPS/: images/img-{id}.{ext}
    Bytes bytes;
    std::string mime;
};

// The pictures of one export, each read and encoded once, kept in the order
// of their first reference so that the same book gives the same archive.
class EmbeddedImages {
public:
    const EmbeddedImage* find(std::int64_t id) const;
    const EmbeddedImage& add(EmbeddedImage image);
    const std::vector<EmbeddedImage>& entries() const { return entries_; }
    // Hands the pictures over (when they go into the book); the table is
    // empty afterwards.
    std::vector<EmbeddedImage> take_entries() {
        std::vector<EmbeddedImage> out = std::move(entries_);
        entries_.clear();
        index_.clear();
        return out;
    }

private:
    std::vector<EmbeddedImage> entries_;
    std::unordered_map<std::int64_t, std::size_t> index_;
};

// Replaces every image-store address in an img tag's double-quoted src (and in
// a chapter heading's background url('…')) by the picture's path in the book,
// adding the picture to `images`. A reference whose picture cannot be read (no
// such id, an id out of range, a failed read) leaves no address behind: the img
// tag is removed and a background becomes none. Never fails.
std::string rewrite_epub_image_sources(std::string_view html, EmbeddedImages& images,
                                       const std::optional<ImageCompression>& level, sql::Database& db);

}  // namespace qwl::epub
