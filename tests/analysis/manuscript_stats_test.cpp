// The per-chapter measures of the manuscript analyses over plain texts:
// chapter statistics, paragraph lengths and monotony, pacing, the readability
// grade and the dialogue diagnostic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/frame.h"
#include "analysis/manuscript_stats.h"

namespace qwl::analysis {
namespace {

// Feeds short texts to the chapter measures and compares the results with numbers worked out by
// hand. words and paragraphs_of make texts of known word counts, so that the paragraph tests can
// state their input as plain numbers. The other tests use literal texts, many with curly quotes,
// accents or emoji, because positions and cuts are counted in characters and not in bytes. The
// manuscript grade is computed in a second step, by total_readability, from totals already stored
// in the chapters.
std::string words(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += i ? " w" : "w";
    return s;
}

// Paragraphs of these word counts, one per "\n\n" piece.
std::string paragraphs_of(const std::vector<std::size_t>& counts) {
    std::string s;
    for (std::size_t i = 0; i < counts.size(); ++i) s += (i ? "\n\n" : "") + words(counts[i]);
    return s;
}

TEST(Rounding, HalvesAwayFromZero) {
    EXPECT_EQ(round_to(9.57, 1), 9.6);
    EXPECT_EQ(round_to(-2.62, 1), -2.6);
    // 0.25 is exact in binary, so this is a true tie. Rounding halves to even would give 0.2 here
    // and -0.2 below.
    EXPECT_EQ(round_to(0.25, 1), 0.3);
    EXPECT_EQ(round_to(-0.25, 1), -0.3);
    EXPECT_EQ(round_to(1.005 * 100, 0), 100.0);  // 100.49999... stays below the half
    EXPECT_EQ(first_chars("caf\u00e9!", 4), "caf\u00e9");
}

TEST(ChapterStats, WordsAndVocabulary) {
    struct Case {
        const char* text;
        std::uint64_t total, unique;
    };
    const Case cases[] = {
        {"I saw a cat", 4, 2},
        {"The the THE", 3, 1},
        {"don't", 1, 1},
        {"don\u2019t", 2, 1},  // "don" counts, "t" is one byte
        {"well-known", 2, 2},
        {"\u00e9 a", 2, 1},   // a single accented letter is two bytes
        {"* * *", 0, 0},
    };
    for (const auto& c : cases) {
        auto s = chapter_stats(c.text, 1);
        EXPECT_EQ(s.total_words, c.total) << c.text;
        EXPECT_EQ(s.unique_words, c.unique) << c.text;
    }
}

TEST(ChapterStats, SentencesParagraphsAndDialogue) {
    // The second argument is the number of top-level nodes, which the paragraph count takes over
    // instead of looking for blank lines: the text has two pieces but reports 5. The sentences
    // have 5, 4 and 2 words, as the quotation and "she whispered" form one.
    auto s = chapter_stats("\u201cDon\u2019t go,\u201d she whispered. He left at once.\n\nThen nothing.", 5);
    EXPECT_EQ(s.total_words, 11u);
    EXPECT_EQ(s.dialogue_words, 3u);
    // Narrative is the rest: 11 words less "Don", "t" and "go" inside the quotation marks.
    EXPECT_EQ(s.narrative_words, 8u);
    EXPECT_EQ(s.sentence_count, 3u);
    EXPECT_EQ(s.longest_sentence, 5u);
    EXPECT_EQ(s.shortest_sentence, 2u);
    EXPECT_DOUBLE_EQ(s.avg_sentence_length, 11.0 / 3.0);
    EXPECT_EQ(s.paragraph_count, 5u);  // every top-level node, empty ones too
    EXPECT_DOUBLE_EQ(s.avg_paragraph_length, 11.0 / 5.0);

    // Not blank, so it keeps its paragraph, but it has no words. The averages must come out as 0
    // and not as a division by zero.
    auto stars = chapter_stats("*  *  *", 1);
    EXPECT_EQ(stars.sentence_count, 0u);
    EXPECT_EQ(stars.paragraph_count, 1u);
    EXPECT_EQ(stars.avg_sentence_length, 0.0);
    EXPECT_EQ(stars.vocabulary_density, 0.0);

    EXPECT_EQ(chapter_stats("Words.", 0).paragraph_count, 1u);  // no fragment still counts one
    // Blank text gives no paragraphs even though three nodes are passed in, and a no-break space
    // counts as blank.
    for (const char* blank : {"", " \n\n \u00a0"}) {
        auto z = chapter_stats(blank, 3);
        EXPECT_EQ(z.paragraph_count, 0u);
        EXPECT_EQ(z.total_words, 0u);
    }
}

TEST(ParagraphLengths, Statistics) {
    struct Case {
        std::vector<std::size_t> counts;
        double avg, std, pct;
    };
    // The deviation divides by the number of paragraphs: 10 and 30 give 10.0, not 14.1. The
    // percentage comes from unrounded values: for 12, 15 and 40 it is 12.552 / 22.333 = 56.2,
    // while the rounded 12.6 / 22.3 would give 56.5.
    const Case cases[] = {
        {{10, 30}, 20.0, 10.0, 50.0},
        {{12, 15, 40}, 22.3, 12.6, 56.2},
        {{7}, 7.0, 0.0, 0.0},
        {{}, 0.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        auto p = paragraph_lengths(paragraphs_of(c.counts));
        EXPECT_EQ(p.total_paragraphs, c.counts.size());
        EXPECT_EQ(p.avg_length, c.avg);
        EXPECT_EQ(p.std_dev, c.std);
        EXPECT_EQ(p.variation_pct, c.pct);
    }
}

TEST(ParagraphLengths, Monotony) {
    struct Case {
        std::vector<std::size_t> counts;
        std::vector<bool> marked;
    };
    // Each paragraph is compared with its neighbour, and a run needs three members. 100, 110, 120
    // is marked although 120 / 100 is 1.2, because each step stays within 1.15. The step from 120
    // to 300 starts a new run, and 10, 10, 30, 30 has only runs of two.
    const Case cases[] = {
        {{20, 23, 20}, {true, true, true}},    // 23 / 20 is exactly the limit
        {{100, 116, 100}, {false, false, false}},
        {{100, 110, 120, 300, 310, 320}, {true, true, true, true, true, true}},
        {{10, 10, 30, 30}, {false, false, false, false}},
        {{5, 50, 50, 50}, {false, true, true, true}},
        {{20, 23}, {false, false}},  // fewer than three paragraphs
    };
    for (const auto& c : cases) {
        auto p = paragraph_lengths(paragraphs_of(c.counts));
        ASSERT_EQ(p.paragraphs.size(), c.marked.size());
        for (std::size_t i = 0; i < c.marked.size(); ++i) EXPECT_EQ(p.paragraphs[i].monotonous, c.marked[i]) << i;
    }
}

TEST(ParagraphLengths, PiecesStartsAndPreviews) {
    // A scene break and an empty paragraph are passed over, their characters
    // still counted; three line feeds give a piece starting at the third.
    auto p = paragraph_lengths("\U0001F642 A b.\n\n* * *\n\n\n\nC d\n\n\nE");
    ASSERT_EQ(p.paragraphs.size(), 3u);
    EXPECT_EQ(p.paragraphs[0].char_start, 0u);
    EXPECT_EQ(p.paragraphs[0].preview, "\U0001F642 A b.");
    EXPECT_EQ(p.paragraphs[0].word_count, 2u);
    // The first piece takes characters 0 to 5, with the emoji as one, the scene break 8 to 12, and
    // the empty piece sits at 15. Two more line feeds put "C" at 17.
    EXPECT_EQ(p.paragraphs[1].char_start, 17u);
    EXPECT_EQ(p.paragraphs[1].preview, "C d");
    EXPECT_EQ(p.paragraphs[2].char_start, 22u);  // at the third line feed
    EXPECT_EQ(p.paragraphs[2].preview, "E");

    const std::string eighty(80, 'x');
    EXPECT_EQ(paragraph_lengths(eighty).paragraphs.at(0).preview, eighty);
    // A longer paragraph is simply cut after 80 characters, with no dots to mark the cut.
    EXPECT_EQ(paragraph_lengths(eighty + std::string(40, 'y')).paragraphs.at(0).preview, eighty);
}

TEST(Pacing, SentencesCutAtSixtyCharacters) {
    auto p = pacing("Hi \U0001F642 there. Go.");
    EXPECT_EQ(p.sentence_lengths, (std::vector<std::uint64_t>{2, 1}));
    EXPECT_EQ(p.sentence_starts, (std::vector<std::uint64_t>{0, 12}));
    EXPECT_EQ(p.sentence_texts, (std::vector<std::string>{"Hi \U0001F642 there.", "Go."}));

    const std::string sixty = std::string(59, 'a') + ".";
    EXPECT_EQ(pacing(sixty).sentence_texts.at(0), sixty);
    // The accented letter is the sixtieth character and takes two bytes, so a cut after 60 bytes
    // would split it.
    const std::string accented = std::string(59, 'a') + "\u00e9" + std::string(9, 'b') + ".";
    EXPECT_EQ(pacing(accented).sentence_texts.at(0), std::string(59, 'a') + "\u00e9");
    EXPECT_EQ(pacing("   Lead.").sentence_starts.at(0), 3u);
    EXPECT_TRUE(pacing(" ... !").sentence_lengths.empty());
}

TEST(Readability, SentenceAndChapterGrades) {
    auto cat = readability("The cat sat.");
    ASSERT_EQ(cat.sentence_grades.size(), 1u);
    // This compares the exact double, so reordering the terms of the formula can break it.
    // Sentence grades stay unrounded and may be negative; only the chapter grade is rounded to one
    // decimal.
    EXPECT_EQ(cat.sentence_grades[0], -2.619999999999999);
    EXPECT_EQ(cat.grade_level, -2.6);
    EXPECT_EQ(cat.avg_words_per_sentence, 3.0);
    EXPECT_EQ(cat.avg_syllables_per_word, 1.0);

    auto idea = readability("The idea was created.");
    ASSERT_EQ(idea.sentence_grades.size(), 1u);
    // Four words with eight syllables: 0.39 * 4 + 11.8 * 2 - 15.59 = 9.57.
    EXPECT_NEAR(idea.sentence_grades[0], 9.57, 1e-9);
    EXPECT_EQ(idea.total_syllables, 8u);
    EXPECT_EQ(idea.grade_level, 9.6);
    EXPECT_EQ(idea.avg_syllables_per_word, 2.0);

    auto quote = readability("\u201cDon\u2019t go,\u201d she whispered.");
    EXPECT_EQ(quote.total_words, 5u);
    EXPECT_EQ(quote.total_syllables, 6u);
    auto digits = readability("It's 42 degrees.");
    EXPECT_EQ(digits.total_words, 3u);
    EXPECT_EQ(digits.total_syllables, 4u);

    const std::string long_sentence = std::string(60, 'a') + ".";
    // The sentence has 61 characters, so the cut drops its full stop.
    EXPECT_EQ(readability(long_sentence).sentence_texts.at(0), std::string(60, 'a'));

    auto empty = readability("");
    EXPECT_EQ(empty.total_sentences, 0u);
    EXPECT_EQ(empty.grade_level, 0.0);
    EXPECT_TRUE(empty.sentence_texts.empty());
}

TEST(Readability, ManuscriptGradeFromTotals) {
    ReadabilityReport r;
    r.chapters.resize(2);
    r.chapters[0].total_words = 10, r.chapters[0].total_sentences = 1, r.chapters[0].total_syllables = 10;
    r.chapters[1].total_words = 30, r.chapters[1].total_sentences = 3, r.chapters[1].total_syllables = 60;
    total_readability(r);
    EXPECT_EQ(r.manuscript_words, 40u);
    // The totals are 40 words, 4 sentences and 70 syllables: 0.39 * 10 + 11.8 * 1.75 - 15.59 =
    // 8.96. The mean of the chapter grades 0.1 and 11.9 would be 6.0.
    EXPECT_EQ(r.manuscript_grade, 9.0);  // not the mean of the chapter grades
    EXPECT_EQ(round_to(flesch_kincaid_grade(10, 1, 10), 1), 0.1);
    EXPECT_EQ(round_to(flesch_kincaid_grade(30, 3, 60), 1), 11.9);

    ReadabilityReport none;
    total_readability(none);
    EXPECT_EQ(none.manuscript_grade, 0.0);
    // A straight apostrophe belongs to a word, even at its start or alone, while a curly one, a
    // hyphen and an underscore separate words.
    EXPECT_EQ(split_alnum_words("Don\u2019t-go 'tis"), (std::vector<std::string_view>{"Don", "t", "go", "'tis"}));
    EXPECT_EQ(split_alnum_words("It's 42-go_x9 ''"), (std::vector<std::string_view>{"It's", "42", "go", "x9", "''"}));
    EXPECT_TRUE(split_alnum_words(" -- ").empty());
}

TEST(DialogueDebug, LabelsWindowsAndSpans) {
    // The code has at least four hexadecimal digits and grows to five for the emoji. The character
    // itself follows unescaped, even a line feed.
    EXPECT_EQ(char_code_label(12, U'\u201c'), "12:U+201C(\u201c)");
    EXPECT_EQ(char_code_label(7, U'\u00e9'), "7:U+00E9(\u00e9)");
    EXPECT_EQ(char_code_label(3, U'\U0001F642'), "3:U+1F642(\U0001F642)");
    EXPECT_EQ(char_code_label(0, U'\n'), "0:U+000A(\n)");

    const std::string text = "He said \u201cHi there.\u201d Then he left.";
    auto at = [&](std::uint64_t p) { return dialogue_debug_info(text, p); };
    // The keys are expected in alphabetical order. char_codes is copied from the result here, so
    // the lines below check its content.
    EXPECT_EQ(at(8).dump(),
              R"({"char_codes":)" + at(8)["char_codes"].dump() + R"(,"context":)" + Json(text).dump() +
                  R"(,"inside_dialogue":true,"nearby_spans":[{"end":19,"start":8,"text":"“Hi there.”"}],"position":8,"total_spans_in_chapter":1})");
    EXPECT_EQ(at(8)["char_codes"][0], "0:U+0048(H)");
    EXPECT_EQ(at(8)["char_codes"].size(), 28u);  // [0, 28)
    // The span is [8, 19) and includes both quotation marks: 18 is the closing mark and 19 the
    // space after it.
    EXPECT_TRUE(at(18)["inside_dialogue"]);
    EXPECT_FALSE(at(19)["inside_dialogue"]);
    EXPECT_FALSE(at(7)["inside_dialogue"]);
    // Adding the window to UINT64_MAX would wrap round to a small position. Both values must give
    // empty results and still echo the position asked for.
    for (std::uint64_t p : {std::uint64_t{1000}, UINT64_MAX}) {
        auto far = at(p);
        EXPECT_TRUE(far["char_codes"].empty());
        EXPECT_EQ(far["context"], "");
        EXPECT_TRUE(far["nearby_spans"].empty());
        EXPECT_EQ(far["position"], p);
    }
}

TEST(DialogueDebug, NearbyBoundaryAndSnippets) {
    // A span ending at 19: listed from p = 218 (19 > 18), not from p = 219.
    const std::string text = "He said \u201cHi there.\u201d" + std::string(300, ' ');
    // The 300 spaces keep both positions inside the text, so the empty list at 219 is due to
    // distance and not to lying past the end.
    EXPECT_EQ(dialogue_debug_info(text, 218)["nearby_spans"].size(), 1u);
    EXPECT_EQ(dialogue_debug_info(text, 219)["nearby_spans"].size(), 0u);

    const std::string inner78(78, 'x'), inner79(79, 'x');
    // The limit of 80 includes the quotation marks. 81 characters become the opening mark, 76
    // letters and three dots, again 80.
    const std::string s80 = "\u201c" + inner78 + "\u201d", s81 = "\u201c" + inner79 + "\u201d";
    EXPECT_EQ(dialogue_debug_info(s80, 0)["nearby_spans"][0]["text"], s80);
    EXPECT_EQ(dialogue_debug_info(s81, 0)["nearby_spans"][0]["text"], "\u201c" + std::string(76, 'x') + "...");
}

TEST(DialogueDebug, AnUnclosedQuoteBeforeMegabytesOfText) {
    // The search for a closing mark gives up after about 2,000 characters, so
    // 5 MB behind an opening mark is one pass, not one search per character.
    std::string text = "\u201c";
    text.reserve(5'000'010);
    while (text.size() < 5'000'000) text += "word ";
    // The position is far from both ends, so the window is the full 20 characters on each side.
    auto info = dialogue_debug_info(text, 2'500'000);
    EXPECT_EQ(info["total_spans_in_chapter"], 0u);
    EXPECT_FALSE(info["inside_dialogue"]);
    EXPECT_EQ(info["char_codes"].size(), 40u);
}

}  // namespace
}  // namespace qwl::analysis
