/*
 * Reads argument bodies into JSON values with a recursive descent parser that works directly on
 * the caller's text and gives up at the first error. parse_call_body looks at the leading magic
 * and picks plain JSON or the packed form; the packed form cuts the body into header, JSON text
 * and raw bytes, parses the text the same way, then swaps each placeholder for its slice of the
 * bytes. Long byte arrays come out as binary values on either route, and expand_binary undoes that
 * for callers that need plain arrays.
 */
#include "util/json_parse.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "util/unicode.h"

namespace qwl {
namespace {

// Bounds the recursion of value, object and array, and with it that of resolve_placeholders and
// expand_binary, which walk the finished tree. 512 nested brackets pass; the 513th fails.
constexpr int kMaxDepth = 512;

// A cursor over text that it does not own, so the text must outlive the parser. Each method starts
// at p_, moves it past what it accepted and returns false on bad input. After a failure the cursor
// and the output may be left half way, so the whole parse has to be dropped; parse_args_json does
// this by returning nothing.
class Parser {
public:
    explicit Parser(std::string_view t) : p_(t.data()), end_(t.data() + t.size()) {}

    bool parse_document(JsonIn& out) {
        skip_ws();
        if (!value(out, 0)) return false;
        skip_ws();
        // Anything left after the value and its white space makes the document invalid, so "1 2"
        // is refused here.
        return p_ == end_;
    }

private:
    const char* p_;
    const char* end_;

    void skip_ws() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    // Compares only the word itself. In "truex" the word is accepted and the x is refused by
    // whoever expects a comma, a bracket or the end next.
    bool literal(const char* word, std::size_t n) {
        if (static_cast<std::size_t>(end_ - p_) < n || std::string_view(p_, n) != std::string_view(word, n)) return false;
        p_ += n;
        return true;
    }

    // Chooses the rule from the first character alone. The depth passed in is that of the
    // enclosing container, so it grows by one for an object or array and scalars ignore it.
    bool value(JsonIn& out, int depth) {
        if (p_ >= end_) return false;
        switch (*p_) {
            case '{': return object(out, depth + 1);
            case '[': return array(out, depth + 1);
            case '"': {
                std::string s;
                if (!string(s)) return false;
                out = std::move(s);
                return true;
            }
            case 't':
                if (!literal("true", 4)) return false;
                out = true;
                return true;
            case 'f':
                if (!literal("false", 5)) return false;
                out = false;
                return true;
            case 'n':
                if (!literal("null", 4)) return false;
                out = nullptr;
                return true;
            // Everything else must be a number; number itself refuses characters that cannot start
            // one.
            default: return number(out);
        }
    }

    bool object(JsonIn& out, int depth) {
        if (depth > kMaxDepth) return false;
        ++p_;  // '{'
        out = JsonIn::object();
        skip_ws();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        // Each round begins after the opening brace or after a comma, so a key is required. That
        // is what refuses a trailing comma, as in {"a":1,}.
        while (true) {
            skip_ws();
            if (p_ >= end_ || *p_ != '"') return false;
            std::string key;
            if (!string(key)) return false;
            skip_ws();
            if (p_ >= end_ || *p_ != ':') return false;
            ++p_;
            skip_ws();
            JsonIn v;
            if (!value(v, depth)) return false;
            out[std::move(key)] = std::move(v);  // a repeated key: the last one wins
            skip_ws();
            if (p_ >= end_) return false;
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == '}') {
                ++p_;
                return true;
            }
            return false;
        }
    }

