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

// A JSON array of `encode(item)` for each of `items`, in order.
template <class Items, class Encode>
Json json_list(const Items& items, Encode&& encode) {
    Json out = Json::array();
    for (const auto& item : items) out.push_back(encode(item));
    return out;
}

// Appends the compact JSON text of `v` to `out`. Strings that are not valid
// UTF-8 have each bad sequence replaced by U+FFFD, so writing never fails.
void write_json(const Json& v, std::string& out);
std::string to_json_text(const Json& v);

// Appends `s` as a JSON string literal (quotes included), with the same repair.
void write_json_string(std::string_view s, std::string& out);

// A reply's compact JSON text, written by the command itself (see
// JsonWriter) instead of built as a Json value first.
struct JsonText {
    std::string text;
};

// Writes compact JSON text straight into a string, for replies too large to
// build as a value tree first. The caller keeps the structure well formed:
// every `key` inside an object, values between keys; commas are placed here.
class JsonWriter {
public:
    JsonWriter& begin_object() { return open('{'); }
    JsonWriter& end_object() { return close('}'); }
    JsonWriter& begin_array() { return open('['); }
    JsonWriter& end_array() { return close(']'); }
    JsonWriter& key(std::string_view k) {
        comma();
        write_json_string(k, out_);
        out_ += ':';
        after_key_ = true;
        return *this;
    }
    JsonWriter& value(std::string_view s) {
        comma();
        write_json_string(s, out_);
        return *this;
    }
    JsonWriter& value(const char* s) { return value(std::string_view(s)); }
    JsonWriter& value(std::int64_t n);
    JsonWriter& value(std::uint64_t n) { return value(static_cast<std::int64_t>(n)); }
    JsonWriter& value(double d);
    JsonWriter& value(bool b) {
        comma();
        out_ += b ? "true" : "false";
        return *this;
    }
    JsonWriter& null() {
        comma();
        out_ += "null";
        return *this;
    }
    // A value that is already JSON text (copied as it stands).
    JsonWriter& raw(std::string_view json) {
        comma();
        out_ += json;
        return *this;
    }
    std::string& buffer() { return out_; }
    JsonText take() { return JsonText{std::move(out_)}; }

private:
    void comma() {
        if (after_key_) after_key_ = false;
        else if (need_comma_) out_ += ',';
        need_comma_ = true;
    }
    JsonWriter& open(char c) {
        comma();
        out_ += c;
        need_comma_ = false;
        return *this;
    }
    JsonWriter& close(char c) {
        out_ += c;
        need_comma_ = true;
        after_key_ = false;
        return *this;
    }
    std::string out_;
    bool need_comma_ = false;
    bool after_key_ = false;
};

// Describes a JSON value's type for error texts: "string \"5\"", "floating point `5.0`" ...
std::string describe_json(const JsonIn& v);

}  // namespace qwl
