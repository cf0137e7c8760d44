// One settings document of a format profile (a category text such as
// `typography_json`), read for typesetting. A blank, malformed or non-object
// text reads as an empty object; a key whose value has the wrong kind counts
// as missing. Reading never fails, so every setting has its fallback.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"

namespace qwl::format {

// The member `key` of `obj` whatever its kind, or nothing.
const JsonIn* json_member(const JsonIn& obj, std::string_view key);

// The five kinds a value is taken in, on any JSON object (a category, a slot,
// a page's settings). `obj` that is no object has no keys.
std::optional<double> json_number(const JsonIn& obj, std::string_view key);        // any JSON number
std::optional<std::int64_t> json_integer(const JsonIn& obj, std::string_view key); // no fraction, fits 64 bits
std::optional<bool> json_boolean(const JsonIn& obj, std::string_view key);
std::optional<std::string> json_text(const JsonIn& obj, std::string_view key);
const JsonIn* json_object(const JsonIn& obj, std::string_view key);

// The value of a whole text when it is one JSON object (white space around
// it allowed), else nothing.
std::optional<JsonIn> parse_json_object(std::string_view text);

class CategorySettings {
public:
    CategorySettings() = default;
    explicit CategorySettings(std::string_view text);

    const JsonIn& object() const { return obj_; }

    double number(std::string_view key, double fallback) const { return json_number(obj_, key).value_or(fallback); }
    std::int64_t integer(std::string_view key, std::int64_t fallback) const {
        return json_integer(obj_, key).value_or(fallback);
    }
    bool boolean(std::string_view key, bool fallback) const { return json_boolean(obj_, key).value_or(fallback); }
    std::string text(std::string_view key, std::string_view fallback) const {
        auto v = json_text(obj_, key);
        return v ? *v : std::string(fallback);
    }
    const JsonIn* object(std::string_view key) const { return json_object(obj_, key); }

private:
    JsonIn obj_ = JsonIn::object();
};

}  // namespace qwl::format
