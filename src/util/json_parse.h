// The parser for command argument bodies. It accepts exactly what a strict JSON
// parser accepts (valid UTF-8 only, no trailing data, numbers within double
// range) and builds the same values, with one difference that matters for
// speed: a long array made only of the integers 0 to 255 (a byte payload such
// as a chapter's content document) becomes one binary value instead of one
// node per byte. The argument readers treat such a value as the array it was.
#pragma once

#include <optional>
#include <string_view>

#include "util/json.h"

namespace qwl {

// Arrays of at least this many byte-sized integers become binary values.
inline constexpr std::size_t kBinaryArrayThreshold = 16;

// The parsed value, or nothing when `text` is not one JSON value. Nesting
// deeper than 512 levels counts as not JSON (it cannot come from a page).
std::optional<JsonIn> parse_args_json(std::string_view text);

// Turns binary values anywhere inside `v` back into arrays of numbers, for
// bodies that take a JSON value as it was sent.
void expand_binary(JsonIn& v);

}  // namespace qwl
