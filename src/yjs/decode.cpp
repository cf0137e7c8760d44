// Decoding of a version-1 update into structs and a delete set. The reading
// rules follow the JavaScript encoder's output byte for byte: variable-length
// unsigned integers (7 bits a byte, low first), strings as a length and
// strict UTF-8, values in the any-encoding (a tag byte from 127 down to 116),
// and JSON texts for legacy, embed and format contents.
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "util/unicode.h"
#include "yjs/store.h"

namespace qwl::yjs {

namespace {

// Turns the bytes of an update into items, clock ranges to delete and values, all held in one
// DocStorage. decode_update_v1 copies the input there first, then UpdateDecoder walks the copy in
// a single forward pass: the struct lists client by client, then the delete set. Reader does the
// low-level reads and keeps the first error, which run turns into the returned Status. Contents
// stored as JSON text go through JsonParser, and both value decoders build their arrays and
// objects in the arena. Strings and binaries are mostly views into the copied bytes, so that
// buffer must stay unchanged while items are in use.
constexpr std::uint64_t kMaxSafe = (std::uint64_t{1} << 53) - 1;
// Nesting depth of values that the reader follows; far beyond anything an
// editor writes, and low enough that the recursion stays within the stack.
constexpr int kMaxDepth = 1500;

// A cursor over a byte range it does not own. Errors are sticky: after fail() the cursor stands at
// the end, so further reads that need a byte return zero or empty values, and callers may do
// several reads before testing failed() once.
class Reader {
public:
    Reader(const std::uint8_t* p, std::size_t n) : p_(p), end_(p + n) {}

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // Keeps only the first message, since later errors are consequences of it. Moving p_ to the
    // end makes remaining() zero and stops later reads from consuming bytes at a meaningless
    // position. The message must not be empty, because failed() tests for exactly that.
    [[gnu::cold, gnu::noinline]] void fail(std::string msg) {
        if (error_.empty()) error_ = std::move(msg);
        p_ = end_;
    }
    std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }

    std::uint8_t u8() {
        if (p_ >= end_) {
            fail("Unexpected end of array");
            return 0;
        }
        return *p_++;
    }

    // Called for every field of every struct: the one-byte case stays inline,
    // the longer forms and the errors out of line.
    [[gnu::always_inline]] std::uint64_t var_uint() {
        // Most numbers (lengths, small clocks, flags) fit in one byte.
        if (p_ < end_ && *p_ < 0x80) return *p_++;
        // Reached for a first byte of 0x80 or more and also at the end of input, so the slow form
        // has to report the truncation itself.
        return var_uint_slow();
    }

    // Reads seven bits a byte, lowest group first, until a byte below 0x80. For example 0xAC 0x02
    // gives 0x2C + (2 << 7) = 44 + 256 = 300.
    [[gnu::noinline]] std::uint64_t var_uint_slow() {
        // Client ids and clocks take several bytes: with eight bytes at hand
        // (56 bits, more than a safe integer holds) no bounds checks are
        // needed until the last byte.
        if (end_ - p_ >= 8) {
            // Works on a copy of the cursor, so p_ moves only when a number is accepted. If the
            // eighth byte makes the value too large, or all eight bytes have the continuation bit,
            // the loop below starts again from the first byte and decides.
            const std::uint8_t* q = p_;
            std::uint64_t num = 0;
#pragma GCC unroll 8
            for (int i = 0; i < 8; ++i) {
                std::uint8_t r = q[i];
                num |= static_cast<std::uint64_t>(r & 0x7f) << (7 * i);
                if (r < 0x80) {
                    // Up to seven bytes give at most 49 bits.
                    if (i == 7 && num > kMaxSafe) break;
                    p_ = q + i + 1;
                    return num;
                }
            }
        }
        std::uint64_t num = 0;
        int shift = 0;
        while (p_ < end_) {
            std::uint8_t r = *p_++;
            // The ninth byte and later ones have shift 56 or more and may carry only zero bits. A
            // non-zero payload there sets num just above the limit instead of shifting by more
            // than the type allows, and the range checks then refuse it.
            if (shift < 56) num |= static_cast<std::uint64_t>(r & 0x7f) << shift;
            else if (r & 0x7f) num = kMaxSafe + 1;
            shift += 7;
            if (r < 0x80) {
                if (num > kMaxSafe) {
                    fail("Integer out of Range");
                    return 0;
                }
                return num;
            }
            // Checked on continuation bytes too, so a number that is already too large is refused
            // at once instead of after its last byte.
            if (num > kMaxSafe) {
                fail("Integer out of Range");
                return 0;
            }
        }
        fail("Unexpected end of array");
        return 0;
    }

