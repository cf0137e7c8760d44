// The embedded front end: every file of the web front end's build, Brotli-
// compressed, in one read-only table that the hosts serve on the
// application's own origin. Nothing of the front end is read from disk at run
// time; a lookup decompresses the stored stream anew every time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace qwl {

class AssetTable {
public:
    struct Entry {
        std::string_view path;        // "/index.html": leading "/", compared byte for byte
        std::string_view compressed;  // one Brotli stream
    };

    // Reads a packed table (see tools/gen/pack_assets.py for the layout). The bytes
    // are not copied: they must outlive the table (the program's own image).
    static Result<std::shared_ptr<const AssetTable>> from_blob(std::string_view blob);
    // Same, keeping its own copy of the bytes.
    static Result<std::shared_ptr<const AssetTable>> from_owned_blob(std::string blob);
    // A table of (path, compressed stream) pairs held in memory.
    static std::shared_ptr<const AssetTable> from_entries(std::vector<std::pair<std::string, std::string>> entries);

    // The uncompressed file, or nothing when the path is not a key or its
    // stream does not decode.
    std::optional<std::string> get(std::string_view path) const;
    bool contains(std::string_view path) const;
    const std::vector<Entry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }

private:
    AssetTable() = default;
    const Entry* find(std::string_view path) const;
    void index();

    std::shared_ptr<const void> storage_;  // owned bytes behind the views, when any
    std::vector<Entry> entries_;           // sorted by path
};

// Decodes one complete Brotli stream; nothing when it is damaged or truncated.
std::optional<std::string> brotli_decompress(std::string_view stream);

// What the asset server answers for one request path.
struct ServedAsset {
    std::string key;           // the table key that answered
    std::string body;
    std::string content_type;
};

// Resolves a request path against the table: one trailing "/" removed, the
// path percent-decoded, then the path itself, with ".html", with
// "/index.html", and finally "index.html" tried in turn. Query and fragment
// are ignored. Fails with "asset not found: {path}" only when even the index
// is missing.
Result<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path);

// Content type by the body's leading bytes, else by the extension of the
// requested path ("text/html" when neither tells).
std::string asset_content_type(std::string_view requested_path, std::string_view body);

// Percent-decoding that never fails: a "%" not followed by two hex digits
// stays as it is, and bytes that do not form UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view text);

// The key under which a decoded request path is looked up: empty components
// dropped, "." and ".." kept as written (never resolved), one leading "/".
std::string asset_key(std::string_view path);

}  // namespace qwl
