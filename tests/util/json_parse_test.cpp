// The argument parser must agree with a strict JSON parser on every input,
// except that long byte arrays come back packed.
#include <random>

#include <gtest/gtest.h>

#include "util/json_parse.h"

namespace qwl {
namespace {

// No callback and no exceptions: bad input gives a discarded value, which becomes nullopt here so
// that it compares directly with what parse_args_json returns.
std::optional<JsonIn> reference(std::string_view text) {
    JsonIn v = JsonIn::parse(text.begin(), text.end(), nullptr, false);
    if (v.is_discarded()) return std::nullopt;
    return v;
}

// First both parsers must agree on whether the text is valid, then on its value. Packed byte
// arrays are turned back into plain arrays on a copy, since the reference never packs.
void expect_same(std::string_view text) {
    auto ours = parse_args_json(text);
    auto ref = reference(text);
    ASSERT_EQ(ours.has_value(), ref.has_value()) << text;
    if (!ours) return;
    JsonIn expanded = *ours;
    expand_binary(expanded);
    EXPECT_EQ(expanded, *ref) << text;
    // Number kinds must match too (5 stays an integer, 5.0 a float).
    EXPECT_EQ(expanded.dump(), ref->dump()) << text;
}

TEST(ArgsJson, AgreesWithAStrictParser) {
    // The large numbers sit on both sides of the 64-bit limits: 18446744073709551615 still fits an
    // unsigned integer, one more does not. The long arrays begin with sixteen valid bytes and then
    // end in 256, 1.0, -1, a string or 01, so a parser that has begun to collect bytes must fall
    // back to an ordinary array or refuse the text.
    const char* cases[] = {
        "{}", "[]", "null", "true", "false", "0", "-0", "5", "5.0", "-5", "1e3", "1E-3", "-1.5e+10",
        "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
        "1e400", "01", "1.", ".5", "+1", "-", "--1", "0x10", "NaN", "Infinity",
        R"({"a":1,"b":[1,2,3],"c":{"d":null}})", R"({"a":1,"a":2})", R"({"id":5 })", R"( { "id" : 5 } )",
        R"({"id":5,})", R"({"id":5)", R"({id:5})", R"([1,2,])", R"([,1])", R"([1 2])", "[1,2]x", "",
        R"("a\"b\\c\/d\b\f\n\r\t")", R"("\u00e9\u20ac\ud83d\ude00")", R"("\ud83d")", R"("\ude00")",
        R"("\u12")", R"("\x")", "\"tab\there\"", "\"ok \xc3\xa9\"", "\"bad \xff\"", "\"over \xc0\x80\"",
        "\"sur \xed\xa0\x80\"", "\"cut \xe2\x82\"",
        "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,255]", "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,256]",
        "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,1.0]", "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,-1]",
        "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,\"x\"]", "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,01]",
        "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15 , 16 ]", "[ 1 , 2 ]", "[1,2,[3]]", "[1,{\"a\":2},3]",
        "[1,2,", "[1,2", "[255,1000,2]", "[0001]", "[1e2]", "[1,2]   ", "[[[[]]]]",
    };
    for (const char* c : cases) expect_same(c);
}

TEST(ArgsJson, LongByteArraysArePackedShortOnesAreNot) {
    std::string big = "{\"content\":[";
    // Values repeat after 256, so the element at index 257 must be 257 % 256 = 1. That shows the
    // order is kept beyond the first round.
    for (int i = 0; i < 1000; ++i) big += std::to_string(i % 256) + (i < 999 ? "," : "");
    big += "],\"ids\":[3,1,2]}";
    auto v = parse_args_json(big);
    ASSERT_TRUE(v);
    ASSERT_TRUE((*v)["content"].is_binary());
    EXPECT_EQ((*v)["content"].get_binary().size(), 1000u);
    EXPECT_EQ((*v)["content"].get_binary()[257], 1);
    EXPECT_TRUE((*v)["ids"].is_array());
}

TEST(ArgsJson, DeepNestingIsRefusedNotACrash) {
    // So many open brackets would exhaust the stack of a parser that recurses without a limit. The
    // parser has to return instead, while 300 closed levels must still be accepted.
    std::string deep(100000, '[');
    EXPECT_FALSE(parse_args_json(deep));
    std::string ok(300, '[');
    ok += std::string(300, ']');
    EXPECT_TRUE(parse_args_json(ok));
}

TEST(ArgsJson, RandomDocumentsAndMutationsAgree) {
    // The fixed seed gives the same documents and edits on each run, so a failure can be repeated.
    std::mt19937_64 rng(99);
    // A lambda cannot name itself, so it receives itself as `self` in order to recurse.
    auto random_value = [&](auto& self, int depth) -> JsonIn {
        // The first five kinds are scalars. Below depth 3 only these are drawn, which bounds the
        // nesting: arrays and objects occur at depths 0 to 3 and the innermost values at depth 4.
        switch (rng() % (depth > 3 ? 5 : 7)) {
            case 0: return nullptr;
            // The cast comes before the subtraction; in unsigned arithmetic a draw below 1000
            // would wrap round instead of going negative.
            case 1: return static_cast<std::int64_t>(rng() % 2000) - 1000;
            case 2: return std::ldexp(static_cast<double>(rng() % 100000), static_cast<int>(rng() % 40) - 20);
            case 3: return std::string(1 + rng() % 5, static_cast<char>('a' + rng() % 26));
            case 4: return static_cast<std::uint64_t>(rng() % 256);
            case 5: {
                JsonIn a = JsonIn::array();
                std::size_t n = rng() % 24;
                // Decided once for the whole array, so about half the arrays hold nothing but
                // bytes. Choosing per element would hardly ever give a long array of bytes.
                bool bytes = rng() % 2;
                for (std::size_t i = 0; i < n; ++i)
                    a.push_back(bytes ? JsonIn(static_cast<std::uint64_t>(rng() % 256)) : self(self, depth + 1));
                return a;
            }
            default: {
                JsonIn o = JsonIn::object();
                // Keys come from k0 to k4 and may repeat; a later value then replaces the earlier
                // one, so the object can end up with fewer than n members.
                for (std::size_t i = 0, n = rng() % 4; i < n; ++i) o["k" + std::to_string(rng() % 5)] = self(self, depth + 1);
                return o;
            }
        }
    };
    // Structural characters, digits and the parts of numbers and escapes: edits made from these
    // often give text that is nearly valid, where two parsers are most likely to differ.
    const std::string alphabet = "[]{},:\"0123456789-.eE \\u";
    for (int i = 0; i < 3000; ++i) {
        std::string text = random_value(random_value, 0).dump();
        expect_same(text);
        for (int m = 0; m < 3; ++m) {
            std::string mutated = text;
            // The position may be the very end: an insertion then appends, while erasing and
            // overwriting leave the text as it is.
            std::size_t pos = rng() % (mutated.size() + 1);
            switch (rng() % 3) {
                case 0: mutated.insert(pos, 1, alphabet[rng() % alphabet.size()]); break;
                case 1: if (pos < mutated.size()) mutated.erase(pos, 1); break;
                default: if (pos < mutated.size()) mutated[pos] = alphabet[rng() % alphabet.size()]; break;
            }
            expect_same(mutated);
        }
    }
}

}  // namespace
}  // namespace qwl