    // Signed variant of the any-encoding: sign in bit 7 of the first byte, six
    // value bits there, then 7 bits a byte.
    double var_int() {
        if (p_ >= end_) {
            fail("Unexpected end of array");
            return 0;
        }
        // The first byte holds the continuation flag in 0x80, the sign in 0x40 and the low six
        // value bits. For example 0xC1 0x01 reads as negative, 1 + (1 << 6) = 65, so -65.
        std::uint8_t r = *p_++;
        std::uint64_t num = r & 0x3f;
        bool neg = (r & 0x40) != 0;
        int shift = 6;
        // The negation is done on the double, not on the integer, so a set sign with value zero
        // gives -0.0, which JavaScript tells apart from 0. The return after the loop does the
        // same.
        if ((r & 0x80) == 0) return neg ? -static_cast<double>(num) : static_cast<double>(num);
        while (p_ < end_) {
            r = *p_++;
            // Shifts here run 6, 13, up to 55, so the last accepted group still fits in 64 bits.
            // The next shift would be 62, and from there on only zero payloads are allowed.
            if (shift < 57) num |= static_cast<std::uint64_t>(r & 0x7f) << shift;
            else if (r & 0x7f) num = kMaxSafe + 1;
            shift += 7;
            if (r < 0x80) {
                if (num > kMaxSafe) {
                    fail("Integer out of Range");
                    return 0;
                }
                return neg ? -static_cast<double>(num) : static_cast<double>(num);
            }
            if (num > kMaxSafe) {
                fail("Integer out of Range");
                return 0;
            }
        }
        fail("Unexpected end of array");
        return 0;
    }

    // Returns a view into the buffer, not a copy. The length is compared with what is left before
    // the pointer moves, so a huge n cannot push p_ past end_.
    std::span<const std::uint8_t> bytes(std::uint64_t n) {
        if (n > remaining()) {
            fail("Unexpected end of array");
            return {};
        }
        std::span<const std::uint8_t> s(p_, static_cast<std::size_t>(n));
        p_ += n;
        return s;
    }

    // A length-prefixed UTF-8 string, refused when it is not strictly valid
    // (the JavaScript decoder is fatal on bad sequences). `units` receives the
    // UTF-16 length.
    std::string_view string(std::size_t* units = nullptr) {
        std::uint64_t n = var_uint();
        auto b = bytes(n);
        // One test covers both a bad length and too few bytes, because bytes() keeps the error
        // that var_uint() may have set.
        if (failed()) return {};
        std::string_view s(reinterpret_cast<const char*>(b.data()), b.size());
        std::size_t u = 0;
        if (!unicode::valid_utf8(s, u)) {
            fail("The encoded data was not valid for encoding utf-8");
            return {};
        }
        if (units) *units = u;
        return s;
    }

