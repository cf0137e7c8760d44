// The document reader: what it refuses, how it integrates structs the way the
// JavaScript library does, and what its read side hands out. The broad
// comparison with the library runs in scripts/test.d/20-yjs-oracle; these
// cases pin the behaviours one by one.
#include <gtest/gtest.h>

#include "manuscript/content_doc.h"
#include "yjs/fixture.h"
#include "yjs/yjs.h"

namespace qwl::yjs {
namespace {

using testing::bytes_of;
using testing::yjs_fixture;

// A tiny writer of version-1 updates for hand-made structs.
struct Writer {
    // The methods return the writer by reference, so calls can be chained on a temporary. A
    // closing `.b` then copies the bytes out before the temporary is destroyed.
    Bytes b;
    Writer& u8(std::uint8_t v) {
        b.push_back(v);
        return *this;
    }
    // Writes seven bits at a time, lowest first, with the top bit set on each byte but the last.
    // 300 becomes 0xAC 0x02: 44 with the top bit set, then 2.
    Writer& uint(std::uint64_t v) {
        while (v > 127) {
            b.push_back(static_cast<std::uint8_t>(0x80 | (v & 127)));
            v >>= 7;
        }
        b.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Writer& str(std::string_view s) {
        // The length prefix counts UTF-8 bytes, while clocks count UTF-16 units.
        uint(s.size());
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
};

// One client with items in a root named `root`; items after the first take
// the previous one as origin. `contents` writes each item's info byte and
// content after the header it needs.
Bytes root_string_update(std::string_view root, std::vector<std::string> strings, std::vector<std::pair<std::int64_t, std::int64_t>> deletes = {}) {
    Writer w;
    // The struct section opens with one client, its number of structs, client id 1 and starting
    // clock 0.
    w.uint(1).uint(strings.size()).uint(1).uint(0);
    std::int64_t clock = 0;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        if (i == 0) {
            // Info byte 4 means string content with no origin. Such an item has to name its
            // parent: the 1 says that a root name follows.
            w.u8(4).uint(1).str(root);
        } else {
            // The 0x80 bit adds an origin, given as client 1 and the clock of the last unit
            // written so far. The parent is left out because it follows from the origin.
            w.u8(0x84).uint(1).uint(static_cast<std::uint64_t>(clock - 1));
        }
        w.str(strings[i]);
        // UTF-16 length of the string.
        for (std::size_t k = 0; k < strings[i].size(); ++k) {
            auto c = static_cast<unsigned char>(strings[i][k]);
            // Continuation bytes are skipped and a four-byte character counts as two, the size of
            // its surrogate pair. "a😀b" therefore advances the clock by 1 + 2 + 1 = 4.
            if ((c & 0xc0) != 0x80) clock += c >= 0xf0 ? 2 : 1;
        }
    }
    // The delete set must be written even when empty, as a single zero. Otherwise it holds one
    // client, its number of ranges, and a clock and length for each range.
    w.uint(deletes.empty() ? 0 : 1);
    if (!deletes.empty()) {
        w.uint(1).uint(deletes.size());
        for (auto [c, l] : deletes) w.uint(static_cast<std::uint64_t>(c)).uint(static_cast<std::uint64_t>(l));
    }
    return w.b;
}

// Gives a fixed marker when the bytes load, so a case that ought to be refused fails on the
// comparison instead of asking a good result for its error.
std::string load_error(const Bytes& b) {
    auto d = manuscript::load_chapter_doc(b);
    return d.ok() ? std::string("(loaded)") : d.error();
}

TEST(YjsDecode, RefusedBytesGiveTheDecodeTextWithTheReason) {
    struct Case {
        const char* why;
        Bytes bytes;
        std::string error;
    };
    // 0xC3 starts a two-byte character, but 0x28 is not a continuation byte.
    Bytes invalid_utf8 = Writer().uint(1).uint(1).uint(1).uint(0).u8(4).uint(1).str("t").uint(2).u8(0xc3).u8(0x28).uint(0).b;
    // These three bytes would encode U+D800, half of a surrogate pair, which UTF-8 does not allow.
    Bytes lone_surrogate = Writer().uint(1).uint(1).uint(1).uint(0).u8(4).uint(1).str("t").uint(3).u8(0xed).u8(0xa0).u8(0x80).uint(0).b;
    // Info byte 7 announces a shared type, and the second 7 is the type reference that the error
    // quotes.
    Bytes bad_type = Writer().uint(1).uint(1).uint(1).uint(0).u8(7).uint(1).str("a").uint(7).uint(0).b;
    Bytes bad_content = Writer().uint(1).uint(1).uint(1).uint(0).u8(11).uint(1).str("a").uint(0).b;
    Bytes bad_json = Writer().uint(1).uint(1).uint(1).uint(0).u8(6).uint(1).str("t").str("bold").str("tru").uint(0).b;
    // Info byte 9 is a sub-document: its guid comes first, then its options, here the tag 126 for
    // null.
    Bytes null_doc_opts = Writer().uint(1).uint(1).uint(1).uint(0).u8(9).uint(1).str("a").str("guid").u8(126).uint(0).b;
    // Nine groups of seven set bits give 2^63 - 1, far above the limit of 2^53. The number stands
    // where the struct count belongs, so reading stops there.
    Bytes huge_number = Writer().uint(1).u8(0xff).u8(0xff).u8(0xff).u8(0xff).u8(0xff).u8(0xff).u8(0xff).u8(0xff).u8(0x7f).b;
    std::vector<Case> cases = {
        {"three letters", bytes_of("abc"), "Unexpected end of array"},
        {"one byte", {1}, "Unexpected end of array"},
        {"no delete set", {0}, "Unexpected end of array"},
        {"a string that is not UTF-8", invalid_utf8, "The encoded data was not valid for encoding utf-8"},
        {"an encoded surrogate", lone_surrogate, "The encoded data was not valid for encoding utf-8"},
        {"an unknown type", bad_type, "Unknown type reference 7"},
        {"an unknown content", bad_content, "Unexpected content type 11"},
        {"a format value that is not JSON", bad_json, "Unexpected token in JSON at position 0"},
        {"sub-document options null", null_doc_opts, "Cannot read properties of null (reading 'shouldLoad')"},
        {"a number beyond 2^53", huge_number, "Integer out of Range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(load_error(c.bytes), "Failed to decode Y.Doc state: " + c.error);
    }
}

TEST(YjsDecode, EveryTruncationOfARealDocumentDecodesOrFailsWithTheDecodeText) {
    for (const char* name : {"history", "history-merged", "history-nogc", "tracked-marks"}) {
        SCOPED_TRACE(name);
        Bytes full = yjs_fixture(name);
        ASSERT_TRUE(manuscript::load_chapter_doc(full).ok());
        int refused = 0;
        // Starts at one byte, because an empty input loads as an empty document and would not be
        // refused.
        for (std::size_t n = 1; n < full.size(); ++n) {
            auto d = manuscript::load_chapter_doc(std::span(full.data(), n));
            if (d.ok()) continue;
            ++refused;
            // Finding the text at position 0 makes this a test of the prefix. The reason after it
            // differs with the place of the cut.
            ASSERT_EQ(d.error().rfind("Failed to decode Y.Doc state: ", 0), 0u) << "prefix of " << n << " bytes: " << d.error();
        }
        // A prefix stops inside the structs or the delete set, which are always
        // read to their end.
        EXPECT_EQ(refused, static_cast<int>(full.size()) - 1);
    }
}

TEST(YjsDecode, BytesAfterTheDeleteSetAreIgnored) {
    Bytes b = root_string_update("t", {"abc"});
    b.push_back(7);
    b.push_back(7);
    Doc doc;
    // load_update_v1 hands back an error only on failure, so a false result means that the update
    // was loaded.
    ASSERT_FALSE(load_update_v1(doc, b));
    EXPECT_EQ(doc.root("t")->to_string(), "abc");
}

TEST(YjsIntegrate, ApplyingNeedsANewDocument) {
    Doc doc;
    ASSERT_FALSE(load_update_v1(doc, root_string_update("t", {"a"})));
    auto again = load_update_v1(doc, root_string_update("t", {"b"}));
    ASSERT_TRUE(again);
    // The bytes themselves are sound, so the error is marked as coming from the apply step and not
    // from decoding.
    EXPECT_FALSE(again->decoding);
}

TEST(YjsIntegrate, AnOriginInTheClientsOwnFutureCannotBeApplied) {
    // Item (1,1) names (1,5) as its origin, a clock this client never reached.
    Bytes b = Writer().uint(1).uint(2).uint(1).uint(0).u8(8).uint(1).str("a").uint(1).u8(125).u8(1).u8(0x88).uint(1).uint(5).uint(1).u8(125).u8(2).uint(0).b;
    // Both structs decode, so the message speaks of applying. The client's clocks end at 1, which
    // leaves clock 5 with nothing to refer to.
    EXPECT_EQ(load_error(b), "Failed to apply Y.Doc update: Unexpected case");
}

TEST(YjsIntegrate, DeletingInsideASurrogatePairLeavesReplacementCharacters) {
    // "a😀b" is five... four UTF-16 units; deleting unit 2 cuts the emoji.
    Doc doc;
    // Unit 0 is "a", units 1 and 2 are the emoji and unit 3 is "b", so the range {2, 1} removes
    // only the second half. The literal is split before "b" because the letter would otherwise be
    // read as part of the hex escape.
    ASSERT_FALSE(load_update_v1(doc, root_string_update("t", {"a\xF0\x9F\x98\x80" "b"}, {{2, 1}})));
    EXPECT_EQ(doc.root("t")->to_string(), "a\xEF\xBF\xBD" "b");
    auto ops = doc.root("t")->to_delta();
    // The cut leaves separate pieces in the document, yet the delta must join them into one
    // insert.
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].text, "a\xEF\xBF\xBD" "b");
}

TEST(YjsIntegrate, FixtureWithACutSurrogateInAParagraph) {
    Doc doc;
    ASSERT_FALSE(load_update_v1(doc, yjs_fixture("split-surrogate-delete")));
    auto para = doc.root("prosemirror")->first_child_type();
    ASSERT_EQ(para.name(), "paragraph");
    EXPECT_EQ(para.first_child_type().to_string(), "a\xEF\xBF\xBD" "b");
}

TEST(YjsIntegrate, DeleteRangesBeyondTheKnownClocksStayPending) {
    Doc doc;
    // The string covers clocks 0 to 2. Deleting ten units from clock 1 removes "b" and "c" at
    // once, and the part from clock 3 on is kept as one pending range. The load still succeeds.
    ASSERT_FALSE(load_update_v1(doc, root_string_update("t", {"abc"}, {{1, 10}})));
    EXPECT_EQ(doc.root("t")->to_string(), "a");
    EXPECT_EQ(doc.pending_delete_count(), 1u);
}

TEST(YjsIntegrate, ConcurrentMapValuesKeepTheHigherClientAndTheLowerIsDeleted) {
    Doc doc;
    ASSERT_FALSE(load_update_v1(doc, yjs_fixture("concurrent-map")));
    auto v = doc.root("m")->get("k");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->as_string(), "seven");
    // The losing value must not be listed as a second entry under the same key.
    EXPECT_EQ(doc.root("m")->map_entries().size(), 1u);
}

TEST(YjsIntegrate, AStructAfterAGapWaitsAsPending) {
    Doc doc;
    // A gap is not an error: the load succeeds, the struct before the gap can be read and the
    // later one is only counted as pending.
    ASSERT_FALSE(load_update_v1(doc, yjs_fixture("skip-gap")));
    auto entries = doc.root("a")->entries();
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_EQ(entries[0].values().size(), 1u);
    EXPECT_EQ(entries[0].values()[0].as_number(), 1);
    EXPECT_EQ(doc.pending_struct_count(), 1u);
}

TEST(YjsRead, FormattingMarkersEndTheInsertBeforeThem) {
    Doc doc;
    ASSERT_FALSE(load_update_v1(doc, yjs_fixture("format-markers")));
    auto ops = doc.root("t")->to_delta();
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].text, "Hello");
    ASSERT_EQ(ops[0].attributes.size(), 1u);
    EXPECT_EQ(ops[0].attributes[0].key, "bold");
    EXPECT_TRUE(ops[0].attributes[0].value.as_bool());
    EXPECT_EQ(ops[1].text, " world");
    // Once bold has ended, the attribute is absent from the insert. It does not stay on with a
    // null value.
    EXPECT_TRUE(ops[1].attributes.empty());
}

