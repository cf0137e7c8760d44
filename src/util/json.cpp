/*
 * Turns values into compact JSON text by two routes that keep to one form: write_json walks a
 * finished value tree, while the JsonWriter number methods place a comma if needed and append
 * straight to the writer's own buffer. Strings and keys on both routes go through
 * write_json_string, which does the escaping and the UTF-8 repair. describe_json borrows it as
 * well, to quote a shortened input inside an error text. Binary values skip per-number formatting
 * and take their digits from a table built once.
 */
#include "util/json.h"

#include <charconv>

#include <array>
#include <cmath>
#include <cstring>

#include "util/unicode.h"

namespace qwl {
namespace {

// Decimal text of each byte value, kept with its length so that appending needs no search for the
// end: entry 7 is "7" with length 1, entry 255 is "255" with length 3.
struct ByteDigits {
    std::array<char[4], 256> text{};
    std::array<std::uint8_t, 256> len{};
    ByteDigits() {
        for (int i = 0; i < 256; ++i) {
            std::string s = std::to_string(i);
            std::memcpy(text[i], s.data(), s.size());
            len[i] = static_cast<std::uint8_t>(s.size());
        }
    }
};

// The table is built on the first call and shared afterwards. The language lets one thread build
// it while others wait.
const ByteDigits& byte_digits() {
    static const ByteDigits d;
    return d;
}

}  // namespace

JsonWriter& JsonWriter::value(std::int64_t n) {
    comma();
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars cannot run
    // out of room and its error code needs no check.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    out_.append(buf, end);
    return *this;
}

JsonWriter& JsonWriter::value(double d) {
    comma();
    // In the value writer's form, so that a reply reads the same whichever way
    // it was built: the shortest digits that read back as `d` (never more than
    // the value writer gives), ".0" on whole numbers, null for what JSON cannot
    // hold. Very large and very small magnitudes take the value writer's route.
    if (!std::isfinite(d)) {
        out_ += "null";
        return *this;
    }
    const double mag = std::fabs(d);
    // Zero is kept out of the small-magnitude test, so it stays on the direct route and comes out
    // as 0.0. The bounds also keep the fixed form short enough for the buffer below.
    if (mag != 0.0 && (mag < 1e-4 || mag >= 1e15)) {
        out_ += Json(d).dump();
        return *this;
    }
    char buf[48];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    out_.append(buf, end);
    // to_chars writes 5.0 as 5, which a reader would take for an integer; 2.5 already has its
    // point and stays as it is.
    if (std::memchr(buf, '.', static_cast<std::size_t>(end - buf)) == nullptr) out_ += ".0";
    return *this;
}

void write_json_string(std::string_view s, std::string& out) {
    static const char* hex = "0123456789abcdef";
    out.reserve(out.size() + s.size() + 2);
    out.push_back('"');
    std::size_t i = 0;
    while (i < s.size()) {
        // Most text needs no escaping: copy such runs whole, not byte by byte.
        std::size_t run = i;
        while (run < s.size()) {
            unsigned char r = static_cast<unsigned char>(s[run]);
            if (r < 0x20 || r >= 0x80 || r == '"' || r == '\\') break;
            ++run;
        }
        if (run > i) {
            out.append(s.data() + i, run - i);
            i = run;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            std::size_t n = unicode::utf8_sequence_length(s, i);
            // Length zero marks a byte that starts no valid sequence. Just that byte is replaced
            // and skipped, so a good character right after it is still copied.
            if (n == 0) {
                out.append("\xEF\xBF\xBD");
                ++i;
            } else {
                out.append(s.data() + i, n);
                i += n;
            }
            continue;
        }
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            default:
                if (c < 0x20) {
                    out.append("\\u00");
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 15]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
        ++i;
    }
    out.push_back('"');
}

void write_json(const Json& v, std::string& out) {
    using T = Json::value_t;
    switch (v.type()) {
        case T::null:
        // A discarded value has no JSON form; null keeps the surrounding text well formed.
        case T::discarded: out.append("null"); return;
        case T::boolean: out.append(v.get<bool>() ? "true" : "false"); return;
        case T::number_integer: out.append(std::to_string(v.get<std::int64_t>())); return;
        case T::number_unsigned: out.append(std::to_string(v.get<std::uint64_t>())); return;
        case T::number_float: out.append(v.dump()); return;
        case T::string: write_json_string(v.get_ref<const std::string&>(), out); return;
        case T::binary: {
            const auto& bytes = v.get_binary();
            const auto& d = byte_digits();
            // A byte needs at most three digits and a comma, so four characters each plus the
            // brackets cover the whole array.
            out.reserve(out.size() + bytes.size() * 4 + 2);
            out.push_back('[');
            bool first = true;
            for (std::uint8_t b : bytes) {
                if (!first) out.push_back(',');
                first = false;
                out.append(d.text[b], d.len[b]);
            }
            out.push_back(']');
            return;
        }
        case T::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& e : v) {
                if (!first) out.push_back(',');
                first = false;
                write_json(e, out);
            }
            out.push_back(']');
            return;
        }
        case T::object: {
            out.push_back('{');
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out.push_back(',');
                first = false;
                write_json_string(it.key(), out);
                out.push_back(':');
                write_json(it.value(), out);
            }
            out.push_back('}');
            return;
        }
    }
}

std::string to_json_text(const Json& v) {
    std::string out;
    write_json(v, out);
    return out;
}

std::string describe_json(const JsonIn& v) {
    using T = JsonIn::value_t;
    switch (v.type()) {
        case T::null: return "null";
        case T::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case T::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case T::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case T::number_float: {
            std::string s = v.dump();
            return "floating point `" + s + "`";
        }
        case T::string: {
            // Long inputs are cut at a character boundary so the error stays short.
            std::string_view raw = v.get_ref<const std::string&>();
            bool cut = raw.size() > 60;
            if (cut) {
                // Byte 60 is the first one dropped, so the cut moves back while that byte is a
                // continuation byte. A two-byte character at 59 and 60 gives n = 59 and is left
                // out whole.
                std::size_t n = 60;
                while (n > 0 && (static_cast<unsigned char>(raw[n]) & 0xC0) == 0x80) --n;
                raw = raw.substr(0, n);
            }
            std::string s;
            write_json_string(raw, s);
            // The dots go in before the closing quote that write_json_string has already added.
            if (cut) s.insert(s.size() - 1, "...");
            return "string " + s;
        }
        case T::array: return "sequence";
        case T::object: return "map";
        // The parser turns long byte arrays into binary values, so both are named as the array the
        // sender wrote.
        case T::binary: return "sequence";
        case T::discarded: return "nothing";
    }
    return "value";
}

}  // namespace qwl