    // The four bytes come highest first. They are assembled by shifts, so the result does not
    // depend on the byte order of the machine, and memcpy reinterprets the bits without breaking
    // the aliasing rules.
    double f32() {
        auto b = bytes(4);
        if (failed()) return 0;
        std::uint32_t bits = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    double f64() {
        auto b = bytes(8);
        if (failed()) return 0;
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | b[i];
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    // Eight bytes, highest first, taken as two's complement: eight bytes of 0xFF give -1. The
    // value stays an integer because a double could not hold all 64 bits.
    std::int64_t i64() {
        auto b = bytes(8);
        if (failed()) return 0;
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | b[i];
        return static_cast<std::int64_t>(bits);
    }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    std::string error_;
};

// Builds object entries with JavaScript's assignment rule: a repeated key
// keeps its first position and takes the last value.
class ObjectBuilder {
public:
    // Small objects are searched linearly, which needs no allocation beyond the entries. From 16
    // entries on, a hash index from key to position is used instead, so objects with many keys do
    // not take quadratic time. Keys are stored as views, so their text must outlive the builder
    // and the finished value.
    void set(std::string_view key, Value v) {
        if (entries_.size() < 16) {
            for (auto& e : entries_)
                if (e.key == key) {
                    e.value = v;
                    return;
                }
        } else {
            // Built once, on the first call that finds 16 entries, and covering all of them. From
            // then on each new key must go into the index as well as into entries_, or a later
            // repeat of it would be added twice.
            if (!index_) {
                index_ = std::make_unique<std::unordered_map<std::string_view, std::size_t>>();
                for (std::size_t i = 0; i < entries_.size(); ++i) index_->emplace(entries_[i].key, i);
            }
            auto it = index_->find(key);
            if (it != index_->end()) {
                entries_[it->second].value = v;
                return;
            }
            // Must come before the push_back below: the current size is the position the new entry
            // is about to get.
            index_->emplace(key, entries_.size());
        }
        entries_.push_back(ObjectEntry{key, v});
    }
    // Copies the entries into the arena in their order, so the returned object does not depend on
    // this builder, which is a local of the caller.
    Value finish(Arena& arena) {
        auto* out = arena.alloc_array<ObjectEntry>(entries_.size());
        for (std::size_t i = 0; i < entries_.size(); ++i) new (&out[i]) ObjectEntry(entries_[i]);
        return Value::object({out, entries_.size()});
    }

private:
    std::vector<ObjectEntry> entries_;
    std::unique_ptr<std::unordered_map<std::string_view, std::size_t>> index_;
};

// Moves a finished list from a temporary vector into an arena array of exactly its size. The
// elements are constructed in place with placement new, and the returned value refers to that
// array.
Value finish_array(Arena& arena, const std::vector<Value>& items) {
    auto* out = arena.alloc_array<Value>(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) new (&out[i]) Value(items[i]);
    return Value::array({out, items.size()});
}

// ---- JSON.parse ---------------------------------------------------------------

void append_utf8(std::string& out, std::uint32_t cp) {
    // Lone surrogates are written in the generalised 3-byte form.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
        // Also the branch for surrogates, which are not filtered out: 0xD800 becomes ED A0 80.
        // Strict UTF-8 forbids that sequence, so text made from JSON escapes may not pass a strict
        // validator.
        out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
        // Code points from 0x10000 up take four bytes, for example 0x1F600 becomes F0 9F 98 80.
        out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
}

// A parser with JSON.parse's grammar and results: numbers are doubles
// (overflow gives an infinity), \u escapes may leave lone surrogates, and an
// object's repeated key keeps the last value.
class JsonParser {
public:
    // Keeps a view of the text and a reference to the arena. Strings without escapes are returned
    // as views of that text, so it must live as long as the parsed values do.
    JsonParser(std::string_view text, Arena& arena) : s_(text), arena_(arena) {}

    bool parse(Value& out, std::string& error) {
        skip_ws();
        if (!value(out, 0)) {
            // The value parsers return false without a message when the input simply ends between
            // tokens. An empty error_ therefore means truncated text, and this is where that gets
            // its wording.
            error = error_.empty() ? std::string("Unexpected end of JSON input") : error_;
            return false;
        }
        skip_ws();
        // A complete value must be followed by nothing but white space, so "1 2" fails here with
        // position 2.
        if (i_ != s_.size()) {
            error = "Unexpected non-whitespace character after JSON at position " + std::to_string(i_);
            return false;
        }
        return true;
    }

private:
    void skip_ws() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }
    bool bad(const char* what) {
        if (error_.empty()) error_ = std::string(what) + " in JSON at position " + std::to_string(i_);
        return false;
    }
    bool literal(std::string_view word) {
        // Compares only the length of the word and looks at nothing after it. In "truex" the
        // literal is accepted and the x is refused by whoever parses next.
        if (s_.substr(i_, word.size()) != word) return bad("Unexpected token");
        i_ += word.size();
        return true;
    }

    bool value(Value& out, int depth) {
        // object() and array() pass depth + 1 for their members, so this single test bounds the
        // recursion through all three methods.
        if (depth > kMaxDepth) return bad("Nesting too deep");
        if (i_ >= s_.size()) return false;
        char c = s_[i_];
        switch (c) {
            case '{': return object(out, depth);
            case '[': return array(out, depth);
            case '"': {
                std::string_view sv;
                if (!string(sv)) return false;
                out = Value::string(sv);
                return true;
            }
            case 't':
                if (!literal("true")) return false;
                out = Value::boolean(true);
                return true;
            case 'f':
                if (!literal("false")) return false;
                out = Value::boolean(false);
                return true;
            case 'n':
                if (!literal("null")) return false;
                out = Value::null();
                return true;
            default:
                if (c == '-' || (c >= '0' && c <= '9')) return number(out);
                return bad("Unexpected token");
        }
    }

    // Walks the JSON grammar by hand before converting, because from_chars is more lenient: it
    // would take "01" or "1." as well. After a leading zero no further digit is consumed, so "01"
    // parses as 0 and the 1 is left over as an error for the caller.
    bool number(Value& out) {
        std::size_t start = i_;
        if (s_[i_] == '-') ++i_;
        if (i_ >= s_.size()) return bad("No number after minus sign");
        if (s_[i_] == '0') {
            ++i_;
        } else if (s_[i_] >= '1' && s_[i_] <= '9') {
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        } else {
            return bad("No number after minus sign");
        }
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            if (i_ >= s_.size() || s_[i_] < '0' || s_[i_] > '9') return bad("Unterminated fractional number");
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (i_ >= s_.size() || s_[i_] < '0' || s_[i_] > '9') return bad("Exponent part is missing a number");
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        }
        // The range handed to from_chars is exactly the text matched above, sign included.
        const char* b = s_.data() + start;
        const char* e = s_.data() + i_;
        double d = 0;
        auto r = std::from_chars(b, e, d);
        if (r.ec == std::errc::result_out_of_range) {
            // Too large: an infinity; too small: zero (both as JavaScript reads them).
            bool neg = *b == '-';
            std::string_view t(b, static_cast<std::size_t>(e - b));
            auto epos = t.find_first_of("eE");
            bool tiny = epos != std::string_view::npos && t.find('-', epos) != std::string_view::npos;
            d = tiny ? (neg ? -0.0 : 0.0) : (neg ? -HUGE_VAL : HUGE_VAL);
        } else if (r.ec != std::errc()) {
            return bad("Unexpected number");
        }
        out = Value::number(d);
        return true;
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Called with i_ on the opening quote and leaves it just after the closing one. The scan goes
    // byte by byte, which works for UTF-8 because every byte of a multi-byte character is 0x80 or
    // more and cannot look like a quote, backslash or control character.
    bool string(std::string_view& out) {
        ++i_;  // opening quote
        std::size_t start = i_;
        // Fast path: no escapes, the text is a view of the source.
        while (i_ < s_.size()) {
            unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                out = s_.substr(start, i_ - start);
                ++i_;
                return true;
            }
            if (c == '\\') break;
            if (c < 0x20) return bad("Bad control character in string literal");
            ++i_;
        }
        if (i_ >= s_.size()) return bad("Unterminated string");
        // Only a backslash leads here. What was scanned so far is copied, and the rest is decoded
        // into buf, since the result no longer matches a stretch of the source.
        std::string buf(s_.substr(start, i_ - start));
        while (i_ < s_.size()) {
            unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                // buf dies with this call, so the decoded text is copied into the arena before a
                // view of it is handed out.
                out = arena_.copy(buf);
                return true;
            }
            if (c < 0x20) return bad("Bad control character in string literal");
            if (c != '\\') {
                buf.push_back(static_cast<char>(c));
                ++i_;
                continue;
            }
            if (++i_ >= s_.size()) return bad("Unterminated string");
            // Steps past the escape letter at once, so for 'u' the cursor already stands on the
            // first hex digit, where hex4 expects it.
            char e = s_[i_++];
            switch (e) {
                case '"': buf.push_back('"'); break;
                case '\\': buf.push_back('\\'); break;
                case '/': buf.push_back('/'); break;
                case 'b': buf.push_back('\b'); break;
                case 'f': buf.push_back('\f'); break;
                case 'n': buf.push_back('\n'); break;
                case 'r': buf.push_back('\r'); break;
                case 't': buf.push_back('\t'); break;
                case 'u': {
                    std::uint32_t cp;
                    if (!hex4(cp)) return bad("Bad Unicode escape");
                    // A high surrogate directly followed by an escaped low one
                    // is one character; anything else stays a lone surrogate.
                    if (cp >= 0xd800 && cp <= 0xdbff && i_ + 1 < s_.size() && s_[i_] == '\\' && s_[i_ + 1] == 'u') {
                        // The second escape is read on trial. If it is malformed or not a low
                        // surrogate, the cursor goes back to its backslash, and the main loop
                        // decodes or refuses it on its own turn.
                        std::size_t save = i_;
                        i_ += 2;
                        std::uint32_t lo;
                        if (hex4(lo) && lo >= 0xdc00 && lo <= 0xdfff) {
                            // Each surrogate supplies ten bits. For D83D and DE00 that is 0x10000
                            // + (0x3D << 10) + 0x200 = 0x1F600.
                            cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
                        } else {
                            i_ = save;
                        }
                    }
                    append_utf8(buf, cp);
                    break;
                }
                default: return bad("Bad escaped character");
            }
        }
        return bad("Unterminated string");
    }

