// Reading a profile's settings documents.
#include "format/markup/category_settings.h"

#include "util/json_parse.h"
#include "util/unicode.h"

namespace qwl::format {
// The pointer leads into `obj`, so it holds as long as that document lives and is not changed. The
// typed readers below all go through here, which is how a missing key and a non-object come out
// alike.
const JsonIn* json_member(const JsonIn& obj, std::string_view key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

std::optional<double> json_number(const JsonIn& obj, std::string_view key) {
    const JsonIn* v = json_member(obj, key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

std::optional<std::int64_t> json_integer(const JsonIn& obj, std::string_view key) {
    const JsonIn* v = json_member(obj, key);
    if (!v || !v->is_number_integer()) return std::nullopt;
    // The parser may hold a whole number as unsigned, and 9223372036854775808 would turn negative
    // in the cast, so values above INT64_MAX count as missing.
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    return v->get<std::int64_t>();
}

std::optional<bool> json_boolean(const JsonIn& obj, std::string_view key) {
    const JsonIn* v = json_member(obj, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

// An empty string is a value here, not a missing key, so a stored "" wins over the caller's
// fallback.
std::optional<std::string> json_text(const JsonIn& obj, std::string_view key) {
    const JsonIn* v = json_member(obj, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

const JsonIn* json_object(const JsonIn& obj, std::string_view key) {
    const JsonIn* v = json_member(obj, key);
    return v && v->is_object() ? v : nullptr;
}

std::optional<JsonIn> parse_json_object(std::string_view text) {
    if (unicode::trim_white_space(text).empty()) return std::nullopt;
    auto v = parse_args_json(text);
    if (!v || !v->is_object()) return std::nullopt;
    return v;
}

// When the text does not parse to an object, obj_ keeps its default of an empty object and lookups
// fall through to their fallbacks.
CategorySettings::CategorySettings(std::string_view text) {
    if (auto v = parse_json_object(text)) obj_ = std::move(*v);
}

}  // namespace qwl::format