namespace qwl {
namespace {

// Builds a packed body: the magic, the length of the JSON in four bytes with the lowest first, the
// JSON, then the raw bytes. A JSON text of 300 bytes (0x012C) gets the length bytes 2C 01 00 00.
std::string packed(const std::string& json, const std::string& blob) {
    std::string out(kPackedArgsMagic);
    std::uint32_t n = static_cast<std::uint32_t>(json.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    return out + json + blob;
}

TEST(PackedArgs, SlicesBecomeBinaryValues) {
    // The length is given because the blob contains a NUL. Each `$bytes` pair is an offset and a
    // length: [0,4] takes 1, 2, 3, 255 and [4,2] takes the remaining 0 and 7.
    std::string blob("\x01\x02\x03\xff\x00\x07", 6);
    auto v = parse_call_body(packed(R"({"id":4,"content":{"$bytes":[0,4]},"more":[{"$bytes":[4,2]}]})", blob));
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["id"], 4);
    ASSERT_TRUE((*v)["content"].is_binary());
    EXPECT_EQ((*v)["content"].get_binary(), (Bytes{1, 2, 3, 255}));
    EXPECT_EQ((*v)["more"][0].get_binary(), (Bytes{0, 7}));
    // The same reader serves plain JSON bodies.
    EXPECT_EQ((*parse_call_body(R"({"id":4})"))["id"], 4);
}

TEST(PackedArgs, MalformedBodiesGiveNothing) {
    // Four bytes, so the slice [2,3] would end at 5, one past the end. The last check of this
    // test, [4,0], ends at exactly 4 and is allowed.
    std::string blob = "abcd";
    const std::string bad[] = {
        std::string(kPackedArgsMagic),                                     // no length
        packed(R"({"c":{"$bytes":[2,3]}})", blob),                          // slice beyond the end
        packed(R"({"c":{"$bytes":[-1,1]}})", blob),                         // negative offset
        packed(R"({"c":{"$bytes":[0]}})", blob),                            // not a pair
        packed(R"({"c":{"$bytes":"0,1"}})", blob),                          // not numbers
        packed(R"({"c":1)", blob),                                          // bad JSON
        packed(R"({"c":1})", "").substr(0, 12),                            // JSON cut short
        std::string("QWLB\x02", 5) + std::string(4, '\0'),                 // unknown version
    };
    for (const auto& b : bad) EXPECT_FALSE(parse_call_body(b)) << b;
    EXPECT_TRUE(parse_call_body(packed(R"({"c":{"$bytes":[4,0]}})", blob)));  // an empty slice at the end
}

}  // namespace
}  // namespace qwl
