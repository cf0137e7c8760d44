// The pattern engine's wrapper: escaping, the find-all iteration, Unicode
// behaviour, its refusals and limits, and the time budget of a whole search.
#include "util/regex.h"

#include <ctime>
#include <thread>

#include <gtest/gtest.h>

namespace qwl::regex {
namespace {

std::vector<std::pair<std::size_t, std::size_t>> all(std::string_view pattern, std::string_view text,
                                                     bool caseless = false) {
    auto re = Regex::compile(pattern, caseless);
    EXPECT_TRUE(re.ok()) << re.error();
    auto s = Subject::make(text);
    EXPECT_TRUE(s.ok());
    auto r = re->find_all(*s);
    EXPECT_TRUE(r.ok()) << r.error();
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (auto m : *r) out.emplace_back(m.start, m.end);
    return out;
}

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

TEST(Regex, FindAllTable) {
    struct Case {
        const char* why;
        std::string_view pattern, text;
        bool caseless;
        Ranges want;
    };
    const Case cases[] = {
        {"empty matches are hits; one at the previous end is skipped", "a*", "baaab", false, {{0, 0}, {1, 4}, {5, 5}}},
        {"\\b is Unicode-aware: no boundary between é and s", "\\bcaf\u00e9\\b", "caf\u00e9s caf\u00e9", false, {{7, 12}}},
        {"\\s takes the no-break space", "a\\sb", "a\u00a0b", false, {{0, 4}}},
        {"caseless Greek final sigma", "\u03c3", "\u039f\u03a3 \u03c2", true, {{2, 4}, {5, 7}}},
        {"$ only at the very end, not before a final line feed", "end$", "the end\n", false, {}},
        {"$ at the end", "end$", "the end", false, {{4, 7}}},
        {"leftmost-first alternation", "ca|cak", "cake", false, {{0, 2}}},
        {"empty matches step over a whole character", "", "\u00e9a", false, {{0, 0}, {2, 2}, {3, 3}}},
        {"leading settings stay at the start of the pattern", "(*UCP)(*LIMIT_MATCH=1000)b+", "abba", false, {{1, 3}}},
        {"a callout of the writer's own is passed over", "(?C1)b", "abba", false, {{1, 2}, {2, 3}}},
    };
    for (const auto& c : cases) EXPECT_EQ(all(c.pattern, c.text, c.caseless), c.want) << c.why;
}

TEST(Regex, EscapeMakesEveryMetaCharacterLiteral) {
    const std::string meta = "\\.+*?()|[]{}^$#&-~ x";
    EXPECT_EQ(escape(meta), "\\\\\\.\\+\\*\\?\\(\\)\\|\\[\\]\\{\\}\\^\\$\\#\\&\\-\\~ x");
    EXPECT_EQ(all(escape(meta), "a" + meta), (Ranges{{1, 1 + meta.size()}}));
    EXPECT_EQ(all("[" + escape("a-z") + "]", "b-"), (Ranges{{1, 2}}));
}

TEST(Regex, RefusalsCarryTheEngineMessage) {
    auto bad = Regex::compile("(", false);
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().find("missing closing parenthesis"), std::string::npos) << bad.error();
    auto c = Regex::compile("a\\Cb", false);
    ASSERT_FALSE(c.ok());
    EXPECT_NE(c.error().find("\\C"), std::string::npos) << c.error();
    EXPECT_FALSE(Subject::make("a\xff").ok());
}

TEST(Regex, CatastrophicPatternStopsAtTheMatchLimit) {
    auto re = Regex::compile("(a+)+$", false);
    ASSERT_TRUE(re.ok());
    const std::string text = std::string(50'000, 'a') + "b";
    auto s = Subject::make(text);
    ASSERT_TRUE(s.ok());
    auto r = re->find_all(*s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "match limit exceeded");
}

// A pattern that stays within the per-position limits but works long at
// every position: the budget stops it, whether the work lies in one engine
// call (no match anywhere) or in many (a match at every position).
// Time the search's thread spends waiting (as it would while other programs
// hold the processor) does not count; its own processor time does.
TEST(Regex, TheBudgetCountsTheSearchesOwnProcessorTime) {
    Budget budget(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_FALSE(budget.spent());
    timespec start{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    volatile std::uint64_t sink = 0;
    while (!budget.spent()) sink = sink + 1;
    timespec end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    const double busy_ms = (end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6;
    EXPECT_GT(busy_ms, 30.0) << "the wait was counted against the budget";
}

TEST(Regex, TheBudgetStopsAWholeSearch) {
    const std::string text(20'000, 'a');
    auto s = Subject::make(text);
    ASSERT_TRUE(s.ok());
    for (const char* pattern : {"a{0,1000}a{0,1000}[^ab]", "a{0,1000}a{0,1000}(?=[^ab])|a"}) {
        SCOPED_TRACE(pattern);
        auto re = Regex::compile(pattern, false);
        ASSERT_TRUE(re.ok());
        Budget budget(std::chrono::milliseconds(100));
        auto r = re->find_all(*s, &budget);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), Budget::kOutOfTime);
        EXPECT_TRUE(budget.stopped());
        // Spent, it refuses at once.
        auto again = re->find(*s, 0, &budget);
        ASSERT_FALSE(again.ok());
    }
    // Within its budget a search answers as without one, and the engine's
    // own limits keep their message.
    Budget roomy(std::chrono::milliseconds(60'000));
    auto re = Regex::compile("a{3}", false);
    ASSERT_TRUE(re.ok());
    auto r = re->find_all(*s, &roomy);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->size(), 6666u);
    EXPECT_FALSE(roomy.stopped());
    auto bomb = Regex::compile("(a+)+$", false);
    const std::string tail = std::string(50'000, 'a') + "b";
    auto t = Subject::make(tail);
    auto limited = bomb->find_all(*t, &roomy);
    ASSERT_FALSE(limited.ok());
    EXPECT_EQ(limited.error(), "match limit exceeded");
    EXPECT_FALSE(roomy.stopped());
}

}  // namespace
}  // namespace qwl::regex
