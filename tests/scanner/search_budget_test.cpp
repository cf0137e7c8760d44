// Every search runs under one time budget for the whole of it, and fuzzy
// words are bounded before any pattern is built. The runaway patterns pass
// the engine's per-position limits at every position of a long chapter; here
// they must end with the budget's error (not a result, not a hang), change
// nothing, and leave the project ready for the next command.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/project_fixture.h"
#include "scanner/search.h"
#include "support/paragraph_doc.h"

namespace qwl::testing {
namespace {

using std::chrono::milliseconds;

// Prose without '#' or '%': sentences of ordinary words, about `bytes` long.
std::string prose(std::size_t bytes) {
    static const char* const words[] = {"the", "harbour", "was", "quiet", "when", "Mira", "walked", "down",
                                        "to", "grey", "water,", "and", "gulls", "cried", "over", "boats."};
    std::string s;
    for (std::size_t i = 0; s.size() < bytes; ++i) {
        if (!s.empty()) s += ' ';
        s += words[(i * 7 + i / 5) % 16];
    }
    return s;
}

// The text as dialogue: cut into passages of 1,500 characters (a passage
// ends within about 2,000), each in typographic quotes.
std::string as_dialogue(const std::string& ascii) {
    std::string s;
    for (std::size_t at = 0; at < ascii.size(); at += 1500) s += "\u201c" + ascii.substr(at, 1500) + "\u201d ";
    return s;
}

class SearchBudgetTest : public ProjectTest {
protected:
    // A new project holding one chapter per text.
    void book(const std::vector<std::string>& chapters) {
        app().ok("open_project", open_args((dir_ / fmt::format("Book{}.qwl", ++books_)).string()));
        app().ok("set_backup_interval", R"({"minutes": 0})");
        for (const auto& text : chapters) {
            auto id = app().ok("add_chapter", R"({"title": "C"})").get<std::int64_t>();
            app().ok("update_chapter_content",
                     fmt::format(R"({{"id": {}, "content": {}}})", id, JsonIn(paragraph_doc(text)).dump()));
        }
    }
    static std::string args(const std::string& query, bool regex, bool fuzzy = false) {
        return JsonIn({{"query", query}, {"caseSensitive", false}, {"wholeWord", false}, {"useRegex", regex},
                       {"fuzzy", fuzzy}})
            .dump();
    }
    int books_ = 0;
};

TEST_F(SearchBudgetTest, RunawayPatternsEndWithTheBudgetsError) {
    const std::string a_run(50'000, 'a');
    const std::string prose56 = prose(56 * 1024);
    struct Case {
        const char* why;
        std::vector<std::string> chapters;
        std::string query;
    };
    const Case cases[] = {
        {"bounded repeats of the one letter of a 50,000-letter chapter", {a_run}, "a{0,1000}a{0,1000}[^ab]"},
        {"bounded wildcards over a 56 KB chapter of prose", {prose56}, ".{0,1000}.{0,1000}[#%]"},
        {"the same over three such chapters", {prose56, prose56, prose56}, ".{0,1000}.{0,1000}[#%]"},
    };
    const scanner::SearchOptions rx{false, false, true, false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        book(c.chapters);
        const std::string before = dump();
        // The whole search, however many chapters, gets one budget.
        with_db([&](sql::Database& d) {
            auto r = scanner::text_search(d, c.query, rx, true, milliseconds(300));
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), "This search pattern takes too long: stopped after 300 ms");
        });
        EXPECT_EQ(dump(), before) << "a stopped search changes nothing";
        // The project is ready for the next command.
        auto next = app().ok("text_search", args("aaa", false));
        EXPECT_EQ(next.at("total_matches").get<std::uint64_t>() > 0, c.chapters[0] == a_run);
        // The same chapters as dialogue: the dialogue search meets the same end.
        std::vector<std::string> quoted;
        for (const auto& t : c.chapters) quoted.push_back(as_dialogue(t));
        book(quoted);
        with_db([&](sql::Database& d) {
            auto r = scanner::dialogue_search(d, c.query, rx, milliseconds(250));
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), "This search pattern takes too long: stopped after 250 ms");
        });
    }
}

