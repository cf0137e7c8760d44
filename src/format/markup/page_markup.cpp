// Images and rich-text nodes of the typesetting markup.
#include "format/markup/page_markup.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "db/images.h"
#include "format/markup/category_settings.h"
#include "format/markup/markup_text.h"
#include "images/codec.h"
#include "util/log.h"
#include "util/unicode.h"

namespace qwl::format {
namespace {

// Turns stored picture references and rich-text JSON into Typst markup. render_content_node starts
// render_node at depth 0; that function writes block nodes, recurses through containers it does
// not know and leaves inline text to render_text_marks. Pictures pass through resolve_image_path,
// which adds their bytes to the caller's shared ImageFileMap and returns the path that the markup
// names. The map must therefore reach the engine together with the markup. A node or picture that
// cannot be used adds nothing, and the rest is still written.
constexpr std::string_view kSchemePrefix = "qwl-image://";
constexpr std::string_view kHttpPrefix = "http://qwl-image.localhost/";
constexpr std::string_view kHttpsPrefix = "https://qwl-image.localhost/";

// Nodes nested deeper than this are not rendered: stored documents never come
// near it, and the renderer recurses once per level.
constexpr int kMaxNodeDepth = 200;

// `inner` must be finished markup. "left", an empty value and unknown values return it unwrapped,
// so it follows the surrounding alignment.
std::string aligned(std::string_view text_align, const std::string& inner, bool allow_justify) {
    if (text_align == "right") return "#align(right)[" + inner + "]";
    if (text_align == "center") return "#align(center)[" + inner + "]";
    if (allow_justify && text_align == "justify") return "#par(justify: true)[" + inner + "]";
    return inner;
}

void render_node(const JsonIn& node, std::string& out, ImageFileMap& images, sql::Database& db, bool preview,
                 int depth) {
    // A node too deep or of the wrong kind is dropped with all its children, without a message.
    if (depth > kMaxNodeDepth || !node.is_object()) return;
    std::string type = json_text(node, "type").value_or("");
    const JsonIn* attrs = json_member(node, "attrs");
    // Static, so that the reference `a` always has an object to point to. With missing attributes
    // each lookup below simply takes its default.
    static const JsonIn kNoAttrs = JsonIn::object();
    const JsonIn& a = attrs && attrs->is_object() ? *attrs : kNoAttrs;
    std::string text_align = json_text(a, "textAlign").value_or("");

    if (type == "image") {
        auto id = json_integer(a, "imageId");
        if (!id) return;
        auto file = resolve_image_path(fmt::format("qwl-image://{}", *id), images, db, preview);
        if (!file) return;
        std::string width;
        // Without a width the argument is left out; a width that cannot be read becomes auto
        // through css_size_to_pt.
        if (auto w = json_text(a, "width"); w && !w->empty()) width = ", width: " + css_size_to_pt(*w);
        out += fmt::format("#align(center)[#image(\"{}\"{})]\n\n", file->path, width);
    } else if (type == "heading") {
        std::int64_t level = 2;
        // Levels outside 1 to 6 are pulled to the nearest end: 0 becomes 1 and 9 becomes 6. A
        // missing level stays 2.
        if (auto l = json_integer(a, "level")) level = std::clamp<std::int64_t>(*l, 1, 6);
        std::string heading = fmt::format("#heading(level: {}, outlined: false)[{}]\n\n", level,
                                          render_text_marks(json_member(node, "content")));
        if (text_align == "right" || text_align == "center")
            out += aligned(text_align, heading, false) + "\n";
        else
            out += heading;
    } else if (type == "paragraph") {
        std::string inner = render_text_marks(json_member(node, "content"));
        // Blank source lines would collapse into one paragraph break, so an empty paragraph is
        // written as a space of 1em. One holding only a hard break is not empty, because its
        // backslash survives the trim.
        if (unicode::trim_white_space(inner).empty()) {
            out += "#v(1em)\n\n";
        } else {
            out += aligned(text_align, inner, true) + "\n\n";
        }
    } else if (type == "hardBreak") {
        out += " \\\n";
    } else if (type == "horizontalRule") {
        out += "#line(length: 100%)\n\n";
    } else if (const JsonIn* children = json_member(node, "content"); children && children->is_array()) {
        // Containers without a branch of their own, such as lists or quotes, lose their frame but
        // keep their contents: each child is rendered as if it stood alone.
        for (const auto& child : *children) render_node(child, out, images, db, preview, depth + 1);
    }
}

}  // namespace

// 64-bit FNV-1a: each byte is mixed in before the multiplication, which wraps modulo 2^64. The
// bytes are read as unsigned, since a negative char would be sign-extended and change the result
// from one platform to another.
std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    return h;
}