    // Reads exactly four hex digits of either case. The cursor moves only on success; after a
    // failure cp may hold a partial value and must not be used.
    bool hex4(std::uint32_t& cp) {
        if (i_ + 4 > s_.size()) return false;
        cp = 0;
        for (int k = 0; k < 4; ++k) {
            int h = hex(s_[i_ + k]);
            if (h < 0) return false;
            cp = cp * 16 + static_cast<std::uint32_t>(h);
        }
        i_ += 4;
        return true;
    }

    // The number of elements is unknown until the bracket closes, so they collect in a vector
    // first. The empty array is handled apart, because the loop demands a value after the bracket
    // and after every comma; that is also why "[1,]" is refused.
    bool array(Value& out, int depth) {
        ++i_;
        std::vector<Value> items;
        skip_ws();
        if (i_ < s_.size() && s_[i_] == ']') {
            ++i_;
            out = finish_array(arena_, items);
            return true;
        }
        while (true) {
            skip_ws();
            Value v;
            if (!value(v, depth + 1)) return false;
            items.push_back(v);
            skip_ws();
            // Input that ends here leaves error_ empty, which parse() reports as an unexpected
            // end.
            if (i_ >= s_.size()) return false;
            if (s_[i_] == ',') {
                ++i_;
                continue;
            }
            if (s_[i_] == ']') {
                ++i_;
                out = finish_array(arena_, items);
                return true;
            }
            return bad("Expected ',' or ']' after array element");
        }
    }