TEST_F(SearchBudgetTest, TheCommandsStopAtTheirBudget) {
    // A chapter of 50,000 "a" (for the text search: any other character
    // would end the pattern's work at once), then one of dialogue: ten
    // passages of 1,500 "a".
    book({std::string(50'000, 'a'), as_dialogue(std::string(15'000, 'a')) + "she said."});
    EXPECT_EQ(app().fail("text_search", args("a{0,1000}a{0,1000}[^ab]", true)),
              "This search pattern takes too long: stopped after 2 seconds");
    EXPECT_EQ(app().fail("dialogue_search", args("a{0,1000}a{0,1000}[^ab]", true)),
              "This search pattern takes too long: stopped after 2 seconds");
    // Ordinary searches of the same text answer as before.
    EXPECT_EQ(app().ok("text_search", args("she", false)).at("total_matches"), 1);
    EXPECT_EQ(app().ok("dialogue_search", args("a{1000}", true)).size(), 10u);
}

TEST_F(SearchBudgetTest, RelationshipSearchStopsAtItsBudget) {
    // Every mention of Ann has dozens of mentions of Bo nearby: the pairs
    // alone are far more than 50 ms of work.
    std::string text;
    for (int i = 0; i < 60'000; ++i) text += "Ann and Bo ";
    book({text});
    const auto ann = app().ok("create_entity", R"({"name": "Ann", "entityType": "character", "description": ""})");
    const auto bo = app().ok("create_entity", R"({"name": "Bo", "entityType": "character", "description": ""})");
    const std::string before = dump();
    with_db([&](sql::Database& d) {
        for (const char* type : {"near", "without"}) {
            auto r = scanner::relationship_search(d, ann.get<std::int64_t>(), bo.get<std::int64_t>(), type, 100,
                                                  milliseconds(50));
            if (std::string(type) == "near") {
                ASSERT_FALSE(r.ok());
                EXPECT_EQ(r.error(), "This search pattern takes too long: stopped after 50 ms");
            } else if (r.ok()) {
                EXPECT_TRUE(r->empty()) << "every Ann has Bo nearby";  // linear work: may finish in time
            } else {
                EXPECT_EQ(r.error(), "This search pattern takes too long: stopped after 50 ms");
            }
        }
    });
    EXPECT_EQ(dump(), before);
    // With the whole budget, a narrow search answers: each Ann but the first
    // meets the Bo just before it.
    auto hits = app().ok("relationship_search", JsonIn({{"entityAId", ann}, {"entityBId", bo}, {"searchType", "near"},
                                                        {"maxDistance", 1}})
                                                    .dump());
    EXPECT_EQ(hits.size(), 59'999u);
}

TEST_F(SearchBudgetTest, LongFuzzyWordsAreRefusedBeforeAnyPatternIsBuilt) {
    book({"The harbour was quiet."});
    const std::string long_word(20'000, 'x');
    const std::string refused =
        "Invalid search pattern: a fuzzy search word may have at most 64 characters; this one has 20000";
    EXPECT_EQ(app().fail("text_search", args("find " + long_word, false, true)), refused);
    EXPECT_EQ(app().fail("dialogue_search", args(long_word, false, true)), refused);
    const scanner::SearchOptions fuzzy{false, false, false, true};
    auto text = scanner::search_pattern_text(long_word + " harbour", fuzzy);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error(), refused);
    struct Case {
        std::string word;
        bool accepted;
        const char* why;
    };
    const Case cases[] = {
        {std::string(64, 'h'), true, "64 characters are allowed"},
        {std::string(65, 'h'), false, "65 are not"},
        {"\u00e9" + std::string(63, 'h'), true, "64 characters in 65 bytes"},
        {"\u00e9" + std::string(64, 'h'), false, "65 characters"},
        {"{adjective}" + std::string(60, 'h'), true, "a word with a placeholder is not fuzzed"},
    };
    for (const Case& c : cases) {
        auto r = scanner::build_search_pattern(c.word, fuzzy);
        EXPECT_EQ(r.ok(), c.accepted) << c.why;
    }
    // Not fuzzy, a long word is an ordinary literal.
    EXPECT_EQ(app().ok("text_search", args(long_word, false)).at("total_matches"), 0);
}

}  // namespace
}  // namespace qwl::testing
