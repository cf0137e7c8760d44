// The structural check: line numbers of XML errors, and bytes that are random
// or cut short always come back as findings, never as a crash.
#include <gtest/gtest.h>

#include <random>

#include "epub/validate.h"
#include "util/zip_writer.h"

namespace qwl::testing {
namespace {

// Feeds small XML texts to the well-formedness check and a tiny EPUB archive to the byte-level
// validator. The XML check answers nullopt or a message that starts with the line number; the
// validator answers a list of findings, which is empty for the intact archive. That empty result
// is checked first, so findings on the shortened copies must come from the cut.
TEST(EpubWellFormed, ReportsTheLineOfTheFirstError) {
    struct Case {
        const char* xml;
        const char* prefix;  // nullptr: well-formed
    };
    const Case cases[] = {
        {"<a><b/>text &nbsp; &undefined;</a>", nullptr},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE html>\n<a x='1'><!-- c --><![CDATA[<]]></a >", nullptr},
        {"<a>\n<b>\n</c></a>", "line 3: "},
        {"<a>\n\n\n</a></a>", "line 4: "},
        {"<a>\n<b>", "line 2: "},  // left open at the end
        {"<a", "line 1: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        auto r = epub::check_xml_well_formed(c.xml);
        if (!c.prefix) {
            EXPECT_EQ(r, std::nullopt) << r.value_or("");
        } else {
            ASSERT_TRUE(r.has_value());
            // rfind with position 0 is a starts-with test, so the wording after the line number
            // stays free to change.
            EXPECT_EQ(r->rfind(c.prefix, 0), 0u) << *r;
        }
    }
}

TEST(EpubValidate, RandomAndTruncatedBytesGiveFindingsNotCrashes) {
    zip::Writer w;
    ASSERT_TRUE(w.add("mimetype", "application/epub+zip", zip::Method::store).ok());
    ASSERT_TRUE(w.add("OEBPS/content.opf", "<package><manifest><item id=\"a\" href=\"a.xhtml\"/></manifest>"
                                           "<spine><itemref idref=\"a\"/></spine></package>",
                      zip::Method::deflate)
                    .ok());
    ASSERT_TRUE(w.add("OEBPS/a.xhtml", std::string(4000, 'x'), zip::Method::deflate).ok());
    auto whole = w.finish();
    ASSERT_TRUE(whole.ok());
    std::string bytes(whole.value().begin(), whole.value().end());
    EXPECT_TRUE(epub::validate_epub_bytes(bytes).empty());

    // A fixed seed gives the same damage and noise on each run, so a failure can be repeated.
    std::mt19937 rng(36);
    // The cut stays below the full size. A zip keeps its directory at the end, so each shortened
    // copy has lost part of it, and even the empty one must yield a finding.
    for (std::size_t cut = 0; cut < bytes.size(); cut += 7) {
        auto issues = epub::validate_epub_bytes(std::string_view(bytes).substr(0, cut));
        EXPECT_FALSE(issues.empty()) << cut;
    }
    for (int i = 0; i < 300; ++i) {
        std::string damaged = bytes;
        for (int k = 0; k < 4; ++k) damaged[rng() % damaged.size()] = static_cast<char>(rng());
        (void)epub::validate_epub_bytes(damaged);  // any findings, as long as it returns
        // Lengths run from 0 to 199, so empty input can occur as well.
        std::string noise(rng() % 200, '\0');
        for (char& ch : noise) ch = static_cast<char>(rng());
        auto issues = epub::validate_epub_bytes(noise);
        ASSERT_EQ(issues.size(), 1u);
        EXPECT_EQ(issues[0].code, "zip-open");
        EXPECT_EQ(issues[0].file, "(root)");
    }
}

}  // namespace
}  // namespace qwl::testing
