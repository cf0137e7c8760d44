// The three text primitives on the cases their rules single out: word runs
// across apostrophes, quote pairs and their closing rules, and sentence ends
// around abbreviations, initials, numbers and quotes. Positions are character
// indexes; every case names why it matters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text_utils/text_utils.h"

namespace qwl::text_utils {
namespace {

TEST(WordRuns, SplitAtEveryNonWordCharacter) {
    struct Case {
        std::string text;
        std::uint64_t runs;
    };
    const Case cases[] = {
        {"", 0},
        {" \n\t\u00a0", 0},
        {"it's 3 o'clock", 3},
        {"don't", 1},
        {"don\u2019t", 2},        // U+2019 splits
        {"''", 1},                // apostrophes alone are a run
        {"-- . ... --", 0},
        {"well-known", 2},        // hyphens split, unlike the manuscript word count
        {"caf\u00e9 na\u00efve", 2},
        {"x\u00b2 \u00bd", 2},    // superscript two and one half are digits
        {"\u4e2d\u6587 \u0663", 2},
        {"😀 emoji", 1},
        {"a\xff" "b", 2},         // an ill-formed byte is no word character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(count_word_runs(c.text), c.runs) << c.text;
        EXPECT_EQ(count_word_runs(unicode::CharText(c.text).chars()), c.runs) << c.text;
    }
}

struct Span {
    std::string text;
    std::uint64_t start, end;
    bool operator==(const Span&) const = default;
};

std::vector<Span> spans_of(const std::string& text) {
    std::vector<Span> out;
    for (const auto& s : find_dialogue_spans(text)) out.push_back({s.text, s.start, s.end});
    return out;
}

TEST(DialogueSpans, QuotePairsAndClosingRules) {
    struct Case {
        std::string text;
        std::vector<Span> spans;
        const char* why;
    };
    const Case cases[] = {
        {"", {}, "empty"},
        {"He said \u201cGo\u201d.", {{"\u201cGo\u201d", 8, 12}}, "curly pair"},
        {"\u2018Don\u2019t go,\u2019 he said", {{"\u2018Don\u2019t go,\u2019", 0, 11}}, "in-word apostrophe skipped"},
        {"rock \u2018n\u2019 roll", {}, "closes after n, one character is too short"},
        {"\"a\" and \"\u00e9\"", {{"\"\u00e9\"", 8, 11}}, "one ASCII letter is too short, one accented is enough"},
        {"5\" feet and \"Hi there\"", {{"\"Hi there\"", 12, 22}}, "a straight quote before a space opens nothing"},
        {"\"5 feet\"", {}, "nor before a digit"},
        {"\"\u2014Wait,\" she said", {{"\"\u2014Wait,\"", 0, 8}}, "before an em dash it opens"},
        {"\u201cNever closed", {}, "no closing quote"},
        {"\u00abBonjour\u00bb et \u00bbHallo\u00ab", {{"\u00abBonjour\u00bb", 0, 9}, {"\u00bbHallo\u00ab", 13, 20}},
         "guillemets both ways"},
        {"\u201eJa\u201c und \u201eNein\u201d", {{"\u201eJa\u201c", 0, 4}, {"\u201eNein\u201d", 9, 15}}, "low-high quotes"},
        {"\u300c\u4f60\u597d\u300d", {{"\u300c\u4f60\u597d\u300d", 0, 4}}, "corner brackets"},
        {"Anna\u2018s \u201cOK\u201d", {{"\u201cOK\u201d", 7, 11}}, "left quote after a letter is an apostrophe"},
        {"\u201cOne \u201cTwo\u201d three\u201d", {{"\u201cOne \u201cTwo\u201d", 0, 10}}, "no nesting"},
        {"\u201c  \u201d", {}, "white space only inside"},
        {"\u2018Hi\u2019", {{"\u2018Hi\u2019", 0, 4}}, "closing at the end of the text"},
        {"\u201c", {}, "an opener as the last character"},
    };
    for (const auto& c : cases) EXPECT_EQ(spans_of(c.text), c.spans) << c.why;
}

TEST(DialogueSpans, InnerTextIsUntrimmed) {
    auto spans = find_dialogue_spans("\u201c Go \u201d");
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].inner, " Go ");
}

TEST(DialogueSpans, ClosingQuoteIsSearchedAboutTwoThousandCharacters) {
    // The closing quote at 2,002 characters after the opener is found; at
    // 2,003 the search has given up one character earlier.
    auto text_with_gap = [](std::size_t gap) { return "\u201c" + std::string(gap - 1, 'x') + "\u201d"; };
    auto near = find_dialogue_spans(text_with_gap(2002));
    ASSERT_EQ(near.size(), 1u);
    EXPECT_EQ(near[0].end, 2003u);
    EXPECT_TRUE(find_dialogue_spans(text_with_gap(2003)).empty());
    // A stray opener gives up and scanning goes on with the next character.
    auto later = find_dialogue_spans("\u201c" + std::string(2100, 'x') + " \u201cHi\u201d");
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].start, 2102u);
}