// The match is exact, and any other type, an empty one included, is named png.
std::string_view image_extension(std::string_view mime) {
    if (mime == "image/svg+xml") return "svg";
    if (mime == "image/jpeg" || mime == "image/jpg") return "jpg";
    if (mime == "image/webp") return "webp";
    if (mime == "image/gif") return "gif";
    return "png";
}

std::optional<ImageFile> resolve_image_path(std::string_view reference, ImageFileMap& images, sql::Database& db,
                                            bool preview) {
    // The shortest accepted prefix has 12 characters, so anything shorter cannot match.
    if (reference.size() <= 11) return std::nullopt;
    std::string_view rest;
    if (reference.starts_with(kSchemePrefix)) rest = reference.substr(kSchemePrefix.size());
    else if (reference.starts_with(kHttpPrefix)) rest = reference.substr(kHttpPrefix.size());
    else if (reference.starts_with(kHttpsPrefix)) rest = reference.substr(kHttpsPrefix.size());
    else return std::nullopt;
    // The query goes first, because a slash inside it would otherwise be taken for the last path
    // separator. From "thumb/42/?v=3" this leaves "thumb/42/", then "thumb/42", and the last
    // segment gives "42".
    rest = rest.substr(0, rest.find_first_of("?#"));
    while (rest.ends_with('/')) rest.remove_suffix(1);
    if (auto slash = rest.rfind('/'); slash != std::string_view::npos) rest = rest.substr(slash + 1);
    auto id = db::parse_image_id(rest);
    if (!id) return std::nullopt;
    auto stored = preview ? db::read_image_preview(db, *id) : db::read_image_blob(db, *id);
    // A failed read and an image that is not stored are treated alike. ok() has to be tested
    // before value() is used.
    if (!stored.ok() || !stored.value()) return std::nullopt;
    const auto& image = *stored.value();
    // The engine decodes what it is given: a picture whose header declares
    // more pixels than any decoder here may hold is left out of the book.
    if (auto too_large = images::check_picture_header(image.data); !too_large.ok()) {
        log::warn("app_lib::format", "[format] image {} left out: {}", *id, too_large.error());
        return std::nullopt;
    }
    std::string bytes(image.data.begin(), image.data.end());
    ImageFile file;
    file.extension = std::string(image_extension(image.mime));
    // The name comes from the contents, so a picture used many times, or stored under several ids
    // with the same type, has one path. The hash must be taken before the bytes are moved into the
    // map.
    file.path = fmt::format("/qwl-img-{:x}.{}", fnv1a64(bytes), file.extension);
    // An existing entry is kept and the new copy dropped.
    images.try_emplace(file.path, std::move(bytes));
    return file;
}

std::string css_size_to_pt(std::string_view css) {
    if (css.size() >= 2 && css.ends_with("px")) {
        std::string_view number = css;
        while (number.ends_with("px")) number.remove_suffix(2);
        double v = 0;
        auto r = std::from_chars(number.data(), number.data() + number.size(), v);
        // The whole text before the unit must be a number: "10 px" and a bare "px" give auto.
        if (number.empty() || r.ec != std::errc() || r.ptr != number.data() + number.size() || !std::isfinite(v))
            return "auto";
        // CSS counts 96 px to the inch and Typst 72 pt, hence 0.75: "100px" becomes "75pt". A
        // negative size converts too, but the length check then turns it into auto.
        std::string pt = markup_number(v * 0.75) + "pt";
        return is_markup_length(pt) ? pt : "auto";
    }
    // Percentages and other lengths pass as they are, when they are lengths.
    return is_markup_length(css) ? std::string(css) : "auto";
}

