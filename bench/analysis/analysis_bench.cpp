// The manuscript analyses through the real dispatcher on a corpus novel of
// about 157,000 words in 55 chapters, stored by tools/oracles/make-manuscript
// (bench/analysis/analysis_bench.sh builds it). Every call lists and decodes the
// chapters afresh, as the commands do. Goal for each: median under 200 ms;
// the single-chapter commands work on the longest chapter; word_frequency is
// measured without clusters (minimum length 1, minimum count 5) and with a
// window of 100 words.
//
// QWL_ANALYSIS_PROJECT names the project file; without it the benchmarks are
// skipped. The file is copied first, so the benchmark never writes to it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "support/test_app.h"

namespace {

struct Novel {
    qwl::testing::TempDir dir;
    qwl::testing::TestApp app;
    std::int64_t longest = 0;  // the chapter with the most words
    explicit Novel(const std::filesystem::path& source) {
        const auto copy = dir.path() / "Novel.qwl";
        std::filesystem::copy_file(source, copy);
        app.ok("open_project", qwl::JsonIn({{"filepath", copy.string()}}).dump());
        app.ok("set_backup_interval", R"({"minutes": 0})");
        std::uint64_t most = 0;
        for (const auto& c : app.ok("chapter_analysis"))
            if (c.at("total_words").get<std::uint64_t>() >= most) {
                most = c.at("total_words").get<std::uint64_t>();
                longest = c.at("chapter_id").get<std::int64_t>();
            }
    }
};

void run_analysis_command(benchmark::State& state, const std::string& name, const char* args_format) {
    const char* project = std::getenv("QWL_ANALYSIS_PROJECT");
    if (!project) {
        state.SkipWithError("QWL_ANALYSIS_PROJECT is not set (bench/analysis/analysis_bench.sh sets it)");
        return;
    }
    Novel novel(project);
    const std::string args = fmt::format(fmt::runtime(args_format), novel.longest);
    std::size_t bytes = 0;
    for (auto _ : state) {
        qwl::Reply r = novel.app.call(name, args);
        if (!r.ok()) state.SkipWithError(r.text.c_str());
        bytes = r.text.size();
        benchmark::DoNotOptimize(r.text.data());
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}

#define QWL_ANALYSIS_BENCH(fn, command, args)                                                         \
    void fn(benchmark::State& state) { run_analysis_command(state, command, args); }                           \
    BENCHMARK(fn)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)

QWL_ANALYSIS_BENCH(BM_ChapterAnalysis, "chapter_analysis", "{{}}");
QWL_ANALYSIS_BENCH(BM_ParagraphLengthAnalysis, "paragraph_length_analysis", "{{}}");
QWL_ANALYSIS_BENCH(BM_PacingAnalysis, "pacing_analysis", "{{}}");
QWL_ANALYSIS_BENCH(BM_ReadabilityAnalysis, "readability_analysis", "{{}}");
QWL_ANALYSIS_BENCH(BM_GetChapterDialogue, "get_chapter_dialogue", R"({{"chapterId": {}}})");
QWL_ANALYSIS_BENCH(BM_DebugDialogueSpans, "debug_dialogue_spans", R"({{"chapterId": {}, "aroundPos": 5000}})");
QWL_ANALYSIS_BENCH(BM_FindSimilarPhrases, "find_similar_phrases", "{{}}");
QWL_ANALYSIS_BENCH(BM_WordFrequency, "word_frequency", R"({{"minLength": 1, "minCount": 5}})");
QWL_ANALYSIS_BENCH(BM_WordFrequencyClusters, "word_frequency", R"({{"windowSize": 100}})");
QWL_ANALYSIS_BENCH(BM_WeakWordAnalysis, "weak_word_analysis", "{{}}");
QWL_ANALYSIS_BENCH(BM_AdverbAnalysis, "adverb_analysis", "{{}}");

// The heat map of 20, 100 and 200 entities, as the heat map window asks for
// them ("All" in a large story bible): the novel's 20 characters (every name
// occurs in the text), then made-up two-word names with an alias each (a
// story bible's minor people and places, rarely in the text). All of them
// are found in one pass over each chapter. Goal for 200: under 250 ms.
std::string made_up_name(std::mt19937& rng) {
    static const char* syllables[] = {"ba", "ce", "di", "fo", "gu", "ha", "je", "ki", "lo", "mu", "na", "pe", "qui",
                                      "ro", "su", "ta", "ve", "wi", "xo", "yu", "za", "bre", "cla", "dro", "fle"};
    std::string w;
    for (int i = 0, n = 2 + static_cast<int>(rng() % 3); i < n; ++i) w += syllables[rng() % 25];
    w[0] = static_cast<char>(w[0] - 'a' + 'A');
    return w;
}

void BM_GenerateHeatmap(benchmark::State& state) {
    const char* project = std::getenv("QWL_ANALYSIS_PROJECT");
    if (!project) {
        state.SkipWithError("QWL_ANALYSIS_PROJECT is not set (bench/analysis/analysis_bench.sh sets it)");
        return;
    }
    Novel novel(project);
    static const char* const names[] = {"Emma", "Harriet", "Knightley", "Elton", "Weston", "Churchill", "Fairfax",
                                        "Bates", "Woodhouse", "Martin", "Jane", "Frank", "Isabella", "Perry",
                                        "Cole", "Goddard", "Taylor", "Campbell", "Dixon", "Hartfield"};
    std::mt19937 rng(67);
    qwl::JsonIn ids = qwl::JsonIn::array();
    for (std::int64_t k = 0; k < state.range(0); ++k) {
        const bool known = k < static_cast<std::int64_t>(std::size(names));
        const std::string name = known ? names[k] : made_up_name(rng) + " " + made_up_name(rng);
        auto id = novel.app.ok("create_entity",
                               qwl::JsonIn({{"name", name}, {"entityType", "character"}, {"description", ""}}).dump());
        if (!known) novel.app.ok("add_alias", qwl::JsonIn({{"entityId", id}, {"alias", made_up_name(rng)}}).dump());
        ids.push_back(id);
    }
    const std::string args = qwl::JsonIn({{"entityIds", ids}}).dump();
    std::size_t bytes = 0;
    for (auto _ : state) {
        qwl::Reply r = novel.app.call("generate_heatmap", args);
        if (!r.ok()) state.SkipWithError(r.text.c_str());
        bytes = r.text.size();
        benchmark::DoNotOptimize(r.text.data());
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GenerateHeatmap)->Arg(20)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// extract_dialogue_in_text needs no project: it is given the longest chapter
// of the corpus text file (QWL_ANALYSIS_TEXT, "# Title" lines start chapters).
void BM_ExtractDialogueInText(benchmark::State& state) {
    const char* file = std::getenv("QWL_ANALYSIS_TEXT");
    if (!file) {
        state.SkipWithError("QWL_ANALYSIS_TEXT is not set (bench/analysis/analysis_bench.sh sets it)");
        return;
    }
    std::ifstream in(file);
    if (!in) {
        state.SkipWithError("QWL_ANALYSIS_TEXT cannot be read");
        return;
    }
    std::string line, chapter, longest;
    auto close_chapter = [&] {
        if (chapter.size() > longest.size()) longest = chapter;
        chapter.clear();
    };
    while (std::getline(in, line)) {
        if (line.rfind("# ", 0) == 0) {
            close_chapter();
            continue;
        }
        chapter += line;
        chapter += '\n';
    }
    close_chapter();
    qwl::testing::TestApp app;
    const std::string args = qwl::JsonIn({{"text", longest}}).dump();
    std::size_t bytes = 0;
    for (auto _ : state) {
        qwl::Reply r = app.call("extract_dialogue_in_text", args);
        if (!r.ok()) state.SkipWithError(r.text.c_str());
        bytes = r.text.size();
        benchmark::DoNotOptimize(r.text.data());
    }
    state.counters["text_bytes"] = static_cast<double>(longest.size());
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ExtractDialogueInText)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
