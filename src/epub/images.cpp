// Image references of the book's HTML, the compression levels and the
// re-encoding of one picture.
#include "epub/images.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <charconv>
#include <memory>

#include "db/images.h"
#include "images/codec.h"
#include "images/resize.h"
#include "util/log.h"

namespace qwl::epub {
namespace {

constexpr std::string_view kLogTarget = "app_lib::epub";

// The three address forms the web view uses for a stored picture, an optional
// version segment, then the id.
#define QWL_IMAGE_ADDRESS R"re((?:qwl-image://(?:localhost/)?|https?://qwl-image\.localhost/)(?:v\d+/)?(\d+))re"
constexpr const char* kImgPattern = R"re((<img[^>]*?\ssrc="))re" QWL_IMAGE_ADDRESS R"re(("))re";
constexpr const char* kBackgroundPattern = R"re((url\('))re" QWL_IMAGE_ADDRESS R"re(('\)))re";
#undef QWL_IMAGE_ADDRESS

struct CodeDeleter {
    void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;

Code compile(const char* pattern) {
    int code = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_CASELESS | PCRE2_MATCH_INVALID_UTF, &code,
                                   &offset, nullptr);
    // The patterns are fixed: failing to compile one is a programming error.
    if (!re) std::abort();
    pcre2_jit_compile(re, PCRE2_JIT_COMPLETE);
    return Code(re);
}

const pcre2_code* img_pattern() {
    static const Code re = compile(kImgPattern);
    return re.get();
}
const pcre2_code* background_pattern() {
    static const Code re = compile(kBackgroundPattern);
    return re.get();
}

std::optional<std::int64_t> parse_id(std::string_view digits) {
    std::int64_t id = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return id;
}

// The picture's entry, reading and preparing it on first use; none when it
// cannot be read.
const EmbeddedImage* resolve(std::string_view digits, EmbeddedImages& images,
                             const std::optional<ImageCompression>& level, sql::Database& db) {
    auto id = parse_id(digits);
    if (!id) {
        log::info(kLogTarget, "[epub] image id {} is out of range; its reference is left out", digits);
        return nullptr;
    }
    if (const EmbeddedImage* known = images.find(*id)) return known;
    auto stored = db::read_image_blob(db, *id);
    if (!stored.ok() || !stored.value()) {
        log::info(kLogTarget, "[epub] image {} could not be read{}; its reference is left out", *id,
                  stored.ok() ? "" : ": " + stored.error());
        return nullptr;
    }
    Bytes bytes = std::move(stored.value()->data);
    std::string mime = std::move(stored.value()->mime);
    if (level) {
        PreparedImage p = prepare_epub_image(std::move(bytes), std::move(mime), *level);
        bytes = std::move(p.bytes);
        mime = std::move(p.mime);
    }
    EmbeddedImage e;
    e.id = *id;
    e.path = "images/img-" + std::to_string(*id) + "." + std::string(epub_image_ext(mime));
    e.bytes = std::move(bytes);
    e.mime = std::move(mime);
    return &images.add(std::move(e));
}

// One pass of `re` over `html`. `on_missing(match, tail)` gives the text that
// replaces a reference whose picture cannot be read and may consume more of
// the text after the match (it returns how many bytes of `tail` it took).
template <class Missing>
std::string rewrite(std::string_view html, const pcre2_code* re, EmbeddedImages& images,
                    const std::optional<ImageCompression>& level, sql::Database& db, Missing&& on_missing) {
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> md(pcre2_match_data_create_from_pattern(re, nullptr));
    std::string out;
    std::size_t pos = 0;
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(html.data());
    while (pos <= html.size()) {
        int rc = pcre2_match(re, subject, html.size(), pos, 0, md.get(), nullptr);
        if (rc < 4) break;  // no match (or a matching error: the rest stays as it is)
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
        auto group = [&](int g) { return html.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]); };
        if (out.empty()) out.reserve(html.size());
        out.append(html.substr(pos, ov[0] - pos));
        std::size_t end = ov[1];
        if (const EmbeddedImage* e = resolve(group(2), images, level, db)) {
            out.append(group(1)).append(e->path).append(group(3));
        } else {
            end += on_missing(out, html.substr(end));
        }
        pos = end;
        if (ov[1] == ov[0]) ++pos;  // cannot happen with these patterns; never loop on an empty match
    }
    if (pos == 0) return std::string(html);
    if (pos < html.size()) out.append(html.substr(pos));
    return out;
}

}  // namespace

std::optional<ImageCompression> parse_compression_level(std::string_view level) {
    if (level == "minor") return ImageCompression{2500, 90};
    if (level == "balanced") return ImageCompression{2000, 85};
    if (level == "compact") return ImageCompression{1500, 70};
    return std::nullopt;
}

std::string_view epub_image_ext(std::string_view mime) {
    if (mime == "image/png") return "png";
    if (mime == "image/jpeg" || mime == "image/jpg") return "jpg";
    if (mime == "image/webp") return "webp";
    if (mime == "image/gif") return "gif";
    if (mime == "image/svg+xml") return "svg";
    return "bin";
}

PreparedImage prepare_epub_image(Bytes bytes, std::string mime, const ImageCompression& level) {
    if (mime == "image/svg+xml") return {std::move(bytes), std::move(mime)};
    auto decoded = images::decode_image(images::ByteView(bytes.data(), bytes.size()));
    if (!decoded.ok()) return {std::move(bytes), std::move(mime)};
    images::Image img = std::move(decoded).take();
    if (img.width > level.max_edge || img.height > level.max_edge) {
        images::Size size = images::fit_inside(img.width, img.height, level.max_edge);
        img = images::resize_lanczos3(img, size.width, size.height);
    }
    if (img.has_alpha()) {
        auto png = images::encode_png(img);
        if (!png.ok()) return {std::move(bytes), std::move(mime)};
        return {std::move(png).take(), "image/png"};
    }
    auto jpeg = images::encode_jpeg(images::to_rgb8(img), level.quality);
    if (!jpeg.ok()) return {std::move(bytes), std::move(mime)};
    return {std::move(jpeg).take(), "image/jpeg"};
}

const EmbeddedImage* EmbeddedImages::find(std::int64_t id) const {
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : &entries_[it->second];
}

const EmbeddedImage& EmbeddedImages::add(EmbeddedImage image) {
    index_.emplace(image.id, entries_.size());
    entries_.push_back(std::move(image));
    return entries_.back();
}

std::string rewrite_epub_image_sources(std::string_view html, EmbeddedImages& images,
                                       const std::optional<ImageCompression>& level, sql::Database& db) {
    // An unreadable picture's img tag goes whole: the match ends inside the
    // tag, so the rest of it up to its '>' goes too.
    std::string pass = rewrite(html, img_pattern(), images, level, db, [](std::string&, std::string_view tail) {
        std::size_t gt = tail.find('>');
        return gt == std::string_view::npos ? std::size_t(0) : gt + 1;
    });
    // A heading's background picture that cannot be read: no background.
    return rewrite(pass, background_pattern(), images, level, db, [](std::string& out, std::string_view) {
        out.append("none");
        return std::size_t(0);
    });
}

}  // namespace qwl::epub