void heading_image_block(std::string& out, std::string_view image_ref, std::string_view configured_position,
                         std::string_view key, std::string_view alignment, double width_pct, double base_size_pt,
                         ImageFileMap& images, sql::Database& db, bool preview) {
    // `key` names the spot being written. A caller can offer the image at several spots, and it
    // appears only where the configured position matches.
    if (image_ref.empty() || configured_position != key) return;
    auto file = resolve_image_path(image_ref, images, db, preview);
    if (!file) return;
    // Keeps the image visible and inside the text width: 0 becomes 1% and 250 becomes 100%.
    double width = std::clamp(width_pct, 1.0, 100.0);
    out += fmt::format("#align({})[#image(\"{}\", width: {}%)]\n", markup_alignment(alignment, "center"), file->path,
                       markup_number(width));
    // The gap below the image is half the base size, 5.5pt for a base of 11pt. It is written only
    // after an image that resolved.
    out += fmt::format("#v({}pt)\n", markup_number(base_size_pt / 2));
}

void render_content_node(const JsonIn& node, std::string& out, ImageFileMap& images, sql::Database& db,
                         bool preview) {
    render_node(node, out, images, db, preview, 0);
}

std::string render_text_marks(const JsonIn* nodes) {
    std::string out;
    // A null pointer is accepted, so the result of json_member can be passed straight in.
    if (!nodes || !nodes->is_array()) return out;
    for (const auto& node : *nodes) {
        if (!node.is_object()) continue;
        auto type = json_text(node, "type");
        if (type == "hardBreak") {
            out += " \\\n";
            continue;
        }
        if (type != "text") continue;
        auto text = json_text(node, "text");
        if (!text) continue;
        // Escaping comes before the marks; done later, it would turn the wrappers themselves into
        // visible text.
        std::string m = escape_typst(*text);
        std::optional<std::string> font_size, font_family;
        if (const JsonIn* marks = json_member(node, "marks"); marks && marks->is_array()) {
            for (const auto& mark : *marks) {
                std::string mt = json_text(mark, "type").value_or("");
                const char* wrapper = nullptr;
                if (mt == "bold" || mt == "strong") wrapper = "strong";
                else if (mt == "italic" || mt == "em") wrapper = "emph";
                else if (mt == "underline") wrapper = "underline";
                else if (mt == "strike" || mt == "s") wrapper = "strike";
                else if (mt == "superscript") wrapper = "super";
                else if (mt == "subscript") wrapper = "sub";
                if (wrapper) {
                    // Marks wrap in their stored order, the first innermost: bold then italic
                    // gives #emph[#strong[x]]. Unknown marks are skipped and the text is kept.
                    m = fmt::format("#{}[{}]", wrapper, m);
                } else if (mt == "textStyle") {
                    const JsonIn* attrs = json_member(mark, "attrs");
                    if (!attrs) continue;
                    // Style values are only collected here and applied once after the loop,
                    // outside all wrappers. If several marks set the same property, the last one
                    // wins.
                    if (auto s = json_text(*attrs, "fontSize"); s && !s->empty()) font_size = *s;
                    if (auto f = json_text(*attrs, "fontFamily"); f && !f->empty()) font_family = *f;
                }
            }
        }
        if (font_size || font_family) {
            std::string props;
            if (font_family) {
                std::string family = first_font_family(*font_family);
                if (!family.empty()) props = "font: \"" + escape_typst_string(family) + "\"";
            }
            // A size that is no length is left out: written as code it could
            // end the call and open markup of its own.
            if (font_size && is_markup_length(*font_size)) {
                if (!props.empty()) props += ", ";
                props += "size: " + *font_size;
            }
            // If both values were turned away, the call has no arguments and leaves the text's
            // look unchanged.
            m = "#text(" + props + ")[" + m + "]";
        }
        out += m;
    }
    return out;
}

}  // namespace qwl::format