TEST(YjsRead, ElementsAttributesAndTextsOfAnEditorDocument) {
    Doc doc;
    ASSERT_FALSE(load_update_v1(doc, yjs_fixture("centred-heading")));
    auto root = doc.root("prosemirror");
    ASSERT_TRUE(root);
    auto children = root->child_types();
    ASSERT_EQ(children.size(), 1u);
    Type h = children[0];
    EXPECT_EQ(h.kind(), TypeKind::XmlElement);
    EXPECT_EQ(h.name(), "heading");
    // get returns an empty result for a key that is not there, so the dereference relies on the
    // fixture having this attribute.
    EXPECT_EQ(h.get("level")->as_number(), 2);
    EXPECT_EQ(h.get("textAlign")->as_string(), "center");
    EXPECT_FALSE(h.get("dataTracked"));  // null attributes are not stored
    auto parts = h.child_types();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].kind(), TypeKind::XmlText);
    EXPECT_EQ(parts[0].to_string(), "Title");
    EXPECT_EQ(parts[1].name(), "hardBreak");
    EXPECT_EQ(parts[2].to_string(), "Sub");
    // Asking for a root that the document lacks gives an empty result, not a new empty root.
    EXPECT_FALSE(doc.root("missing"));
}

TEST(YjsValues, NumbersReadAsJavaScriptWritesThem) {
    struct Case {
        double d;
        const char* text;
    };
    // The cases sit on both sides of the points where JavaScript changes notation: 1e20 is written
    // in full and 1e21 with an exponent, while 0.00000125 stays plain and 1e-7 does not. Negative
    // zero loses its sign.
    Case cases[] = {
        {0, "0"},          {-0.0, "0"},        {1, "1"},           {-7, "-7"},         {0.1, "0.1"},
        {1.5e3, "1500"},   {1e21, "1e+21"},    {1e20, "100000000000000000000"},           {1e-7, "1e-7"},
        {1.25e-6, "0.00000125"},               {123456.789, "123456.789"},            {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},                         {2.5e-8, "2.5e-8"},
    };
    for (const auto& c : cases) EXPECT_EQ(js_number_to_string(c.d), c.text) << c.text;
}

