// Spell checking through the real dispatcher, on a project with 500 custom
// words, 200 entities with an alias each and 100 ignored words.
//
//  - BM_CheckSpellingChapter: `check_spelling` of a generated chapter's 10,000
//    lower-cased words (duplicates kept, as the editor sends them), the
//    dictionaries already built. Goal: median under 50 ms.
//  - BM_Suggestions/teh, recieve, definately: `get_spell_suggestions`. Goal:
//    under 150 ms each. BM_Suggestions/junk63 reports a 63-byte junk word, the
//    longest that is still asked.
//  - BM_FirstBuild: parsing both embedded dictionaries, once per round.
#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "spellcheck/spell_state.h"
#include "support/test_app.h"

namespace {

// Common words, names of the project, and a few misspellings, drawn with a
// skew towards the front as in prose.
const char* kProse[] = {"the", "and", "of", "to", "a", "in", "was", "she", "he", "it", "that", "her", "his",
                        "with", "had", "for", "on", "at", "but", "not", "harbour", "colour", "lantern", "quietly",
                        "remembered", "shoulder", "window", "morning", "whispered", "across", "through", "against",
                        "teh", "recieve", "definately", "don’t", "couldn’t", "rock’n’roll", "1st", "I"};

std::string made_up(std::mt19937& rng) {
    static const char* syl[] = {"ka", "vel", "mo", "or", "thra", "zor", "ash", "gro", "ve", "li", "dun", "sse"};
    std::string w;
    for (int i = 0, n = 2 + static_cast<int>(rng() % 3); i < n; ++i) w += syl[rng() % 12];
    return w;
}

struct SpellProject {
    qwl::testing::TempDir dir;
    qwl::testing::TestApp app;
    std::string chapter;  // the check_spelling arguments
    SpellProject() {
        app.ok("open_project", qwl::JsonIn({{"filepath", (dir.path() / "Spell.qwl").string()}}).dump());
        app.ok("set_backup_interval", R"({"minutes": 0})");
        std::mt19937 rng(7);
        std::vector<std::string> names;
        for (int i = 0; i < 500; ++i) app.ok("add_to_dictionary", qwl::JsonIn({{"word", made_up(rng)}}).dump());
        for (int i = 0; i < 200; ++i) {
            std::string name = made_up(rng);
            names.push_back(name);
            auto id = app.ok("create_entity", qwl::JsonIn({{"name", name + " " + made_up(rng)},
                                                           {"entityType", "character"},
                                                           {"description", ""},
                                                           {"color", nullptr}})
                                                  .dump());
            app.ok("add_alias", qwl::JsonIn({{"entityId", id}, {"alias", "the " + made_up(rng)}}).dump());
        }
        for (int i = 0; i < 100; ++i) app.ok("add_ignored_word", qwl::JsonIn({{"word", made_up(rng)}}).dump());
        qwl::JsonIn words = qwl::JsonIn::array();
        std::geometric_distribution<int> pick(0.08);
        for (int i = 0; i < 10000; ++i) {
            if (rng() % 20 == 0) words.push_back(names[rng() % names.size()]);
            else if (rng() % 50 == 0) words.push_back(made_up(rng));
            else words.push_back(kProse[std::min<int>(pick(rng), std::size(kProse) - 1)]);
        }
        chapter = qwl::JsonIn({{"words", words}}).dump();
        app.ok("check_spelling", chapter);  // builds the dictionaries
    }
};

void BM_CheckSpellingChapter(benchmark::State& state) {
    SpellProject p;
    std::size_t misspelled = 0;
    for (auto _ : state) {
        qwl::Reply r = p.app.call("check_spelling", p.chapter);
        if (!r.ok()) state.SkipWithError(r.text.c_str());
        misspelled = qwl::JsonIn::parse(r.text).size();
    }
    state.counters["misspelled"] = static_cast<double>(misspelled);
}
BENCHMARK(BM_CheckSpellingChapter)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Suggestions(benchmark::State& state, const char* word) {
    qwl::testing::TestApp app;
    app.ok("get_spell_suggestions", R"({"word":"x"})");  // builds the dictionaries
    const std::string args = qwl::JsonIn({{"word", word}}).dump();
    for (auto _ : state) benchmark::DoNotOptimize(app.call("get_spell_suggestions", args).text.size());
}
BENCHMARK_CAPTURE(BM_Suggestions, teh, "teh")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Suggestions, recieve, "recieve")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Suggestions, definately, "definately")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Suggestions, junk63, "qzvxkjwpqzvxkjwpqzvxkjwpqzvxkjwpqzvxkjwpqzvxkjwpqzvxkjwpqzvxkjw")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_FirstBuild(benchmark::State& state) {
    auto texts = qwl::spellcheck::embedded_dictionary_texts();
    for (auto _ : state) benchmark::DoNotOptimize(qwl::spellcheck::load_spell_dictionaries(texts));
}
BENCHMARK(BM_FirstBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
