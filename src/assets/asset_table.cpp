// Lookup and serving of the embedded front end. The packed table is a small
// header, an index of (path, stream) offsets sorted by path, and the bytes;
// lookups are a binary search over the index, with no copy of the table.
#include "assets/asset_table.h"

#include <algorithm>
#include <cstring>

#include <brotli/decode.h>

#include "util/log.h"
#include "util/unicode.h"

namespace qwl {

namespace {

// Reads a packed table of Brotli streams and answers request paths with a decompressed body, its
// key and its content type. parse_blob checks the header and every offset and returns views into
// the blob; the factories then sort them with index(), the order that find() needs for its binary
// search. Entries own no bytes, so either storage_ or the caller keeps them alive. serve_asset
// turns a request into several candidate keys, takes the first that get() can decompress, and
// picks a type from the content or the extension.
constexpr char kMagic[8] = {'Q', 'W', 'L', 'A', 'S', 'S', 'E', 'T'};
constexpr std::uint32_t kFormatVersion = 1;
// Eight bytes of magic, then the version at 8 and the entry count at 12, four bytes each.
constexpr std::size_t kHeaderSize = 16;
// Four 32-bit numbers: path offset, path length, stream offset, stream length.
constexpr std::size_t kIndexEntrySize = 16;

// Builds the number byte by byte, lowest first, so neither alignment nor the host's byte order
// matters: 01 02 00 00 is 513. It checks no bounds; the caller must know that four bytes are
// there.
std::uint32_t read_u32(std::string_view blob, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(blob.data() + at);
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Compares `len` with the space left instead of adding `off + len`, which could overflow. In a
// blob of 100 bytes, offset 90 with length 20 fails because only 10 remain.
bool in_bounds(std::string_view blob, std::uint64_t off, std::uint64_t len) {
    return off <= blob.size() && len <= blob.size() - off;
}

Result<std::vector<AssetTable::Entry>> parse_blob(std::string_view blob) {
    if (blob.size() < kHeaderSize || std::memcmp(blob.data(), kMagic, sizeof kMagic) != 0)
        return err("asset table: not a packed asset table");
    if (read_u32(blob, 8) != kFormatVersion) return err("asset table: unknown format version");
    // Held in 64 bits so that the multiplication below cannot overflow. The bounds check comes
    // before reserve(), so a count larger than the blob can hold is refused before memory is
    // requested for it.
    std::uint64_t count = read_u32(blob, 12);
    if (!in_bounds(blob, kHeaderSize, count * kIndexEntrySize)) return err("asset table: index runs past the end");
    std::vector<AssetTable::Entry> entries;
    entries.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::size_t at = kHeaderSize + i * kIndexEntrySize;
        std::uint32_t key_off = read_u32(blob, at), key_len = read_u32(blob, at + 4);
        std::uint32_t data_off = read_u32(blob, at + 8), data_len = read_u32(blob, at + 12);
        // Offsets count from the start of the blob, not from the end of the index.
        if (!in_bounds(blob, key_off, key_len) || !in_bounds(blob, data_off, data_len))
            return err("asset table: entry runs past the end");
        entries.push_back({blob.substr(key_off, key_len), blob.substr(data_off, data_len)});
    }
    return entries;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Valid only for characters that pass is_hex. Setting bit 0x20 turns an upper-case letter into
// lower case, so 'B' and 'b' both give 11.
int hex_value(char c) {
    if (c <= '9') return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// Only `s` is folded, so `prefix` must be given in upper case.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = s[i];
        if (a >= 'a' && a <= 'z') a = char(a - 32);
        if (a != prefix[i]) return false;
    }
    return true;
}

// HTML by the markup it opens with, as browsers sniff it: one of a few tags
// (after leading white space) followed by a blank or ">".
bool looks_like_html(std::string_view body) {
    std::size_t i = 0;
    while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\n' || body[i] == '\r' || body[i] == '\f'))
        ++i;
    std::string_view rest = body.substr(i);
    static constexpr std::string_view kTags[] = {"<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1",
                                                 "<DIV", "<FONT", "<TABLE", "<A", "<STYLE", "<TITLE", "<B",
                                                 "<BODY", "<BR", "<P", "<!--"};
    for (auto tag : kTags) {
        if (!starts_with_ci(rest, tag)) continue;
        // A body that ends right after the tag has no next character to test, so it does not count
        // as a match.
        if (rest.size() == tag.size()) continue;
        // Keeps a short tag from matching a longer one: for "<body>" the entry "<B" fails on the
        // "o", and the loop goes on to "<BODY".
        char next = rest[tag.size()];
        if (next == ' ' || next == '>') return true;
    }
    return false;
}

std::optional<std::string_view> sniff(std::string_view body) {
    if (body.size() >= 8 && std::memcmp(body.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return "image/png";
    // RIFF is a general container; the form name at byte 8, after the four size bytes, tells that
    // it holds WAVE audio.
    if (body.size() >= 12 && std::memcmp(body.data(), "RIFF", 4) == 0 && std::memcmp(body.data() + 8, "WAVE", 4) == 0)
        return "audio/x-wav";
    if (body.size() >= 4 && (std::memcmp(body.data(), "wOFF", 4) == 0 || std::memcmp(body.data(), "wOF2", 4) == 0))
        return "application/font-woff";
    if (looks_like_html(body)) return "text/html";
    return std::nullopt;
}

}  // namespace

// ---- the table -------------------------------------------------------------------

void AssetTable::index() {
    // Must use the same byte-wise order as the comparison in find().
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
}

// The table keeps views into the caller's bytes and sets no storage_, so the blob must outlive the
// table.
Result<std::shared_ptr<const AssetTable>> AssetTable::from_blob(std::string_view blob) {
    auto parsed = parse_blob(blob);
    if (!parsed.ok()) return std::move(parsed).take_error();
    std::shared_ptr<AssetTable> t(new AssetTable());
    t->entries_ = std::move(parsed).take();
    t->index();
    return std::shared_ptr<const AssetTable>(std::move(t));
}

Result<std::shared_ptr<const AssetTable>> AssetTable::from_owned_blob(std::string blob) {
    // The string is moved to its final place before it is parsed. Moving it afterwards could leave
    // the views dangling, as a short string keeps its characters inside the object.
    auto owned = std::make_shared<const std::string>(std::move(blob));
    auto parsed = parse_blob(*owned);
    if (!parsed.ok()) return std::move(parsed).take_error();
    std::shared_ptr<AssetTable> t(new AssetTable());
    t->storage_ = owned;
    t->entries_ = std::move(parsed).take();
    t->index();
    return std::shared_ptr<const AssetTable>(std::move(t));
}

// Streams are not checked here; one that does not decompress shows up only as an empty result from
// get(). The views stay valid because the shared vector is const and storage_ holds on to it.
std::shared_ptr<const AssetTable> AssetTable::from_entries(std::vector<std::pair<std::string, std::string>> entries) {
    auto owned = std::make_shared<const std::vector<std::pair<std::string, std::string>>>(std::move(entries));
    std::shared_ptr<AssetTable> t(new AssetTable());
    t->storage_ = owned;
    for (const auto& [path, stream] : *owned) t->entries_.push_back({path, stream});
    t->index();
    return t;
}

const AssetTable::Entry* AssetTable::find(std::string_view path) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                               [](const Entry& e, std::string_view p) { return e.path < p; });
    // lower_bound returns the first path not less than the one sought, which may be a different,
    // greater one.
    if (it == entries_.end() || it->path != path) return nullptr;
    return &*it;
}

bool AssetTable::contains(std::string_view path) const { return find(path) != nullptr; }

// An unknown path and a stream that fails to decompress both give nullopt, so serve_asset goes on
// to its next candidate in either case.
std::optional<std::string> AssetTable::get(std::string_view path) const {
    const Entry* e = find(path);
    if (!e) return std::nullopt;
    return brotli_decompress(e->compressed);
}

std::optional<std::string> brotli_decompress(std::string_view stream) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    std::string out;
    std::size_t avail_in = stream.size();
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
    BrotliDecoderResult r;
    do {
        std::uint8_t buf[64 * 1024];
        std::size_t avail_out = sizeof buf;
        std::uint8_t* next_out = buf;
        // The decoder advances next_in and lowers avail_in itself, so each round continues where
        // the last stopped. All input is offered from the start; a request for more input
        // therefore means a truncated stream, ends the loop and counts as failure.
        r = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buf), sizeof buf - avail_out);
    } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    // Trailing bytes after a finished stream mean the entry is not one stream.
    bool good = r == BROTLI_DECODER_RESULT_SUCCESS && avail_in == 0;
    // Freed before the result is judged, so both returns below leave no decoder behind.
    BrotliDecoderDestroyInstance(state);
    if (!good) return std::nullopt;
    return out;
}

