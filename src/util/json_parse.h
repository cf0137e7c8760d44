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

// The packed form the front end uses for arguments that carry bytes: the
// magic "QWLB\x01", the length of a JSON text as four little-endian bytes,
// that JSON text, then the bytes themselves. Inside the JSON text an object
// {"$bytes": [offset, length]} stands for that slice of the bytes (offsets
// count from the end of the JSON text) and becomes a binary value. Saves of a
// chapter are a quarter of the size this way and need no digits written or
// read. Anything malformed (bad magic, a slice out of range, bad JSON) gives
// nothing.
inline constexpr std::string_view kPackedArgsMagic{"QWLB\x01", 5};
std::optional<JsonIn> parse_packed_args(std::string_view body);

// Either form of an argument body: packed when it starts with the magic,
// otherwise JSON text.
std::optional<JsonIn> parse_call_body(std::string_view body);

// Turns binary values anywhere inside `v` back into arrays of numbers, for
// bodies that take a JSON value as it was sent.
void expand_binary(JsonIn& v);

}  // namespace qwl
