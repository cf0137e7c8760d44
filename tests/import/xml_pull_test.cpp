// The XML tokenizer: events as the readers see them, references in text, and
// the errors that end a pass.
#include <gtest/gtest.h>

#include "util/xml_pull.h"

namespace qwl::xml {
namespace {

// Renders every event compactly: S(name|attrs) E(name) M(name|attrs) T(text) C(text) !msg
std::string events(std::string_view doc) {
    Reader r(doc);
    std::string out;
    for (;;) {
        const Event& e = r.next();
        switch (e.kind) {
        case EventKind::start: out += "S(" + std::string(e.name) + "|" + std::string(e.attrs) + ")"; break;
        case EventKind::end: out += "E(" + std::string(e.name) + ")"; break;
        case EventKind::empty: out += "M(" + std::string(e.name) + "|" + std::string(e.attrs) + ")"; break;
        case EventKind::text: out += "T(" + std::string(e.text) + ")"; break;
        case EventKind::cdata: out += "C(" + std::string(e.text) + ")"; break;
        case EventKind::eof: return out;
        case EventKind::error: return out + "!" + r.error_text();
        }
    }
}

TEST(XmlPull, EventsTable) {
    struct Case {
        const char* doc;
        const char* want;
    } cases[] = {
        // an empty-element tag is one event; start plus end are two
        {"<w:r><w:br/></w:r>", "S(w:r|)M(w:br|)E(w:r)"},
        {"<w:r><w:br></w:br></w:r>", "S(w:r|)S(w:br|)E(w:br)E(w:r)"},
        // names as written, attributes raw (the reference stays written out)
        {R"(<a x="1 &amp; 2" y='>'/>)", R"(M(a| x="1 &amp; 2" y='>'))"},
        // text untrimmed, references left for unescape
        {"<p>  a &amp; b </p>", "S(p|)T(  a &amp; b )E(p)"},
        // comments, processing instructions, DOCTYPE and a BOM are skipped
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- c --><r>x<!--y-->z</r>", "S(r|)T(x)T(z)E(r)"},
        {"<!DOCTYPE r [<!ENTITY e \"boom\"> <!-- ] -->]><r>&e;</r>", "S(r|)T(&e;)E(r)"},
        // CDATA is its own event
        {"<r><![CDATA[<b>]]></r>", "S(r|)C(<b>)E(r)"},
        // end tags with trailing space still match
        {"<a><b ></b ></a >", "S(a|)S(b| )E(b)E(a)"},
        // elements left open at the end are no error
        {"<a><b>text", "S(a|)S(b|)T(text)"},
        // errors carry the byte position where the construct began
        {"<a><b></a>", "S(a|)S(b|)!xml parse error at 6: mismatched end tag: expected </b>, found </a>"},
        {"<a></a></a>", "S(a|)E(a)!xml parse error at 7: unexpected end tag </a>"},
        {"<a x='1", "!xml parse error at 0: unterminated start tag"},
        {"<a><!-- open", "S(a|)!xml parse error at 3: unterminated comment"},
        {"<a><![CDATA[x", "S(a|)!xml parse error at 3: unterminated CDATA section"},
        {"<a><?pi", "S(a|)!xml parse error at 3: unterminated processing instruction"},
        {"<", "!xml parse error at 0: unexpected end of input after '<'"},
        {"< a>", "!xml parse error at 0: element without a name"},
    };
    for (const auto& c : cases) EXPECT_EQ(events(c.doc), c.want) << c.doc;
}

TEST(XmlPull, UnescapeTable) {
    struct Case {
        const char* raw;
        const char* want;  // nullptr: the piece is refused
    } cases[] = {
        {"a &amp; b", "a & b"},
        {"&lt;&gt;&quot;&apos;", "<>\"'"},
        {"&#65;&#x42;&#X43;", nullptr},  // the hex marker is a lower-case x
        {"&#65;&#x42;&#x1F600;", "AB\xF0\x9F\x98\x80"},
        {"&#0;", nullptr},
        {"&#xD800;", nullptr},
        {"&#x110000;", nullptr},
        {"&#;", nullptr},
        {"&nbsp;", nullptr},        // no named HTML entity without a table
        {"a & b", nullptr},         // a bare ampersand
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        std::string out = "keep:";
        bool ok = unescape(c.raw, out);
        if (c.want) {
            EXPECT_TRUE(ok) << c.raw;
            EXPECT_EQ(out, std::string("keep:") + c.want) << c.raw;
        } else {
            EXPECT_FALSE(ok) << c.raw;
            EXPECT_EQ(out, "keep:") << "a refused piece leaves nothing behind: " << c.raw;
        }
    }
    auto table = [](std::string_view n) -> std::optional<std::string_view> {
        if (n == "nbsp") return "\xC2\xA0";
        return std::nullopt;
    };
    std::string out;
    EXPECT_TRUE(unescape("a&nbsp;b", out, table));
    EXPECT_EQ(out, "a\xC2\xA0" "b");
}

// What the import readers use: a reference that cannot be resolved is left
// out on its own and noted; the text around it stays.
TEST(XmlPull, UnescapeKeepingTextTable) {
    auto table = [](std::string_view n) -> std::optional<std::string_view> {
        if (n == "nbsp") return "\xC2\xA0";
        return std::nullopt;
    };
    struct Case {
        const char* raw;
        const char* want;
        std::vector<std::string_view> left_out;
    } cases[] = {
        {"a &amp; b", "a & b", {}},
        {"Caf&eacute; au lait", "Caf au lait", {"&eacute;"}},
        {"a&nbsp;b&bogus;c&nbsp;", "a\xC2\xA0" "bc\xC2\xA0", {"&bogus;"}},
        {"&#0;x&#xD800;y&#x110000;z&#65;", "xyzA", {"&#0;", "&#xD800;", "&#x110000;"}},
        {"&a;&b;&a;", "", {"&a;", "&b;", "&a;"}},
        {"Tom & Jerry", "Tom & Jerry", {}},                  // a bare ampersand begins no reference
        {"R&D; costs", "R costs", {"&D;"}},                  // but this one does, in XML's eyes
        {"a &; b &#; c &#x; d &#X43;", "a &; b &#; c &#x; d &#X43;", {}},  // no reference forms: kept as text
        {"end &amp", "end &amp", {}},                        // no ';' at all
        {"&a b;", "&a b;", {}},                              // a space is no name character
        {"plain", "plain", {}},
    };
    for (const auto& c : cases) {
        std::string out = "keep:";
        std::vector<std::string_view> left_out;
        unescape_keeping_text(c.raw, out, table, left_out);
        EXPECT_EQ(out, std::string("keep:") + c.want) << c.raw;
        EXPECT_EQ(left_out, c.left_out) << c.raw;
    }
    // A name longer than any entity's is taken for text, not looked up.
    std::string long_name = "&" + std::string(65, 'a') + ";";
    std::string out;
    std::vector<std::string_view> left_out;
    unescape_keeping_text(long_name, out, nullptr, left_out);
    EXPECT_EQ(out, long_name);
    EXPECT_TRUE(left_out.empty());
}

// A reader given a depth bound stops at the start tag that would pass it,
// and says why; end tags and empty elements at the bound are fine.
TEST(XmlPull, NestingBound) {
    Reader at_bound("<a><b><c/></b></a>", false, 2);
    for (;;) {
        const Event& e = at_bound.next();
        if (e.kind == EventKind::eof) break;
        ASSERT_NE(e.kind, EventKind::error) << at_bound.error_text();
    }
    EXPECT_FALSE(at_bound.too_deep());
    Reader past("<a><b><c>", false, 2);
    EXPECT_EQ(past.next().kind, EventKind::start);
    EXPECT_EQ(past.next().kind, EventKind::start);
    EXPECT_EQ(past.next().kind, EventKind::error);
    EXPECT_TRUE(past.too_deep());
    EXPECT_EQ(past.error_text(), "xml parse error at 6: elements nested more than 2 deep");
    Reader other("<a></b>", false, 2);
    other.next();
    EXPECT_EQ(other.next().kind, EventKind::error);
    EXPECT_FALSE(other.too_deep());
    // Without a bound any depth is read.
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<d>";
    Reader unbounded(deep);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(unbounded.next().kind, EventKind::start);
    EXPECT_EQ(unbounded.next().kind, EventKind::eof);
}

TEST(XmlPull, AttributesAreRawAndUnparseableOnesSkipped) {
    std::string_view attrs = R"( bare w:val="a &amp; b" broken=x  w:type = 'page' w:val="second")";
    EXPECT_EQ(attr_raw(attrs, "w:val"), "a &amp; b");
    EXPECT_EQ(attr_raw(attrs, "w:type"), "page");
    EXPECT_EQ(attr_raw(attrs, "bare"), std::nullopt);
    EXPECT_EQ(attr_raw(attrs, "broken"), std::nullopt);
    EXPECT_EQ(attr_raw(attrs, "val"), std::nullopt);  // qualified names compare whole
    EXPECT_EQ(attr_raw(R"( a="")", "a"), "");
    EXPECT_EQ(attr_raw(R"( a="unterminated)", "a"), std::nullopt);
    EXPECT_EQ(local_name("text:p"), "p");
    EXPECT_EQ(local_name("p"), "p");
    EXPECT_EQ(local_name("a:b:c"), "b:c");
}

}  // namespace
}  // namespace qwl::xml