    // Follows the same pattern as array(): the empty object is taken first, and after a comma the
    // loop insists on another quoted key, so a trailing comma fails.
    bool object(Value& out, int depth) {
        ++i_;
        ObjectBuilder ob;
        skip_ws();
        if (i_ < s_.size() && s_[i_] == '}') {
            ++i_;
            out = ob.finish(arena_);
            return true;
        }
        while (true) {
            skip_ws();
            if (i_ >= s_.size()) return false;
            if (s_[i_] != '"') return bad("Expected double-quoted property name");
            std::string_view key;
            if (!string(key)) return false;
            skip_ws();
            if (i_ >= s_.size()) return false;
            if (s_[i_] != ':') return bad("Expected ':' after property name");
            ++i_;
            skip_ws();
            Value v;
            if (!value(v, depth + 1)) return false;
            // Every key is stored as an ordinary entry here, "__proto__" included, as JSON.parse
            // does. The any-encoding in UpdateDecoder::any treats that key differently.
            ob.set(key, v);
            skip_ws();
            if (i_ >= s_.size()) return false;
            if (s_[i_] == ',') {
                ++i_;
                continue;
            }
            if (s_[i_] == '}') {
                ++i_;
                out = ob.finish(arena_);
                return true;
            }
            return bad("Expected ',' or '}' after property value");
        }
    }

    std::string_view s_;
    Arena& arena_;
    std::size_t i_ = 0;
    std::string error_;
};

// ---- the update -----------------------------------------------------------------

class UpdateDecoder {
public:
    // r_ points straight into s.bytes, so the bytes must be in place before this object is made
    // and must not be reallocated while it reads.
    UpdateDecoder(DocStorage& s) : s_(s), r_(s.bytes.data(), s.bytes.size()) {}