    // Reads a run of plain byte-sized integers ("0".."255", no sign, fraction or
    // exponent) separated by commas. Returns true when it stopped after a comma
    // (an element other than a byte follows), false when it stopped after an
    // element or took none.
    bool byte_run(Bytes& bytes) {
        bool after_comma = false;
        while (true) {
            // Remembered from before the white space, so that an element which is not a plain byte
            // can be handed back untouched for value to read.
            const char* save = p_;
            skip_ws();
            const char* s = p_;
            unsigned v = 0;
            int digits = 0;
            // Stops at four digits, enough to prove a number too large while keeping v far from
            // overflow.
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9' && digits < 4) {
                v = v * 10 + static_cast<unsigned>(*p_ - '0');
                ++p_;
                ++digits;
            }
            // A leading zero, as in 01, is not valid JSON and is left for the ordinary route to
            // refuse. The look at the next character keeps 2.5 or 1e2 from being taken as the
            // bytes 2 or 1.
            bool plain = digits > 0 && v <= 255 && !(digits > 1 && *s == '0') &&
                         !(p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E' || (*p_ >= '0' && *p_ <= '9')));
            if (!plain) {
                p_ = save;
                return after_comma;
            }
            bytes.push_back(static_cast<std::uint8_t>(v));
            const char* after_value = p_;
            skip_ws();
            if (p_ < end_ && *p_ == ',') {
                ++p_;
                after_comma = true;
                continue;
            }
            // No comma follows, so the cursor goes back to just behind the number and array
            // decides what the next character means.
            p_ = after_value;
            return false;
        }
    }

    // Collects leading bytes first and falls back to ordinary elements when something else turns
    // up. In [1,2,"a"] byte_run takes 1 and 2 and stops after the second comma, so those two
    // become numbers and the loop below goes on with "a".
    bool array(JsonIn& out, int depth) {
        if (depth > kMaxDepth) return false;
        ++p_;  // '['
        skip_ws();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            out = JsonIn::array();
            return true;
        }
        Bytes bytes;
        // An element is due either after a comma or when no byte was taken at all. [300] is the
        // second case: byte_run returns false with nothing collected, and value must read the 300.
        bool want_value = byte_run(bytes) || bytes.empty();
        if (!want_value) {
            skip_ws();
            if (p_ < end_ && *p_ == ']') {
                ++p_;
                // Sixteen bytes give a binary value, fifteen an ordinary array. The short form
                // uses unsigned integers, the same type number gives to values without a sign.
                if (bytes.size() >= kBinaryArrayThreshold) {
                    out = JsonIn::binary(std::move(bytes));
                } else {
                    out = JsonIn::array();
                    for (auto b : bytes) out.push_back(static_cast<std::uint64_t>(b));
                }
                return true;
            }
        }
        // Not only bytes: go on as an ordinary array.
        out = JsonIn::array();
        // Refers to the array held inside out, so out must not be assigned again while the loop
        // uses it. Elements are parsed into a separate v for that reason.
        auto& arr = out.get_ref<JsonIn::array_t&>();
        arr.reserve(bytes.size() + 1);
        for (auto b : bytes) arr.emplace_back(static_cast<std::uint64_t>(b));
        while (true) {
            skip_ws();
            if (want_value) {
                JsonIn v;
                if (!value(v, depth)) return false;
                arr.push_back(std::move(v));
                skip_ws();
            }
            // Also reached with want_value false, when a byte was followed by neither a comma nor
            // a closing bracket. Nothing is read then, and the checks here refuse the input.
            if (p_ >= end_) return false;
            if (*p_ == ',') {
                ++p_;
                want_value = true;
                continue;
            }
            if (*p_ == ']') {
                ++p_;
                return true;
            }
            return false;
        }
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Reads exactly four hex digits and moves the cursor only when all are good, so 00e9 gives
    // 0xE9.
    bool hex4(unsigned& out) {
        if (end_ - p_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            int h = hex(p_[i]);
            if (h < 0) return false;
            out = out * 16 + static_cast<unsigned>(h);
        }
        p_ += 4;
        return true;
    }

