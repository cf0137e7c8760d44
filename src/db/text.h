// Small text rules the project store needs: Unicode white-space trimming (book
// titles, stored ids), UTF-8 validity, and the default book title made from a
// project file's path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/unicode.h"

namespace qwl::db {

// The Unicode White_Space rules are the ones every module shares.
using unicode::is_white_space;
using unicode::trim_white_space;

// Well-formed UTF-8, the one check every module shares.
using unicode::valid_utf8;

// A stored id: optional white space around an optional single "+" or "-" and
// one or more ASCII digits, within the signed 64-bit range. Anything else is
// none.
std::optional<std::int64_t> parse_stored_id(std::string_view text);

// The title a new project's first book gets: the file name of `path` (the last
// component, "/" and "\" both separating) without its last extension; a name
// whose only dot is its first character keeps the whole name. "Book 1" when
// the path names no file or the name is not UTF-8.
std::string default_book_title(std::string_view path);

}  // namespace qwl::db
