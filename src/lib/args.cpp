/*
 * Turns the JSON arguments of a command into C++ values, with one decode overload for each target
 * type. Each returns nothing on success or a Reason saying what was found and what was expected.
 * List types share decode_array, which hands every element to a scalar overload or a small lambda
 * and stops at the first failure. Packed binary values are unpacked wherever a plain array would
 * have been accepted or refused, so both forms behave alike.
 */
#include "lib/args.h"

#include <limits>

#include "util/json_parse.h"

namespace qwl {
namespace {

std::string invalid_type(const JsonIn& v, const char* expected) {
    return "invalid type: " + describe_json(v) + ", expected " + expected;
}

std::string invalid_value(const JsonIn& v, const char* expected) {
    return "invalid value: " + describe_json(v) + ", expected " + expected;
}

// On a failure `out` keeps the elements decoded before it, so callers must not use it once a
// Reason comes back. The reason does not tell which element failed.
template <class T, class Fn>
Reason decode_array(const JsonIn& v, std::vector<T>& out, Fn&& each) {
    if (v.is_binary()) {
        // A long run of byte-sized numbers arrives packed; read it as the array it was.
        JsonIn expanded = v;
        expand_binary(expanded);
        return decode_array(expanded, out, each);
    }
    if (!v.is_array()) return invalid_type(v, "a sequence");
    out.clear();
    out.reserve(v.size());
    for (const auto& e : v) {
        T item{};
        if (auto r = each(e, item)) return r;
        out.push_back(std::move(item));
    }
    return std::nullopt;
}

}  // namespace

// Frames a decode reason for the caller, as in "invalid args `id` for command `open`: invalid
// type: ...".
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
    std::string s = "invalid args `";
    s.append(key).append("` for command `").append(command).append("`: ").append(reason);
    return s;
}

Reason decode(const JsonIn& v, std::int64_t& out) {
    // Unsigned numbers also count as integers, so they are excluded here and range-checked below.
    // 9223372036854775808, one above the largest signed value, is then an invalid value and not a
    // wrapped negative number. A fraction such as 1.5 is an invalid type.
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        out = v.get<std::int64_t>();
        return std::nullopt;
    }
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return invalid_value(v, "i64");
        out = static_cast<std::int64_t>(u);
        return std::nullopt;
    }
    return invalid_type(v, "i64");
}

Reason decode(const JsonIn& v, std::uint64_t& out) {
    if (v.is_number_unsigned()) {
        out = v.get<std::uint64_t>();
        return std::nullopt;
    }
    // Handles integers held in signed form: 5 passes, while -1 has the right type but is reported
    // as an invalid value.
    if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        if (i < 0) return invalid_value(v, "u64");
        out = static_cast<std::uint64_t>(i);
        return std::nullopt;
    }
    return invalid_type(v, "u64");
}

Reason decode(const JsonIn& v, double& out) {
    // Whole numbers are accepted too; beyond 2^53 they may be rounded to the nearest double.
    if (v.is_number()) {
        out = v.get<double>();
        return std::nullopt;
    }
    return invalid_type(v, "f64");
}

Reason decode(const JsonIn& v, bool& out) {
    if (v.is_boolean()) {
        out = v.get<bool>();
        return std::nullopt;
    }
    return invalid_type(v, "a boolean");
}

Reason decode(const JsonIn& v, std::string& out) {
    if (v.is_string()) {
        out = v.get_ref<const std::string&>();
        return std::nullopt;
    }
    return invalid_type(v, "a string");
}

// Packed data is copied in one step. A plain array is checked number by number: 0 to 255 pass, 256
// and -1 are invalid values, and 1.5 or a string is an invalid type.
Reason decode(const JsonIn& v, Bytes& out) {
    if (v.is_binary()) {
        out.assign(v.get_binary().begin(), v.get_binary().end());
        return std::nullopt;
    }
    return decode_array(v, out, [](const JsonIn& e, std::uint8_t& b) -> Reason {
        if (e.is_number_unsigned() || (e.is_number_integer() && e.get<std::int64_t>() >= 0)) {
            auto u = e.get<std::uint64_t>();
            if (u > 255) return invalid_value(e, "u8");
            b = static_cast<std::uint8_t>(u);
            return std::nullopt;
        }
        if (e.is_number_integer()) return invalid_value(e, "u8");
        return invalid_type(e, "u8");
    });
}

Reason decode(const JsonIn& v, std::vector<std::int64_t>& out) {
    return decode_array(v, out, [](const JsonIn& e, std::int64_t& x) { return decode(e, x); });
}

Reason decode(const JsonIn& v, std::vector<std::string>& out) {
    return decode_array(v, out, [](const JsonIn& e, std::string& x) { return decode(e, x); });
}

Reason decode(const JsonIn& v, std::vector<TimeSectionEntry>& out) {
    return decode_array(v, out, [](const JsonIn& e, TimeSectionEntry& x) -> Reason {
        if (!e.is_array()) return invalid_type(e, "a tuple of size 4");
        // The length is settled before e[0] to e[3] are read, so a short tuple gets a clear reason
        // and a longer one is not silently cut.
        if (e.size() != 4) return "invalid length " + std::to_string(e.size()) + ", expected a tuple of size 4";
        if (auto r = decode(e[0], x.chapter_id)) return r;
        if (auto r = decode(e[1], x.section_index)) return r;
        if (auto r = decode(e[2], x.label)) return r;
        if (auto r = decode(e[3], x.story_order)) return r;
        return std::nullopt;
    });
}

// Accepts any value. The copy is unpacked so that the receiver finds ordinary arrays where packed
// ones arrived.
Reason decode(const JsonIn& v, JsonIn& out) {
    out = v;
    expand_binary(out);
    return std::nullopt;
}

Reason decode(const JsonIn& v, EpubRequestArg& out) {
    if (v.is_binary()) {
        // A packed run of small numbers is an array of numbers: refused by the
        // reader just as the plain array would be.
        JsonIn expanded = v;
        expand_binary(expanded);
        return epub::read_export_request(expanded, out.request);
    }
    // Members that arrive packed read as sequences, as their plain form would.
    return epub::read_export_request(v, out.request);
}

}  // namespace qwl