    Status run() {
        // The client count is not checked against the input. The loop ends on the first failure
        // instead, so a huge count with little data behind it stops as soon as the bytes run out.
        std::uint64_t clients = r_.var_uint();
        for (std::uint64_t k = 0; k < clients && !r_.failed(); ++k) read_client();
        if (r_.failed()) return err(r_.error());
        read_delete_set();
        if (r_.failed()) return err(r_.error());
        // Bytes after the delete set are ignored, as the JavaScript reader does.
        return {};
    }

private:
    void read_client() {
        // The order is fixed by the format: number of structs, client id, clock of the first
        // struct. The clocks of the following structs are not stored and come from adding up
        // lengths.
        std::uint64_t count = r_.var_uint();
        std::uint64_t client = r_.var_uint();
        std::uint64_t clock_u = r_.var_uint();
        if (r_.failed()) return;
        // Every struct takes at least one byte.
        if (count > r_.remaining()) {
            // Refused before the reserve below, so a false count cannot ask for memory out of
            // proportion to the input.
            r_.fail("Unexpected end of array");
            return;
        }
        DocStorage::ClientRefs* target = nullptr;
        for (auto& cr : s_.refs)
            if (cr.client == client) {
                // A client listed twice: the later list replaces the earlier.
                cr.refs.clear();
                target = &cr;
            }
        if (!target) {
            s_.refs.push_back(DocStorage::ClientRefs{client, {}, 0});
            // Taken after the push_back, which may move the elements of the vector.
            target = &s_.refs.back();
        }
        target->refs.reserve(static_cast<std::size_t>(count));
        auto clock = static_cast<std::int64_t>(clock_u);
        for (std::uint64_t i = 0; i < count; ++i) {
            Item* it = read_struct(client, clock);
            // Must come before the item is used: read_struct returns null when even the info byte
            // is missing, and a partly filled item after other errors.
            if (r_.failed()) return;
            target->refs.push_back(it);
            ++s_.struct_count;
            // A struct covers as many clock values as its length: a string of length 3 at clock 10
            // puts the next struct at 13. Clock and length are each at most 2^53 - 1 before this,
            // so the sum cannot overflow 64 bits.
            clock += it->length;
            if (static_cast<std::uint64_t>(clock) > kMaxSafe) {
                r_.fail("Integer out of Range");
                return;
            }
        }
    }

    Id read_id() {
        Id id;
        id.client = r_.var_uint();
        id.clock = static_cast<std::int64_t>(r_.var_uint());
        return id;
    }

    Item* read_struct(std::uint64_t client, std::int64_t clock) {
        // The low five bits name the content; 0x80 says an origin follows, 0x40 a right origin,
        // and 0x20 a parent key. For example 0x84 is string content with an origin only.
        std::uint8_t info = r_.u8();
        if (r_.failed()) return nullptr;
        Item* it = s_.new_item();
        it->id = Id{client, clock};
        switch (info & 0x1f) {
            // Kinds 0 and 10 carry just a length and return early, so their upper info bits are
            // not looked at and no content is read.
            case 0:
                it->skind = StructKind::GC;
                it->length = static_cast<std::int64_t>(r_.var_uint());
                it->deleted = true;
                return it;
            case 10:
                it->skind = StructKind::Skip;
                it->length = static_cast<std::int64_t>(r_.var_uint());
                it->deleted = true;
                return it;
            default: break;
        }
        it->skind = StructKind::Item;
        // The fields have no tags of their own, so they must be read in exactly this order:
        // origin, right origin, parent, parent key, content.
        if (info & 0x80) it->origin = read_id();
        if (info & 0x40) it->right_origin = read_id();
        if ((info & 0xc0) == 0) {
            // No neighbour to take the parent from: a root name or the id of
            // the item that holds the parent type.
            if (r_.var_uint() == 1) {
                std::string_view name = r_.string();
                if (r_.failed()) return it;
                it->parent = s_.root(name, true);
                it->parent_ref = ParentRef::Type;
            } else {
                it->parent_id = read_id();
                it->parent_ref = ParentRef::Id;
            }
            // Looked at only when both origins are absent. With an origin present, 0x20 announces
            // no bytes in the stream, and reading a string there would shift everything after it.
            if (info & 0x20) {
                std::string_view sub = r_.string();
                it->has_parent_sub = true;
                it->parent_sub = sub.data();
                it->parent_sub_len = static_cast<std::uint32_t>(sub.size());
            }
        }
        if (r_.failed()) return it;
        // Sets ckind and length, so it has to run before countable is worked out from ckind.
        read_content(it, info & 0x1f);
        it->countable = it->ckind != ContentKind::Deleted && it->ckind != ContentKind::Format;
        return it;
    }

    // Passes a parse error on to the reader, so JSON errors end the decoding in the same way as
    // binary ones. Positions in such messages count from the start of this JSON text, not of the
    // update.
    bool json(std::string_view text, Value& out) {
        std::string e;
        JsonParser p(text, s_.arena);
        if (!p.parse(out, e)) {
            r_.fail(e);
            return false;
        }
        return true;
    }