TEST(YjsValues, TextFormOfAttributeValues) {
    // The keys are given out of order on purpose. The text form must list "2" and "10" first, in
    // numeric order, and then "b".
    std::vector<ObjectEntry> inner = {{"b", Value::number(1)}, {"10", Value::boolean(true)}, {"2", Value::null()}, {"u", Value::undefined()}};
    std::vector<Value> arr = {Value::number(0.5), Value::undefined(), Value::string("q\"\n\x01")};
    EXPECT_EQ(Value::string("paragraphInserted").text_form(), "paragraphInserted");
    // An undefined member disappears from an object, so "u" is missing here. In an array it
    // becomes null, which keeps the later positions in place, and on its own it reads as
    // "undefined".
    EXPECT_EQ(Value::object(inner).text_form(), R"({"2":null,"10":true,"b":1})");
    EXPECT_EQ(Value::array(arr).text_form(), R"([0.5,null,"q\"\n\u0001"])");
    EXPECT_EQ(Value::number(42).text_form(), "42");
    EXPECT_EQ(Value::undefined().text_form(), "undefined");
    // A lone surrogate left by a JSON escape is escaped again.
    EXPECT_EQ(Value::string("\xED\xA0\x80").to_json(), R"("\ud800")");
}

}  // namespace
}  // namespace qwl::yjs
