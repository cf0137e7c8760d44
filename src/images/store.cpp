// store_image: normalisation, preview, hash and the de-duplicating insert,
// with the diagnostic lines that let a slow upload be traced step by step.
#include <chrono>
#include <future>
#include <system_error>

#include <fmt/format.h>

#include "db/images.h"
#include "images/exif.h"
#include "images/images.h"
#include "images/resize.h"
#include "images/sha256.h"
#include "util/log.h"

namespace qwl::images {
namespace {

constexpr const char* kStoreLog = "app_lib::images";

using Clock = std::chrono::steady_clock;

long long millis_since(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

std::string mib(std::size_t bytes) { return fmt::format("{:.1f}", double(bytes) / 1048576.0); }

// A MIME type comes from the page and may be any text; in a log line it must
// stay on its line and stay short.
std::string loggable(std::string_view text) {
    constexpr std::size_t kMax = 200;
    std::string out;
    for (std::size_t i = 0; i < text.size() && out.size() < kMax; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) out += fmt::format("\\x{:02x}", c);
        else out += char(c);
    }
    if (out.size() >= kMax && text.size() > kMax) out += "...";
    return out;
}

std::string short_hash(const std::string& hash) { return hash.substr(0, 12); }

}  // namespace

namespace {

// The preview of a decoded picture shown turned by `orientation`: none when
// the upright picture fits the preview box. Scaling comes before turning, so
// only the small picture is turned; the triangle filter gives the same
// pixels in either order.
std::optional<Encoded> preview_of(const Image& img, int orientation) {
    const bool turned = orientation >= 5;
    const std::uint32_t upright_w = turned ? img.height : img.width;
    const std::uint32_t upright_h = turned ? img.width : img.height;
    if (upright_w <= kPreviewBox && upright_h <= kPreviewBox) return std::nullopt;
    Size size = fit_inside(upright_w, upright_h, kPreviewBox);
    const std::uint32_t w = turned ? size.height : size.width, h = turned ? size.width : size.height;
    // Averaging whole blocks first makes the filter's work that of a picture
    // a few times the preview's size, not of the full one.
    const std::uint32_t factor = shrink_factor(img.width, img.height, w, h);
    Image scaled = factor > 1 ? resize_triangle(shrink_box(img, factor), w, h) : resize_triangle(img, w, h);
    if (orientation != 1) scaled = apply_orientation(scaled, orientation);
    return try_encode_image(scaled, kPreviewJpegQuality);
}

// An upload's canonical form and, when making it meant decoding the upload,
// the decoded picture (as the file holds it, not turned) with the orientation
// that turns it into the canonical pixels: the preview is made from the same
// pixels instead of decoding the canonical bytes once more.
struct Canonical {
    Encoded encoded;
    std::optional<Image> source;
    int orientation = 1;
    // The preview of `source` turned by `orientation`, when it was made while
    // the canonical form was encoded.
    std::optional<std::optional<Encoded>> preview;
};

Canonical normalise(Bytes upload, std::string mime, bool with_preview) {
    // GIF (animations) and SVG (not pixels) are kept as sent when the page
    // names them exactly so; anything else is judged by its content.
    if (mime == "image/gif" || mime == "image/svg+xml") return {{std::move(upload), std::move(mime)}, {}, 1};
    if (guess_format(upload) == Format::Unknown) return {{std::move(upload), std::move(mime)}, {}, 1};
    // Upright pictures are never decoded, so ordinary uploads keep their exact bytes.
    int orientation = picture_orientation(upload);
    if (orientation == 1) return {{std::move(upload), std::move(mime)}, {}, 1};
    auto decoded = decode_image(upload);
    if (!decoded.ok()) return {{std::move(upload), std::move(mime)}, {}, 1};
    Canonical out{{}, std::move(decoded).take(), orientation, {}};
    // The preview only reads the decoded pixels, as the encoder does: it is
    // made on a second thread meanwhile (declared after `out`, so it is
    // waited for before the pixels go, whatever happens here).
    std::future<std::optional<Encoded>> preview;
    if (with_preview) {
        try {
            preview = std::async(std::launch::async, [&out] { return preview_of(*out.source, out.orientation); });
        } catch (const std::system_error&) {
            // No thread to be had: the preview is made afterwards instead.
        }
    }
    // The upright picture is made a band of rows at a time as the encoder
    // takes them: never a second whole copy beside the decoded one.
    auto encoded = try_encode_image(upright_rows(*out.source, orientation), kCanonicalJpegQuality);
    std::optional<std::optional<Encoded>> made;
    if (preview.valid()) made = preview.get();
    if (encoded) {
        out.encoded = std::move(*encoded);
        out.preview = std::move(made);
    } else {
        // Kept as uploaded: its preview is then of the pixels as stored.
        out.encoded = {std::move(upload), std::move(mime)};
        out.orientation = 1;
    }
    return out;
}

// The preview of a stored row's canonical form.
std::optional<Encoded> preview_for(const Canonical& canon) {
    if (canon.source && canon.encoded.bytes.size() >= kPreviewMinBytes)
        return canon.preview ? *canon.preview : preview_of(*canon.source, canon.orientation);
    return scaled_preview(canon.encoded.bytes, canon.encoded.mime);
}

}  // namespace

Encoded canonical_form(Bytes upload, std::string mime) { return normalise(std::move(upload), std::move(mime), false).encoded; }

std::optional<Encoded> scaled_preview(const Bytes& bytes, const std::string& mime) {
    if (mime == "image/svg+xml" || bytes.size() < kPreviewMinBytes) return std::nullopt;
    // Only the preview's size is needed: a JPEG decodes at a fraction of its size.
    auto decoded = decode_image(bytes, kPreviewBox);
    if (!decoded.ok()) {
        log::warn(kStoreLog, "[images] generate_preview: decode failed ({}): {} — storing original as preview",
                  loggable(mime), decoded.error());
        return std::nullopt;
    }
    return preview_of(decoded.value(), 1);
}

Result<std::int64_t> store_image(sql::Database& db, Bytes bytes, std::string mime) {
    const auto started = Clock::now();
    const std::size_t orig_size = bytes.size();
    const std::string orig_mime = loggable(mime);
    log::info(kStoreLog, "[images] upload_image entered: {}MB ({})", mib(orig_size), orig_mime);

    const auto norm_started = Clock::now();
    Canonical normal = normalise(std::move(bytes), std::move(mime), true);
    const Encoded& canon = normal.encoded;
    const long long normalize_ms = millis_since(norm_started);
    const std::string hash = QWL_TRY(sha256_hex(canon.bytes));

    if (auto existing = QWL_TRY(db::find_image_by_hash(db, hash))) {
        const std::int64_t id = *existing;
        auto has_preview = db::image_has_preview(db, id);
        if (!has_preview.ok() || !has_preview.value()) {
            auto preview = preview_for(normal);
            normal.source.reset();
            const Bytes& pbytes = preview ? preview->bytes : canon.bytes;
            const std::string& pmime = preview ? preview->mime : canon.mime;
            QWL_TRY(db::update_image_preview(db, id, pbytes, pmime));
            log::info(kStoreLog, "[images] backfilled preview for existing id={} ({}MB preview)", id, mib(pbytes.size()));
        }
        log::info(kStoreLog, "[images] upload DEDUP hit -> returning existing id={} hash={} bytes={}", id,
                  short_hash(hash), canon.bytes.size());
        return id;
    }

    const auto preview_started = Clock::now();
    auto preview = preview_for(normal);
    normal.source.reset();  // the decoded pixels are not needed for the insert
    const long long preview_ms = millis_since(preview_started);
    const Bytes& pbytes = preview ? preview->bytes : canon.bytes;
    const std::string& pmime = preview ? preview->mime : canon.mime;
    log::info(kStoreLog,
              "[images] upload id-pending: orig={}MB ({}) -> canonical={}MB ({}) preview={}MB ({}) | normalize={}ms "
              "preview_gen={}ms total={}ms",
              mib(orig_size), orig_mime, mib(canon.bytes.size()), loggable(canon.mime), mib(pbytes.size()),
              loggable(pmime), normalize_ms, preview_ms, millis_since(started));

    const std::int64_t id = QWL_TRY(db::insert_image_row(db, canon.bytes, canon.mime, hash, pbytes, pmime));
    log::info(kStoreLog, "[images] upload NEW row -> id={} hash={} bytes={} mime={}", id, short_hash(hash),
              canon.bytes.size(), loggable(canon.mime));
    return id;
}

}  // namespace qwl::images