// ---- serving ---------------------------------------------------------------------

std::string percent_decode_lossy(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" without two hex digits after it is copied as it stands, so "100%" is unchanged.
        if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            // Skips the two digits. The decoded byte is not looked at again, so "%2541" becomes
            // "%41" and not "A".
            i += 2;
        } else {
            bytes.push_back(text[i]);
        }
    }
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        // A sequence cut short is replaced as a whole: one mark for its
        // longest start that could still have become valid.
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        auto [n, valid] = unicode::utf8_step(p + i, p + bytes.size());
        if (valid) out.append(bytes, i, n);
        else out += "\xEF\xBF\xBD";
        i += n;
    }
    return out;
}

// Gives the key form used for lookups: one leading slash, no empty parts and no slash at the end.
// "a//b/" becomes "/a/b", and an empty path becomes "/". Parts such as ".." are kept as plain
// text.
std::string asset_key(std::string_view path) {
    std::string key;
    key.reserve(path.size() + 1);
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        if (!part.empty()) {
            key += '/';
            key += part;
        }
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    if (key.empty()) key += '/';
    return key;
}

std::string asset_content_type(std::string_view requested_path, std::string_view body) {
    auto ends_with = [](std::string_view s, std::string_view suffix) {
        return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
    };
    // Content wins over the extension except for SVG, which may open with a comment that sniff()
    // would take for HTML.
    if (!ends_with(requested_path, ".svg")) {
        if (auto t = sniff(body)) return std::string(*t);
    }
    // The last dot of the whole path counts, and the extension is compared case-sensitively.
    // "v1.2/file" gives "2/file", which matches nothing and falls through to text/html.
    std::size_t dot = requested_path.rfind('.');
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : requested_path.substr(dot + 1);
    if (ext == "css") return "text/css";
    if (ext == "html") return "text/html";
    if (ext == "js" || ext == "mjs") return "text/javascript";
    if (ext == "json") return "application/json";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "txt") return "text/plain";
    return "text/html";
}

Result<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path) {
    // The query and fragment are cut before decoding, so an escaped "%3F" stays part of the path.
    std::string_view raw = request_path.substr(0, request_path.find_first_of("?#"));
    // Only one trailing slash is removed. The path "/" becomes empty and so leads to index.html.
    if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
    std::string path = percent_decode_lossy(raw);
    std::string relative = path.empty() ? std::string("index.html") : (path[0] == '/' ? path.substr(1) : path);

    // Tried in order: "/about" looks for /about, /about.html, /about/index.html and finally
    // /index.html. The last one answers paths that match nothing else, so the error below is
    // reached only if that entry cannot be served either.
    const std::string candidates[] = {relative, relative + ".html", relative + "/index.html", "index.html"};
    for (const auto& candidate : candidates) {
        std::string key = asset_key(candidate);
        if (auto body = table.get(key)) {
            // The type follows the requested path, not the candidate that was found, and is worked
            // out before the body is moved into the result.
            std::string type = asset_content_type(path, *body);
            return ServedAsset{std::move(key), std::move(*body), std::move(type)};
        }
        log::debug("app_lib::assets", "asset {} not found", key);
    }
    return err("asset not found: " + path);
}

}  // namespace qwl