    // Fills in the item's content and its length in clock units. Failures are only recorded in r_;
    // the item may then be half filled, and the callers drop it after testing failed().
    void read_content(Item* it, unsigned ref) {
        switch (ref) {
            case 1:  // deleted
                it->ckind = ContentKind::Deleted;
                it->length = static_cast<std::int64_t>(r_.var_uint());
                return;
            case 2: {  // JSON values, each a JSON text or "undefined"
                it->ckind = ContentKind::Json;
                std::uint64_t n = r_.var_uint();
                // Each element takes at least its length byte, so a count above the remaining
                // bytes cannot be right. Testing it first keeps the allocation below in proportion
                // to the input.
                if (n > r_.remaining()) {
                    r_.fail("Unexpected end of array");
                    return;
                }
                auto* vals = s_.arena.alloc_array<Value>(static_cast<std::size_t>(n));
                for (std::uint64_t i = 0; i < n; ++i) {
                    std::string_view t = r_.string();
                    if (r_.failed()) return;
                    Value v;
                    // "undefined" is not JSON, so it skips the parser and v keeps its
                    // default-constructed value.
                    if (t != "undefined" && !json(t, v)) return;
                    new (&vals[i]) Value(v);
                }
                it->cptr = vals;
                it->cn = n;
                it->length = static_cast<std::int64_t>(n);
                return;
            }
            case 3: {  // binary
                it->ckind = ContentKind::Binary;
                std::uint64_t n = r_.var_uint();
                auto b = r_.bytes(n);
                it->cptr = b.data();
                it->cn = b.size();
                // A binary counts as one unit however many bytes it has; the byte count is kept in
                // cn.
                it->length = 1;
                return;
            }
            case 4: {  // string
                it->ckind = ContentKind::String;
                std::size_t units = 0;
                std::string_view s = r_.string(&units);
                it->cptr = s.data();
                it->cn = s.size();
                // Clocks count UTF-16 units while cn counts bytes. A two-byte é has length 1, and
                // a four-byte emoji has length 2.
                it->length = static_cast<std::int64_t>(units);
                return;
            }
            case 5: {  // embed
                it->ckind = ContentKind::Embed;
                std::string_view t = r_.string();
                if (r_.failed()) return;
                // The result can be ignored, since a failure is already recorded in the reader and
                // read_client tests for it.
                json(t, it->cval);
                it->length = 1;
                return;
            }
            case 6: {  // format
                it->ckind = ContentKind::Format;
                std::string_view key = r_.string();
                std::string_view t = r_.string();
                if (r_.failed()) return;
                // The key goes into cptr and cn, the value into cval. The length is 1 although the
                // item is not countable, because a format mark still uses up one clock value.
                it->cptr = key.data();
                it->cn = key.size();
                json(t, it->cval);
                it->length = 1;
                return;
            }
            case 7: {  // type
                it->ckind = ContentKind::Type;
                std::uint64_t ref = r_.var_uint();
                if (r_.failed()) return;
                // Has to precede the cast, so that only 0 to 6 become a TypeKind. This ref is the
                // number of the shared type and hides the content number passed as parameter.
                if (ref > 6) {
                    r_.fail("Unknown type reference " + std::to_string(ref));
                    return;
                }
                auto kind = static_cast<TypeKind>(ref);
                std::string_view name;
                // Only these two kinds have a name in the stream; reading one for another kind
                // would consume bytes of the next struct.
                if (kind == TypeKind::XmlElement || kind == TypeKind::XmlHook) name = r_.string();
                it->ctype = s_.new_type(kind, name);
                it->length = 1;
                return;
            }
            case 8: {  // any values
                it->ckind = ContentKind::Any;
                std::uint64_t n = r_.var_uint();
                if (n > r_.remaining()) {
                    r_.fail("Unexpected end of array");
                    return;
                }
                auto* vals = s_.arena.alloc_array<Value>(static_cast<std::size_t>(n));
                for (std::uint64_t i = 0; i < n; ++i) {
                    Value v;
                    // Every element starts again at depth 0, as the list itself is not a nested
                    // value.
                    if (!any(v, 0)) return;
                    new (&vals[i]) Value(v);
                }
                it->cptr = vals;
                it->cn = n;
                it->length = static_cast<std::int64_t>(n);
                return;
            }
            case 9: {  // sub-document: guid and options
                it->ckind = ContentKind::Doc;
                std::string_view guid = r_.string();
                Value opts;
                // No separate test is needed for guid: if it failed, the reader is at its end and
                // the tag read inside any() fails too.
                if (!any(opts, 0)) return;
                // The JavaScript reader reads options from the value, which
                // fails for null and undefined.
                if (opts.is_null() || opts.is_undefined()) {
                    r_.fail("Cannot read properties of " + std::string(opts.is_null() ? "null" : "undefined") + " (reading 'shouldLoad')");
                    return;
                }
                it->cptr = guid.data();
                it->cn = guid.size();
                it->cval = opts;
                it->length = 1;
                return;
            }
            default:
                r_.fail("Unexpected content type " + std::to_string(ref));
                return;
        }
    }