struct Sent {
    std::string text;
    std::uint64_t start, end;
    bool operator==(const Sent&) const = default;
};

std::vector<Sent> sentences_of(const std::string& text) {
    std::vector<Sent> out;
    for (const auto& s : split_sentences(text)) {
        EXPECT_EQ(s.word_count, count_word_runs(s.text));
        EXPECT_GE(s.word_count, 1u);
        out.push_back({s.text, s.start, s.end});
    }
    return out;
}

TEST(Sentences, EndsAbbreviationsInitialsAndQuotes) {
    struct Case {
        std::string text;
        std::vector<Sent> sentences;
    };
    const Case cases[] = {
        {"", {}},
        {"  \n ", {}},
        {"Mr. Smith arrived. He sat down.", {{"Mr. Smith arrived.", 0, 18}, {"He sat down.", 19, 31}}},
        {"It cost 3.50 dollars. Fine.", {{"It cost 3.50 dollars.", 0, 21}, {"Fine.", 22, 27}}},
        {"Wait... What?", {{"Wait... What?", 0, 13}}},
        {"I said no. Then he left.", {{"I said no. Then he left.", 0, 24}}},
        {"We met on Sat. Then Sun. Then Mon.", {{"We met on Sat. Then Sun. Then Mon.", 0, 34}}},
        {"e.g. The list", {{"e.g. The list", 0, 13}}},
        {"She moved to the U.S. Then she left.", {{"She moved to the U.S. Then she left.", 0, 36}}},
        {"Ask J. R. Smith. He knows.", {{"Ask J. R. Smith.", 0, 16}, {"He knows.", 17, 26}}},
        {"He shouted \"Stop!\" Then he left.", {{"He shouted \"Stop!\"", 0, 18}, {"Then he left.", 19, 32}}},
        {"He shouted \"Stop!\" then left.", {{"He shouted \"Stop!\" then left.", 0, 29}}},
        {"Hello.World", {{"Hello.", 0, 6}, {"World", 6, 11}}},
        {"Hello.world", {{"Hello.world", 0, 11}}},
        {"I met Mr.", {{"I met Mr.", 0, 9}}},
        {"Really?! Yes.", {{"Really?!", 0, 8}, {"Yes.", 9, 13}}},
        {"The end.  ", {{"The end.", 0, 8}}},
        {"No terminator here", {{"No terminator here", 0, 18}}},
        {"  Lead in. Out", {{"Lead in.", 2, 10}, {"Out", 11, 14}}},
        {"!!! Then.", {{"Then.", 4, 9}}},
        {"Hi. !!! Then.", {{"Hi. !!!", 0, 7}, {"Then.", 8, 13}}},
        {"He left. \u201cWhy?\u201d she asked.", {{"He left.", 0, 8}, {"\u201cWhy?\u201d she asked.", 9, 26}}},
        {"Wait\u2026 What?", {{"Wait\u2026 What?", 0, 11}}},   // the ellipsis character ends nothing
        {".Start", {{".", 0, 1}, {"Start", 1, 6}}},  // a full stop at 0: no word run, dropped
        {"\u00c9tait. \u00c9t\u00e9.", {{"\u00c9tait.", 0, 6}, {"\u00c9t\u00e9.", 7, 11}}},
    };
    for (const auto& c : cases) {
        std::vector<Sent> want = c.sentences;
        // A candidate without word runs is never emitted.
        std::erase_if(want, [](const Sent& s) { return count_word_runs(s.text) == 0; });
        EXPECT_EQ(sentences_of(c.text), want) << c.text;
    }
}

TEST(Sentences, AbbreviationListIsLowerCaseWithInnerFullStops) {
    for (const char* w : {"mr", "no", "sat", "sun", "co", "approx", "i.e", "e.g", "a.m", "p.m", "trans"})
        EXPECT_TRUE(is_sentence_abbreviation(w)) << w;
    for (const char* w : {"Mr", "ie", "eg", "u.s", "yes", ""}) EXPECT_FALSE(is_sentence_abbreviation(w)) << w;
    // A long chain of letters and full stops stays cheap (the word before a
    // full stop is looked at only as far as the longest abbreviation) and
    // ends nothing until a capital follows.
    std::string chain;
    for (int i = 0; i < 20000; ++i) chain += "a.";
    auto s = split_sentences(chain + " End.");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].end, 40000u);
    EXPECT_EQ(s[1].text, "End.");
}

TEST(TextUtilsReplies, KeepFieldOrder) {
    EXPECT_EQ(quoted_span_json({"\u201cGo\u201d", "Go", 8, 12}).dump(),
              R"({"text":"“Go”","inner":"Go","start":8,"end":12})");
    EXPECT_EQ(sentence_json({"Hi.", 0, 3, 1}).dump(), R"({"text":"Hi.","start":0,"end":3,"word_count":1})");
}

}  // namespace
}  // namespace qwl::text_utils