    // Encodes a code point in one to four bytes by size. 0xE9 falls in the two-byte range: 0xC0 |
    // 3 and 0x80 | 0x29 give C3 A9. Surrogates must be joined or refused before this, as string
    // does, because they would come out as invalid UTF-8.
    static void put_utf8(std::string& s, unsigned cp) {
        if (cp < 0x80) {
            s.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // Decodes a string literal into s, with the cursor on the opening quote at entry. Plain ASCII
    // is copied in runs; the loop then handles the one character that ended the run: a quote, an
    // escape, a raw control character, which is refused, or a UTF-8 sequence.
    bool string(std::string& s) {
        ++p_;  // opening quote
        while (true) {
            const char* run = p_;
            while (p_ < end_) {
                unsigned char c = static_cast<unsigned char>(*p_);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++p_;
            }
            s.append(run, static_cast<std::size_t>(p_ - run));
            if (p_ >= end_) return false;
            unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20) return false;
            if (c >= 0x80) {
                std::size_t n = unicode::utf8_sequence_length(reinterpret_cast<const unsigned char*>(p_),
                                                             reinterpret_cast<const unsigned char*>(end_));
                // Bad UTF-8 fails the whole parse here, unlike the writer, which repairs it.
                if (!n) return false;
                s.append(p_, n);
                p_ += n;
                continue;
            }
            // escape
            if (++p_ >= end_) return false;
            char e = *p_++;
            switch (e) {
                case '"': s.push_back('"'); break;
                case '\\': s.push_back('\\'); break;
                case '/': s.push_back('/'); break;
                case 'b': s.push_back('\b'); break;
                case 'f': s.push_back('\f'); break;
                case 'n': s.push_back('\n'); break;
                case 'r': s.push_back('\r'); break;
                case 't': s.push_back('\t'); break;
                case 'u': {
                    unsigned cp;
                    if (!hex4(cp)) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        unsigned lo;
                        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
                        p_ += 2;
                        if (!hex4(lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
                        // Each half carries ten bits. D83D and DE00 give 0x10000 + (0x3D << 10) +
                        // 0x200 = 0x1F600.
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        return false;  // a lone low surrogate
                    }
                    put_utf8(s, cp);
                    break;
                }
                default: return false;
            }
        }
    }

    // Checks the JSON number grammar by hand first, because the C conversion functions accept
    // more, such as leading spaces, a plus sign or hex. Only the checked characters are then
    // converted.
    bool number(JsonIn& out) {
        const char* s = p_;
        bool neg = false;
        if (p_ < end_ && *p_ == '-') {
            neg = true;
            ++p_;
        }
        if (p_ >= end_) return false;
        // A leading zero stands alone: 012 ends after the 0, and the caller then refuses the 1.
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        } else {
            return false;
        }
        bool is_float = false;
        if (p_ < end_ && *p_ == '.') {
            is_float = true;
            ++p_;
            if (p_ >= end_ || *p_ < '0' || *p_ > '9') return false;
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            is_float = true;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ >= end_ || *p_ < '0' || *p_ > '9') return false;
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        // The view need not end in a null character, which the strto functions rely on, so the
        // digits are copied first.
        std::string text(s, static_cast<std::size_t>(p_ - s));
        if (!is_float) {
            errno = 0;
            char* endp = nullptr;
            // The sign decides the stored type: 5 becomes unsigned and -5 signed.
            // resolve_placeholders depends on this when it asks for unsigned offsets.
            if (neg) {
                long long v = std::strtoll(text.c_str(), &endp, 10);
                if (errno == 0) {
                    out = static_cast<std::int64_t>(v);
                    return true;
                }
            } else {
                unsigned long long v = std::strtoull(text.c_str(), &endp, 10);
                // A range error drops through to the double below, so 18446744073709551616, one
                // past the unsigned limit, is kept as a floating-point value.
                if (errno == 0) {
                    out = static_cast<std::uint64_t>(v);
                    return true;
                }
            }
            // Out of the integer ranges: a floating-point value, as JSON readers do.
        }
        errno = 0;
        double d = std::strtod(text.c_str(), nullptr);
        if (!std::isfinite(d)) return false;  // beyond double range
        out = d;
        return true;
    }
};

}  // namespace

std::optional<JsonIn> parse_args_json(std::string_view text) {
    JsonIn out;
    Parser p(text);
    if (!p.parse_document(out)) return std::nullopt;
    return out;
}

namespace {

// Replaces every {"$bytes": [offset, length]} inside `v` by its slice of
// `blob`; false when a placeholder is malformed or out of range.
bool resolve_placeholders(JsonIn& v, std::string_view blob) {
    if (v.is_object()) {
        // Only an object whose single key is $bytes is a placeholder; with a second key it is
        // ordinary data and its members are searched instead.
        if (v.size() == 1) {
            auto it = v.find("$bytes");
            if (it != v.end()) {
                const JsonIn& ref = *it;
                // The pair must still be an array at this point. It is, because two elements stay
                // below kBinaryArrayThreshold; a threshold of 2 or less would turn small pairs
                // into binary values and fail this test.
                if (!ref.is_array() || ref.size() != 2 || !ref[0].is_number_unsigned() || !ref[1].is_number_unsigned())
                    return false;
                std::uint64_t off = ref[0].get<std::uint64_t>(), len = ref[1].get<std::uint64_t>();
                // Subtracting instead of adding off and len avoids wrap-around with huge numbers.
                // With 10 bytes, offset 4 and length 6 pass, while offset 4 and length 7 fail.
                if (off > blob.size() || len > blob.size() - off) return false;
                const auto* p = reinterpret_cast<const std::uint8_t*>(blob.data() + off);
                // The slice is copied, so the result does not depend on the body staying alive.
                // The assignment also destroys the pair that ref points to, which is why off and
                // len were read out before.
                v = JsonIn::binary(Bytes(p, p + len));
                return true;
            }
        }
        for (auto& e : v)
            if (!resolve_placeholders(e, blob)) return false;
    } else if (v.is_array()) {
        for (auto& e : v)
            if (!resolve_placeholders(e, blob)) return false;
    }
    return true;
}

}  // namespace

std::optional<JsonIn> parse_packed_args(std::string_view body) {
    // The size test comes first, so the four length bytes read below exist and the later
    // subtraction cannot go under zero.
    if (body.size() < kPackedArgsMagic.size() + 4 || body.substr(0, kPackedArgsMagic.size()) != kPackedArgsMagic)
        return std::nullopt;
    std::size_t at = kPackedArgsMagic.size();
    std::uint32_t json_len = 0;
    // Goes from the last byte to the first, since the lowest byte is stored first: 10 02 00 00
    // (hex) gives 0x210, or 528.
    for (int i = 3; i >= 0; --i) json_len = (json_len << 8) | static_cast<unsigned char>(body[at + i]);
    at += 4;
    if (json_len > body.size() - at) return std::nullopt;
    auto v = parse_args_json(body.substr(at, json_len));
    // The bytes after the JSON text may be empty; a placeholder then fits only with offset 0 and
    // length 0.
    if (!v || !resolve_placeholders(*v, body.substr(at + json_len))) return std::nullopt;
    return v;
}

std::optional<JsonIn> parse_call_body(std::string_view body) {
    if (body.substr(0, kPackedArgsMagic.size()) == kPackedArgsMagic) return parse_packed_args(body);
    return parse_args_json(body);
}

// Works in place through the whole tree. Scalars are left alone, and the new numbers are unsigned,
// as the parser would have stored them.
void expand_binary(JsonIn& v) {
    if (v.is_binary()) {
        JsonIn arr = JsonIn::array();
        for (auto b : v.get_binary()) arr.push_back(static_cast<std::uint64_t>(b));
        v = std::move(arr);
    } else if (v.is_array() || v.is_object()) {
        for (auto& e : v) expand_binary(e);
    }
}

}  // namespace qwl
