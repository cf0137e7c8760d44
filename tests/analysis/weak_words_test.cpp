// Word tokens and the weak-word report over chapter texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/frame.h"
#include "analysis/weak_words.h"

namespace qwl::analysis {
namespace {

// Chapter id 7 and its title are fixed because later tests expect them in the matches. std::move
// gives the counter up to report(), so the chapter must be added first.
WeakWordReport one_chapter(const std::string& text) {
    WeakWordCounter c;
    c.add_chapter(7, "Seven", text);
    return std::move(c).report();
}

// "word@position" for every match, in report order.
std::vector<std::string> matches_of(const WeakWordReport& r) {
    // m.word is the list entry, not the text as written, so "Just go." gives just@0. The chapter
    // is left out, so the strings only tell matches apart within one chapter.
    std::vector<std::string> out;
    for (const auto& res : r.results)
        for (const auto& m : res.matches) out.push_back(m.word + "@" + std::to_string(m.char_position));
    return out;
}

TEST(WordTokens, KeepApostrophesAndCountCharacters) {
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
        std::vector<std::uint64_t> starts;
    };
    // Straight and right curly apostrophes belong to tokens, a hyphen splits, and starts count
    // characters: the emoji is one, so "naïve" stands at 2 and "42" at 8.
    const Case cases[] = {
        {"'just' \u2018just\u2019", {"'just'", "just\u2019"}, {0, 8}},  // the opening curly quote is no token character
        {"very tired.\u2019", {"very", "tired", "\u2019"}, {0, 5, 11}},
        {"don\u2019t well-known", {"don\u2019t", "well", "known"}, {0, 6, 11}},
        {"\U0001F642 na\u00efve 42", {"na\u00efve", "42"}, {2, 8}},
        {"  -- ...", {}, {}},
    };
    for (const auto& c : cases) {
        // The second argument is a base added to each start; a nonzero one shows that it is
        // carried through, and the same 100 is taken off again below.
        const auto tokens = tokenize_words(c.text, 100);
        std::vector<std::string> texts;
        std::vector<std::uint64_t> starts;
        for (const auto& t : tokens) {
            texts.push_back(t.text);
            starts.push_back(t.start - 100);
            EXPECT_EQ(t.length, unicode::CharText(t.text).size());
        }
        EXPECT_EQ(texts, c.tokens) << c.text;
        EXPECT_EQ(starts, c.starts) << c.text;
    }
    EXPECT_EQ(tokenize_words("\u00c9T\u00c9 Just", 0)[0].lower, "\u00e9t\u00e9");
    EXPECT_EQ(tokenize_words("\u00c9T\u00c9 Just", 0)[1].lower, "just");
}

TEST(WeakWords, Matching) {
    struct Case {
        const char* text;
        std::vector<std::string> matches;  // report order: most matches first, then by entry
    };
    // A token must equal the entry as a whole, so the quotes left on "'just'" prevent a match.
    // Phrases compare token by token in lower case, so the stop and the capital in "began. To" do
    // not part them.
    const Case cases[] = {
        {"Just go.", {"just@0"}},
        {"very very", {"very@0", "very@5"}},
        {"She just began to run", {"began to@9", "just@4"}},
        {"'just' and \u2018just\u2019 and justify, adjust", {}},
        {"It began. To run, it began to.", {"began to@3", "began to@21"}},
        {"at the end of the day", {"at the end of the day@0"}},
        {"at the end of the", {}},  // a phrase cut short by the text's end
        {"really, really quite", {"really@0", "really@8", "quite@15"}},
    };
    for (const auto& c : cases) EXPECT_EQ(matches_of(one_chapter(c.text)), c.matches) << c.text;
}

TEST(WeakWords, MatchedTextAndContext) {
    auto r = one_chapter("We went in order. To win.");
    ASSERT_EQ(r.results.size(), 1u);
    // The entry comes back as listed, while matched_text runs in the chapter from the first
    // token's start to the last one's end and so keeps the stop and the capital.
    EXPECT_EQ(r.results[0].word, "in order to");
    EXPECT_EQ(r.results[0].matches[0].matched_text, "in order. To");
    EXPECT_EQ(r.results[0].matches[0].chapter_id, 7);
    EXPECT_EQ(r.results[0].matches[0].chapter_title, "Seven");
    EXPECT_EQ(r.results[0].matches[0].context, "We went in order. To win.");

    // A match at 10 has its context from 0; one far from both ends is cut at
    // white space 60 characters away.
    std::string filler;
    for (int i = 0; i < 20; ++i) filler += "abcd ";  // 100 characters
    // The start is trimmed to white space only when text is really cut off: 10 is under 60, so
    // 0123456 stays, where trimming would drop it.
    auto near = one_chapter("0123456 a very " + filler);
    EXPECT_EQ(near.results[0].matches[0].char_position, 10u);
    EXPECT_EQ(near.results[0].matches[0].context.substr(0, 14), "0123456 a very");
    auto mid = one_chapter(filler + "very " + filler);
    const auto& m = mid.results[0].matches[0];
    EXPECT_EQ(m.char_position, 100u);
    // Before: characters 40..99 scanned forward, first space at 44 -> from 45.
    // After: characters 104..163 scanned backward, last space at 159 -> to 159.
    EXPECT_EQ(m.context, (filler + "very " + filler).substr(45, 159 - 45));
    EXPECT_EQ(m.context.front(), 'a');
    EXPECT_EQ(m.context.back(), 'd');
}

TEST(WeakWords, TotalsAndOrder) {
    WeakWordCounter c;
    c.add_chapter(1, "One", "Just very tired.\u2019 She just");
    c.add_chapter(2, "Two", "");
    c.add_chapter(3, "Three", "Quite so, just so, quite.");
    auto r = std::move(c).report();
    EXPECT_EQ(r.total_manuscript_words, 6u + 0u + 5u);  // the stray \u2019 is a token
    // Chapter one gives just, very, just and chapter three quite, just, quite; the empty chapter
    // adds nothing. That makes 3 for just, 2 for quite and 1 for very.
    EXPECT_EQ(r.total_weak_matches, 6u);
    ASSERT_EQ(r.results.size(), 3u);
    EXPECT_EQ(r.results[0].word, "just");
    EXPECT_EQ(r.results[0].total_count, 3u);
    EXPECT_EQ(r.results[0].matches[2].chapter_id, 3);  // chapter order, then text order
    EXPECT_EQ(r.results[1].word, "quite");             // two each: by entry
    EXPECT_EQ(r.results[2].word, "very");

    // A counter that was given no chapters must still report zeros and an empty list, and the
    // reply must keep all three fields.
    auto empty = WeakWordCounter().report();
    EXPECT_EQ(empty.total_manuscript_words, 0u);
    EXPECT_TRUE(empty.results.empty());
    EXPECT_EQ(to_json_text(weak_word_report_json(empty)),
              R"({"total_manuscript_words":0,"total_weak_matches":0,"results":[]})");
}

TEST(WeakWords, ReplyFieldOrder) {
    auto r = one_chapter("very");
    // Compared as text, not as parsed JSON, so that a moved, renamed or added field fails the
    // test.
    EXPECT_EQ(to_json_text(weak_word_report_json(r)),
              R"({"total_manuscript_words":1,"total_weak_matches":1,"results":[{"word":"very","total_count":1,)"
              R"("matches":[{"word":"very","chapter_id":7,"chapter_title":"Seven","char_position":0,)"
              R"("matched_text":"very","context":"very"}]}]})");
}

}  // namespace
}  // namespace qwl::analysis