    // Decodes one tagged value, calling itself for members of objects and arrays. Returns false
    // exactly when the reader has failed, and out must not be used then.
    bool any(Value& out, int depth) {
        if (depth > kMaxDepth) {
            r_.fail("Nesting too deep");
            return false;
        }
        std::uint8_t tag = r_.u8();
        // u8() returns 0 on failure, so without this test the switch would go on with a tag that
        // was not read.
        if (r_.failed()) return false;
        switch (tag) {
            case 127: out = Value::undefined(); break;
            case 126: out = Value::null(); break;
            case 125: out = Value::number(r_.var_int()); break;
            case 124: out = Value::number(r_.f32()); break;
            case 123: out = Value::number(r_.f64()); break;
            case 122: out = Value::bigint(r_.i64()); break;
            case 121: out = Value::boolean(false); break;
            case 120: out = Value::boolean(true); break;
            case 119: out = Value::string(r_.string()); break;
            case 118: {
                std::uint64_t n = r_.var_uint();
                if (n > r_.remaining()) {
                    r_.fail("Unexpected end of array");
                    return false;
                }
                ObjectBuilder ob;
                for (std::uint64_t i = 0; i < n; ++i) {
                    std::string_view key = r_.string();
                    Value v;
                    // The value is read even when the key is dropped below; otherwise its bytes
                    // would be taken for the next key.
                    if (r_.failed() || !any(v, depth + 1)) return false;
                    // The JavaScript reader assigns keys to a plain object, where
                    // "__proto__" sets the prototype instead of adding a key.
                    if (key == "__proto__") continue;
                    ob.set(key, v);
                }
                out = ob.finish(s_.arena);
                break;
            }
            case 117: {
                std::uint64_t n = r_.var_uint();
                if (n > r_.remaining()) {
                    r_.fail("Unexpected end of array");
                    return false;
                }
                std::vector<Value> items;
                // The count was just held against the remaining bytes, at least one for each
                // element, which limits this reserve.
                items.reserve(static_cast<std::size_t>(n));
                for (std::uint64_t i = 0; i < n; ++i) {
                    Value v;
                    if (!any(v, depth + 1)) return false;
                    items.push_back(v);
                }
                out = finish_array(s_.arena, items);
                break;
            }
            case 116: {
                std::uint64_t n = r_.var_uint();
                out = Value::binary(r_.bytes(n));
                break;
            }
            default:
                r_.fail("Unknown value tag " + std::to_string(tag));
                return false;
        }
        // The scalar cases read without testing, so an input that ends inside a number or string
        // is caught here.
        return !r_.failed();
    }

    // For each client: its id, a count, then pairs of clock and length, both absolute rather than
    // relative to the pair before. Ranges are appended in stream order, without sorting or
    // merging.
    void read_delete_set() {
        std::uint64_t clients = r_.var_uint();
        for (std::uint64_t k = 0; k < clients && !r_.failed(); ++k) {
            std::uint64_t client = r_.var_uint();
            std::uint64_t n = r_.var_uint();
            if (r_.failed()) return;
            if (n > r_.remaining()) {
                r_.fail("Unexpected end of array");
                return;
            }
            for (std::uint64_t i = 0; i < n; ++i) {
                std::uint64_t clock = r_.var_uint();
                std::uint64_t len = r_.var_uint();
                if (r_.failed()) return;
                s_.delete_set.push_back(DeleteRange{client, static_cast<std::int64_t>(clock), static_cast<std::int64_t>(len)});
            }
        }
    }

    DocStorage& s_;
    Reader r_;
};

}  // namespace

// Counts the UTF-16 units that valid_utf8 reports as a by-product. Its verdict is dropped, so a
// caller cannot tell from the result whether the text was valid.
std::size_t utf16_length(std::string_view s) {
    std::size_t u = 0;
    unicode::valid_utf8(s, u);
    return u;
}

Result<Update> decode_update_v1(std::span<const std::uint8_t> bytes) {
    Update u;
    // The copy lets the caller release its input after the call. It must be made before the
    // decoder below, whose reader takes its pointers from this buffer.
    u.s_->bytes.assign(bytes.begin(), bytes.end());
    UpdateDecoder d(*u.s_);
    // On an error, u goes out of scope with everything decoded so far, so the caller gets either a
    // full update or just the error.
    if (auto st = d.run(); !st.ok()) return std::move(st).take_error();
    return u;
}

}  // namespace qwl::yjs
