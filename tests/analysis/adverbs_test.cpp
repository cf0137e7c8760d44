// Adverbs in dialogue attributions over chapter texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/adverbs.h"
#include "util/unicode.h"

namespace qwl::analysis {
namespace {

AdverbReport analyse(const std::vector<std::string>& chapters) {
    AdverbCounter c;
    for (std::size_t i = 0; i < chapters.size(); ++i) c.add_chapter(static_cast<std::int64_t>(i + 1), "C" + std::to_string(i + 1), chapters[i]);
    return std::move(c).report();
}

// "adverb/verb" for each instance, with "!" when redundant.
std::vector<std::string> found(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& i : analyse({text}).instances) out.push_back(i.adverb + "/" + i.speech_verb + (i.redundant ? "!" : ""));
    return out;
}

TEST(Adverbs, Attributions) {
    struct Case {
        const char* text;
        std::vector<std::string> instances;
    };
    const Case cases[] = {
        {"\u201cGo away,\u201d she said softly.", {"softly/said"}},
        {"\u201cHush,\u201d he whispered quietly.", {"quietly/whispered!"}},
        {"\u201cHush,\u201d he said quietly.", {"quietly/said"}},
        {"\u201cStop!\u201d she shouted Loudly.", {"Loudly/shouted!"}},
        {"\u201cQuickly!\u201d she said.", {}},              // inside the quotation marks
        {"\u201cYes,\u201d she said finally.", {}},           // excluded
        {"\u201cYes,\u201d said the lovely girl.", {}},       // an exception to the "ly" rule
        {"\u201cYes,\u201d she said breezily.", {"breezily/said"}},  // not listed, but ends in "ly"
        {"\u201cYes,\u201d she said and then they walked off happily.", {}},  // six words from the verb
        {"\u201cYes,\u201d she said and they walked off happily.", {"happily/said"}},  // five
        {"\u201cYes,\u201d she nodded softly.", {}},          // no speech verb: no attribution
        {"She said it softly and left.", {}},                // no dialogue at all
        {"Softly, he said: \u201cCome.\u201d", {"Softly/said"}},  // before the span
        // The nearest verb wins; on equal distance the earlier one.
        {"\u201cNo,\u201d she said, shouting loudly.", {"loudly/shouting!"}},
        {"\u201cNo,\u201d yelled loudly said Tom.", {"loudly/yelled!"}},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.instances) << c.text;
}

TEST(Adverbs, Instance) {
    auto r = analyse({"Text.", "\u201cGo away,\u201d she said softly."});
    EXPECT_EQ(r.total_dialogue_spans, 1u);
    EXPECT_EQ(r.attributions_with_adverbs, 1u);
    EXPECT_EQ(r.total_instances, 1u);
    EXPECT_EQ(r.redundant_count, 0u);
    ASSERT_EQ(r.instances.size(), 1u);
    const auto& i = r.instances[0];
    EXPECT_EQ(i.dialogue_snippet, "Go away,");
    EXPECT_EQ(i.context, "\u201cGo away,\u201d she said softly.");
    EXPECT_EQ(i.chapter_id, 2);
    EXPECT_EQ(i.chapter_title, "C2");
    EXPECT_EQ(i.char_position, 20u);
    EXPECT_EQ(to_json_text(adverb_report_json(r)),
              "{\"total_dialogue_spans\":1,\"attributions_with_adverbs\":1,\"total_instances\":1,\"redundant_count\":0,"
              "\"top_adverbs\":[{\"word\":\"softly\",\"count\":1}],\"instances\":[{\"adverb\":\"softly\",\"speech_verb\":"
              "\"said\",\"dialogue_snippet\":\"Go away,\",\"context\":\"\u201cGo away,\u201d she said softly.\","
              "\"chapter_id\":2,\"chapter_title\":\"C2\",\"char_position\":20,\"redundant\":false}]}");
}

TEST(Adverbs, TwoSpansOneInstance) {
    auto r = analyse({"\u201cGo,\u201d she said softly. \u201cNow.\u201d"});
    EXPECT_EQ(r.total_dialogue_spans, 2u);
    ASSERT_EQ(r.instances.size(), 1u);
    EXPECT_EQ(r.instances[0].dialogue_snippet, "Go,");
}

TEST(Adverbs, Snippets) {
    const std::string fifty(50, 'a'), fifty_one(51, 'a');
    auto whole = analyse({"\u201c" + fifty + "\u201d she said softly."});
    EXPECT_EQ(whole.instances[0].dialogue_snippet, fifty);
    auto cut = analyse({"\u201c" + fifty_one + "\u201d she said softly."});
    EXPECT_EQ(cut.instances[0].dialogue_snippet, std::string(47, 'a') + "...");
    // Characters, not bytes.
    std::string accents;
    for (int k = 0; k < 50; ++k) accents += "\u00e9";
    EXPECT_EQ(analyse({"\u201c" + accents + "\u201d she said softly."}).instances[0].dialogue_snippet, accents);
}

TEST(Adverbs, AttributionBlocksAndTotals) {
    // "softly" stands 15 characters into the phrase.
    const std::string phrase = "\u201cHi,\u201d she said softly.";  // 22 characters
    auto at = [&](std::size_t first, std::size_t second) {
        return std::string(first - 15, ' ') + phrase + std::string(second - first - 22, ' ') + phrase;
    };
    auto same = analyse({at(1210, 1290)});
    ASSERT_EQ(same.instances.size(), 2u);
    EXPECT_EQ(same.instances[0].char_position, 1210u);
    EXPECT_EQ(same.instances[1].char_position, 1290u);
    EXPECT_EQ(same.attributions_with_adverbs, 1u);
    // Two adverbs of one attribution, 20 characters apart.
    const std::string two = "\u201cHi,\u201d she said softly to his aunt, slowly.";
    auto apart = analyse({std::string(1275, ' ') + two});
    ASSERT_EQ(apart.instances.size(), 2u);
    EXPECT_EQ(apart.instances[0].char_position, 1290u);
    EXPECT_EQ(apart.instances[1].char_position, 1310u);
    EXPECT_EQ(apart.attributions_with_adverbs, 2u);
    // The same block in two chapters is two attributions.
    EXPECT_EQ(analyse({phrase, phrase}).attributions_with_adverbs, 2u);

    auto r = analyse({"\u201cA,\u201d he whispered softly. \u201cB,\u201d she shouted angrily. \u201cC,\u201d he hissed angrily.",
                      "No dialogue here, softly.", "\u201cD,\u201d she said softly."});
    EXPECT_EQ(r.total_dialogue_spans, 4u);
    EXPECT_EQ(r.total_instances, 4u);
    EXPECT_EQ(r.redundant_count, 2u);  // whispered softly, hissed angrily
    ASSERT_EQ(r.top_adverbs.size(), 2u);
    // Two each: in word order.
    EXPECT_EQ(r.top_adverbs[0].word, "angrily");
    EXPECT_EQ(r.top_adverbs[1].word, "softly");
    EXPECT_EQ(r.top_adverbs[1].count, 2u);
    EXPECT_EQ(r.instances[3].chapter_id, 3);

    auto none = analyse({});
    EXPECT_EQ(to_json_text(adverb_report_json(none)),
              R"({"total_dialogue_spans":0,"attributions_with_adverbs":0,"total_instances":0,"redundant_count":0,"top_adverbs":[],"instances":[]})");
}

TEST(Adverbs, Context) {
    std::string filler;
    for (int i = 0; i < 30; ++i) filler += "abcd ";  // 150 characters
    // An adverb at 50 has its context from 0.
    const std::string early = std::string(35, ' ') + "\u201cHi,\u201d she said softly. " + filler;
    auto e = analyse({early});
    ASSERT_EQ(e.instances.size(), 1u);
    EXPECT_EQ(e.instances[0].char_position, 50u);
    EXPECT_EQ(e.instances[0].context, early.substr(0, e.instances[0].context.size()));
    // Far from both ends: 80 characters either side, cut at white space.
    const std::string text = filler + "\u201cHi,\u201d she said softly. " + filler;
    auto m = analyse({text});
    ASSERT_EQ(m.instances.size(), 1u);
    const std::size_t s = m.instances[0].char_position;
    EXPECT_EQ(s, 165u);
    // Before: 85..164 forward, first space at 89 -> from 90. After: the
    // adverb ends at 171; 250..171 backward, the last space at 247.
    std::string want;
    {
        const unicode::CharText c(text);
        want = std::string(c.slice(90, 247));
    }
    EXPECT_EQ(m.instances[0].context, want);
}

}  // namespace
}  // namespace qwl::analysis
