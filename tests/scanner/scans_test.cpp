// The pure parts of the scans: grouping one chapter's mentions into reference
// passages (windows, contexts, highlights, anchors, occurrence numbers) and
// the diagnostic excerpt with its saturating window and escaped quoting.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "scanner/scans.h"

namespace qwl::scanner {
namespace {

std::vector<TermMatch> mentions_in(const std::string& text, const std::vector<std::string>& names) {
    std::vector<EntityTerm> terms;
    for (const auto& n : names) terms.push_back({n, 1, names[0], "character", ""});
    return find_term_matches(text, terms);
}

// n characters of words, white space at both ends (n >= 2).
std::string filler(std::size_t n) {
    std::string s = " ";
    while (s.size() < n - 1) s += "ab ";
    s.resize(n - 1);
    return s + " ";
}

TEST(References, MentionsCloseTogetherShareAPassage) {
    // 200 characters from the end of one to the start of the next: one
    // passage with two highlights; 400 apart: two passages.
    std::string text = filler(300) + "Anna" + filler(200) + "Anna" + filler(400) + "Anna" + filler(300);
    unicode::CharText c(text);
    auto hits = group_references(c, mentions_in(text, {"Anna"}), 4, "Four");
    ASSERT_EQ(hits.size(), 2u);
    ASSERT_EQ(hits[0].highlights.size(), 2u);
    ASSERT_EQ(hits[1].highlights.size(), 1u);
    EXPECT_EQ(hits[0].position, 300u);
    EXPECT_EQ(hits[1].position, 908u);
    EXPECT_EQ(hits[0].chapter_id, 4);
    EXPECT_EQ(hits[0].chapter_title, "Four");
    for (const auto& h : hits)
        for (const auto& hl : h.highlights) {
            EXPECT_EQ(h.context.substr(hl.offset, hl.length), "Anna");  // ASCII: bytes are characters
            EXPECT_EQ(hl.matched_text, "Anna");
        }
    // The passage starts just after the first white space after its window
    // start (150 before the first mention) and ends just before the last
    // white space before its window end.
    std::size_t from = text.find(' ', 150) + 1;
    std::size_t to = text.rfind(' ', 504 + 4 + 150 - 1);
    EXPECT_EQ(hits[0].context, text.substr(from, to - from));
    EXPECT_EQ(hits[0].occurrence, 0u);
    EXPECT_EQ(hits[1].occurrence, 2u);  // the first passage raised "anna" by its two mentions
}

TEST(References, OccurrenceCountsPerLowerCasedFirstMention) {
    // Three one-mention passages of "Anna" far apart, then one of "ANNA".
    std::string gap = filler(500);
    std::string text = "Anna" + gap + "anna" + gap + "Anna" + gap + "Annie" + gap + "ANNA";
    unicode::CharText c(text);
    auto hits = group_references(c, mentions_in(text, {"Anna", "Annie"}), 1, "One");
    ASSERT_EQ(hits.size(), 5u);
    EXPECT_EQ(hits[0].occurrence, 0u);
    EXPECT_EQ(hits[1].occurrence, 1u);
    EXPECT_EQ(hits[2].occurrence, 2u);
    EXPECT_EQ(hits[3].occurrence, 0u);  // "annie" has its own count
    EXPECT_EQ(hits[4].occurrence, 3u);
    EXPECT_EQ(hits[0].context.substr(0, 4), "Anna");  // a passage at 0 starts at 0
    EXPECT_EQ(hits[4].context.substr(hits[4].context.size() - 4), "ANNA");  // and one at the end ends there
}

TEST(References, AnchorIsUpTo25CharactersBeforeTheMention) {
    std::string text = "012345678 Anna left. " + std::string(40, '-') + " Anna";
    unicode::CharText c(text);
    auto hits = group_references(c, mentions_in(text, {"Anna"}), 1, "One");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].anchor, "012345678 Anna");
    std::string far = std::string(30, '.') + "\u00e9\u00e9 Anna";
    unicode::CharText fc(far);
    auto one = group_references(fc, mentions_in(far, {"Anna"}), 1, "One");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].anchor, std::string(22, '.') + "\u00e9\u00e9 Anna");  // 25 characters, not bytes
}

TEST(StrippedText, WindowAndSaturation) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "abcdefghi\n";
    unicode::CharText c(text);
    ASSERT_EQ(c.size(), 1000u);
    EXPECT_EQ(stripped_text_line(c, 100, 20),
              "total_chars=1000 snippet[70-120]=\"abcdefghi\\nabcdefghi\\nabcdefghi\\nabcdefghi\\nabcdefghi\\n\"");
    EXPECT_EQ(stripped_text_line(c, 10, 5), "total_chars=1000 snippet[0-15]=\"abcdefghi\\nabcde\"");
    EXPECT_EQ(stripped_text_line(c, 995, 50), "total_chars=1000 snippet[965-1000]=\"fghi\\nabcdefghi\\nabcdefghi\\nabcdefghi\\n\"");
    // A window that ends before it starts gives an empty snippet; a sum past
    // 2^64 saturates.
    EXPECT_EQ(stripped_text_line(c, 5000, 10), "total_chars=1000 snippet[4970-1000]=\"\"");
    EXPECT_EQ(stripped_text_line(c, UINT64_MAX - 3, UINT64_MAX),
              "total_chars=1000 snippet[18446744073709551582-1000]=\"\"");
    EXPECT_EQ(stripped_text_line(unicode::CharText(""), 0, 0), "total_chars=0 snippet[0-0]=\"\"");
}

TEST(StrippedText, QuotingEscapesControlAndInvisibleCharacters) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\" \\ now", "\"say \\\"hi\\\" \\\\ now\""},
        {"a\tb\rc\nd", "\"a\\tb\\rc\\nd\""},
        {std::string("nul\0x", 5), "\"nul\\0x\""},
        {"\x01\x7f", "\"\\u{1}\\u{7f}\""},
        {"no\u00a0break\u200bzero\u2028line", "\"no\\u{a0}break\\u{200b}zero\\u{2028}line\""},
        {"caf\u00e9 \U0001F600 \u2019", "\"caf\u00e9 \U0001F600 \u2019\""},
        {"\ue000", "\"\\u{e000}\""},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_for_debug(c.in), c.out) << c.in;
}

TEST(ScanReplies, KeepFieldOrder) {
    ChapterEntityScan s{3, {{1, "Anna", "#fff", 2}}, 2};
    EXPECT_EQ(chapter_entity_scan_json(s).dump(),
              R"({"chapter_id":3,"entity_counts":[{"entity_id":1,"entity_name":"Anna","color":"#fff","count":2}],"total":2})");
    ReferenceReport r{1, "Anna", 1, {{3, "Three", {{3, "Three", "Anna", "Anna.", {{0, 4, "Anna"}}, 0, 0, "Anna"}}}}};
    EXPECT_EQ(reference_report_json(r).dump(),
              R"({"entity_id":1,"entity_name":"Anna","total":1,"by_chapter":[{"chapter_id":3,"chapter_title":"Three","references":[{"chapter_id":3,"chapter_title":"Three","matched_text":"Anna","context":"Anna.","highlights":[{"offset":0,"length":4,"matched_text":"Anna"}],"position":0,"occurrence":0,"anchor":"Anna"}]}]})");
}

}  // namespace
}  // namespace qwl::scanner
