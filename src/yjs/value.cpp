// Text forms of values: the JSON text JavaScript's JSON.stringify writes, so
// that an attribute reads the same here as in the editor.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "yjs/yjs.h"

namespace qwl::yjs {

// Builds text by appending to one output string, so nested values share a buffer instead of
// joining temporaries. Value::text_form returns a string's characters as they are and sends other
// kinds through to_json and append_json, which settles a top-level undefined before append_value
// takes over. append_value calls itself for array elements and object values, and relies on
// js_number_to_string for finite numbers and append_json_string for keys and quoted text. Nothing
// is kept between calls.
std::string js_number_to_string(double d) {
    if (std::isnan(d)) return "NaN";
    // Negative zero compares equal to zero, so it also ends here and loses its sign.
    if (d == 0) return "0";
    if (std::isinf(d)) return d < 0 ? "-Infinity" : "Infinity";
    std::string out;
    if (d < 0) {
        out.push_back('-');
        d = -d;
    }
    // Shortest round-trip digits, then JavaScript's layout rules.
    char buf[64];
    // Without a precision argument, to_chars writes the fewest digits that read back as the same
    // double; 1234.5 gives 1.2345e+03.
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    auto epos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, epos))
        if (c != '.') digits.push_back(c);
    int exp10 = 0;
    // from_chars rejects a leading plus but accepts a minus, so only the plus is stepped over.
    std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
    int k = static_cast<int>(digits.size());
    // n is where the decimal point falls, counted from the first digit. For 1234.5 the digits are
    // 12345, k is 5 and n is 4, so the point goes after the fourth digit.
    int n = exp10 + 1;
    // Integers up to 21 digits are padded with zeros: 1500 has digits 15, k = 2 and n = 4, so two
    // zeros follow. 1e21 has n = 22 and takes the exponent form.
    if (k <= n && n <= 21) {
        out += digits;
        out.append(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out += digits.substr(0, static_cast<std::size_t>(n));
        out.push_back('.');
        out += digits.substr(static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        // 0.000001 has n = -5 and gets five zeros after the point; 1e-7 has n = -6 and falls
        // through to the exponent form.
        out.append(static_cast<std::size_t>(-n), '0');
        out += digits;
    } else {
        out.push_back(digits[0]);
        if (k > 1) {
            out.push_back('.');
            out += digits.substr(1);
        }
        out.push_back('e');
        out.push_back(n - 1 >= 0 ? '+' : '-');
        out += std::to_string(std::abs(n - 1));
    }
    return out;
}

namespace {

void append_json_string(std::string_view s, std::string& out) {
    out.push_back('"');
    static const char* hex = "0123456789abcdef";
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        switch (c) {
            // continue moves on to the next byte of the string, so an escaped byte is not written
            // a second time below.
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\b': out += "\\b"; continue;
            case '\f': out += "\\f"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            default: break;
        }
        if (c < 0x20) {
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else if (c == 0xed && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0xa0) {
            // A lone surrogate (generalised UTF-8): escaped, as JSON.stringify does.
            std::uint32_t cp = ((c & 0x0fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3fu) << 6) | (static_cast<unsigned char>(s[i + 2]) & 0x3fu);
            out += "\\u";
            for (int sh = 12; sh >= 0; sh -= 4) out.push_back(hex[(cp >> sh) & 15]);
            // Passes over the two continuation bytes; the loop's own increment passes the lead
            // byte.
            i += 2;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
}

// An array index key ("0", "17", not "01" or "4294967295") sorts first in a
// JavaScript object, in numeric order.
bool index_key(std::string_view k, std::uint64_t& v) {
    // Ten digits are enough for the largest index, 4294967294, and the limit also keeps v far from
    // overflowing.
    if (k.empty() || k.size() > 10 || (k.size() > 1 && k[0] == '0')) return false;
    v = 0;
    for (char c : k) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v < 4294967295ULL;
}

// Recursion goes one level deeper per nested array or object, so stack use grows with the nesting.
// Undefined becomes null here, which is what an array element needs; object entries and the top
// level deal with undefined before calling.
void append_value(const Value& v, std::string& out, bool in_array) {
    switch (v.kind()) {
        case ValueKind::Undefined:
        case ValueKind::Type:
            out += "null";
            return;
        case ValueKind::Null: out += "null"; return;
        case ValueKind::Bool: out += v.as_bool() ? "true" : "false"; return;
        case ValueKind::Number:
            // NaN and the infinities have no JSON form, so they must not reach
            // js_number_to_string, which would return words.
            if (std::isfinite(v.as_number())) out += js_number_to_string(v.as_number());
            else out += "null";
            return;
        case ValueKind::BigInt: out += std::to_string(v.as_bigint()); return;
        case ValueKind::String: append_json_string(v.as_string(), out); return;
        case ValueKind::SubDoc: append_json_string(v.subdoc_guid(), out); return;
        case ValueKind::Binary: {
            // A byte array stringifies as an object keyed by index.
            out.push_back('{');
            auto b = v.as_binary();
            for (std::size_t i = 0; i < b.size(); ++i) {
                if (i) out.push_back(',');
                out += "\"" + std::to_string(i) + "\":" + std::to_string(b[i]);
            }
            out.push_back('}');
            return;
        }
        case ValueKind::Array: {
            out.push_back('[');
            bool first = true;
            for (const Value& e : v.as_array()) {
                if (!first) out.push_back(',');
                first = false;
                append_value(e, out, true);
            }
            out.push_back(']');
            return;
        }
        case ValueKind::Object: {
            auto entries = v.as_object();
            std::vector<std::pair<std::uint64_t, const ObjectEntry*>> indexed;
            std::vector<const ObjectEntry*> named;
            for (const auto& e : entries) {
                std::uint64_t idx;
                if (index_key(e.key, idx)) indexed.emplace_back(idx, &e);
                else named.push_back(&e);
            }
            // Only the indexed keys are sorted; named keys keep their entry order. Keys 10, b, 2,
            // a come out as 2, 10, b, a.
            std::sort(indexed.begin(), indexed.end(), [](auto& a, auto& b) { return a.first < b.first; });
            out.push_back('{');
            bool first = true;
            auto put = [&](const ObjectEntry* e) {
                // JSON.stringify leaves out keys whose value is undefined.
                if (e->value.kind() == ValueKind::Undefined) return;
                // The comma waits until the entry is known to be written, so a skipped undefined
                // leaves no stray separator, even in first place.
                if (!first) out.push_back(',');
                first = false;
                append_json_string(e->key, out);
                out.push_back(':');
                append_value(e->value, out, false);
            };
            for (auto& [i, e] : indexed) put(e);
            for (auto* e : named) put(e);
            out.push_back('}');
            return;
        }
    }
}

}  // namespace

void Value::append_json(std::string& out) const {
    if (kind_ == ValueKind::Undefined) {
        out += "undefined";
        return;
    }
    append_value(*this, out, false);
}

std::string Value::to_json() const {
    std::string out;
    append_json(out);
    return out;
}

// The result does not reveal the kind: the string null and the null value both give null. Use
// to_json where the quotes must tell them apart.
std::string Value::text_form() const {
    if (kind_ == ValueKind::String) return std::string(as_string());
    return to_json();
}

}  // namespace qwl::yjs
