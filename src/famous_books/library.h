// The comparison library store: works kept in the seed database (installed,
// read-only outside developer builds) and the user's own database, named
// across both by tagged ids such as "seed:12" and "user:3". The store never
// looks inside a work's analyses document; it keeps the text as sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "famous_books/library_state.h"
#include "util/json.h"
#include "util/result.h"

namespace qwl::famous_books {

enum class Db { Seed, User };

struct LibraryId {
    Db db = Db::Seed;
    std::int64_t row = 0;
    bool operator==(const LibraryId&) const = default;
};

inline constexpr const char* kInvalidLibraryId = "Invalid library id";
inline constexpr const char* kBundledNotDeletable = "Bundled comparative works can't be deleted.";

// "seed:N", "user:N" or a bare N (a seed row); N is a signed 64-bit decimal
// with an optional single sign and leading zeros allowed. Anything else,
// the empty text included, is no id.
std::optional<LibraryId> parse_library_id(std::string_view text);

struct LibraryBookSummary {
    std::string id;       // always tagged
    std::string origin;   // "bundled" or "user"
    std::string title;
    std::string author;
    std::string source;
    std::int64_t word_count = 0;
    std::string imported_at;
};

struct LibraryBook {
    LibraryBookSummary summary;
    std::string analyses_json;  // unparsed
};

Json to_json(const LibraryBookSummary& s);
Json to_json(const LibraryBook& b);

// Every row of one database, ascending id, as summaries with the given tag.
Result<std::vector<LibraryBookSummary>> list_library_rows(sql::Database& db, Db which);

// Both databases, seed first, stably sorted by lower-cased title then
// author. Never holds both locks at once.
Result<std::vector<LibraryBookSummary>> list_library_books(LibraryState& state);

// Null when the text is no id or the row does not exist.
Result<std::optional<LibraryBook>> get_library_book(LibraryState& state, std::string_view id);

struct SaveRequest {
    std::optional<std::string> target;  // exactly "seed": the seed database; anything else: the user's
    std::string title, author, source;
    std::int64_t word_count = 0;
    std::string analyses_json;
};

// Upserts by `source` within the chosen database; answers the tagged id.
Result<std::string> save_library_book(LibraryState& state, const SaveRequest& req);

Status update_library_book(LibraryState& state, std::string_view id, const std::string& title,
                           const std::string& author);
Status delete_library_book(LibraryState& state, std::string_view id);

}  // namespace qwl::famous_books
