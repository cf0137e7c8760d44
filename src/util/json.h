// JSON values used across the back end and the one writer that turns replies
// into compact text. Replies keep field order (ordered_json); byte payloads are
// carried as binary values and written as arrays of numbers without building
// one JSON node per byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qwl {

using Json = nlohmann::ordered_json;    // replies: fields in declaration order
using JsonIn = nlohmann::json;          // decoded arguments: keyed lookups
using Bytes = std::vector<std::uint8_t>;

// A reply value holding bytes; written as [n, n, ...].
inline Json json_bytes(Bytes bytes) { return Json::binary(std::move(bytes)); }

// Appends the compact JSON text of `v` to `out`. Strings that are not valid
// UTF-8 have each bad sequence replaced by U+FFFD, so writing never fails.
void write_json(const Json& v, std::string& out);
std::string to_json_text(const Json& v);

// Appends `s` as a JSON string literal (quotes included), with the same repair.
void write_json_string(std::string_view s, std::string& out);

// Describes a JSON value's type for error texts: "string \"5\"", "floating point `5.0`" ...
std::string describe_json(const JsonIn& v);

}  // namespace qwl
