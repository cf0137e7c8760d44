// Time sections and marker positions of documents written through the real
// editor binding, case by case.
#include <gtest/gtest.h>

#include "manuscript/content_doc.h"
#include "manuscript/time_sections.h"
#include "yjs/fixture.h"

namespace qwl::manuscript {
namespace {

using testing::yjs_fixture;

struct Want {
    std::int64_t index;
    const char* label;
    bool flow;
    const char* preview;
    std::int64_t words;
};

TimeSectionSplit split_of(const std::string& fixture) {
    auto doc = load_chapter_doc(yjs_fixture(fixture));
    if (!doc) throw std::runtime_error(doc.error());
    return split_time_sections(doc.value());
}

void expect_sections(const std::vector<TimeSection>& got, const std::vector<Want>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].section_index, want[i].index);
        EXPECT_EQ(got[i].label, want[i].label);
        EXPECT_EQ(got[i].is_flow, want[i].flow);
        EXPECT_EQ(got[i].preview_text, want[i].preview);
        EXPECT_EQ(got[i].word_count, want[i].words);
    }
}

TEST(TimeSections, SplitFlowAndWrappersAndPlaceMarkersAlike) {
    struct Case {
        const char* fixture;
        std::vector<Want> sections;
        std::vector<MarkerSection> markers;
    };
    const Case cases[] = {
        // A wrapper's paragraphs run together, as the plain text joins them.
        {"ts-flow-wrapper-flow",
         {{0, "", true, "Anna walks.", 2}, {1, "Years later", false, "onetwo", 1}, {2, "", true, "End.", 1}},
         {{1, 0}}},
        // A chapter opening with a jump has an empty flow section before it.
        {"ts-leading-wrapper", {{0, "", true, "", 0}, {1, "Before", false, "early", 1}, {2, "", true, "Then.", 1}},
         {{5, 2}}},
        // No flow section between two wrappers separated by an empty paragraph.
        {"ts-two-wrappers",
         {{0, "", true, "Start", 1}, {1, "A", false, "x", 1}, {2, "B", false, "y", 1}},
         {{7, 2}}},
        // No trailing flow section; the same id twice gives two positions.
        {"ts-trailing-wrapper", {{0, "", true, "Start", 1}, {1, "Last", false, "z", 1}}, {{3, 0}, {4, 1}, {3, 1}}},
        {"ts-empty-paragraphs", {{0, "", true, "", 0}}, {}},
        {"empty-paragraph", {{0, "", true, "", 0}}, {}},
        // Only a plain integer is an id: "12a" and an overflow are left out.
        {"ts-bad-id", {{0, "", true, "a", 1}}, {{-4, 0}, {8, 0}}},
        {"timebreak-two", {{0, "", true, "", 0}, {1, "Later", false, "BC", 1}}, {}},
        // The fragment holds no "prosemirror" root.
        {"other-root", {{0, "", true, "", 0}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        auto split = split_of(c.fixture);
        expect_sections(split.sections, c.sections);
        EXPECT_EQ(split.markers, c.markers);
    }
}

TEST(TimeSections, EmptyBytesAreOneEmptyFlowSection) {
    auto doc = load_chapter_doc({});
    ASSERT_TRUE(doc);
    expect_sections(document_time_sections(doc.value()), {{0, "", true, "", 0}});
    EXPECT_TRUE(marker_sections(doc.value()).empty());
}

TEST(TimeSections, PreviewIsCutAt200CharactersThenTrimmed) {
    auto split = split_of("ts-long");
    ASSERT_EQ(split.sections.size(), 1u);
    // Two leading spaces use up part of the 200; the cut ends on a space,
    // which the trim removes.
    std::string want;
    for (int i = 0; i < 33; ++i) want += "abcde ";
    want.pop_back();
    EXPECT_EQ(split.sections[0].preview_text, want);
    EXPECT_EQ(split.sections[0].word_count, 50);
}

TEST(TimeSections, StateIdsParseAsSigned64BitDecimals) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> id;
    };
    const Case cases[] = {
        {"42", 42}, {"+7", 7}, {"-3", -3}, {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt}, {"12a", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
        {" 1", std::nullopt}, {"1.0", std::nullopt}, {"+-1", std::nullopt}, {"null", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_state_id(c.text), c.id) << c.text;
}

}  // namespace
}  // namespace qwl::manuscript
