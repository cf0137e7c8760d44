// Entity mentions over a whole manuscript: the matcher alone and the scan
// commands through the real dispatcher, on the benchmark corpus (60 chapters,
// 150,000 words, written by the editor library) with 1,500 entities: made-up
// two-word names with an alias each, plus a dozen named after words of the
// prose so that thousands of mentions are found and reported.
//
//  - BM_FindTermMatchesBook: the 1,500 entities' terms found in every
//    chapter's plain text, lower-casing of the terms and texts and building
//    of the matcher included (built once, as every scan command does).
//    Goal: median under 20 ms.
//  - BM_FindTermMatchesPerChapter: the same through the one-shot
//    `find_term_matches`, which builds the matcher again for each of the 60
//    chapters (about 1 ms a build for 3,000 terms); no goal, it shows what
//    building once saves.
//  - BM_ScanAllChapters1500, BM_FindReferences1500: goals under 50 ms.
//  - BM_DetectEntities1500: goal under 200 ms.
//  - BM_ScanText10k: `scan_text` of a 10,000-word chapter's text. Goal: under
//    10 ms.
//  - The writer's searches on the same book, end to end through the
//    dispatcher (decoding of every chapter included): BM_TextSearchWord, a
//    plain word, goal under 50 ms; BM_TextSearchFuzzy under 200 ms;
//    BM_TextSearchVerb ("{verb}") and BM_TextSearchAdvVerb ("{adv} {verb}")
//    under 300 ms; BM_DialogueSearchWord and BM_RelationshipNear, no goal.
//  - BM_CompileVerb3: building the pattern of "{verb} {verb} {verb}", goal
//    under 50 ms.
//  - The matcher's worst inputs (no corpus needed): BM_MatcherWorstLongName,
//    `find_term_matches` of an entity named 2,000 "a" and a "b" over 200,000
//    "a" (every start could begin the name, none does), building and
//    lower-casing included; BM_MatcherWorstShortAndLong, the places of the
//    mentions of the entities "a" and 1,000 "a " with a "b" over 100,000 "a "
//    and a "b" (99,001 mentions, the long one last; the matcher's part, as
//    the 99,001 contexts of the full records cost what any 99,001 mentions
//    cost). Goal for each: under 50 ms.
//
// QWL_YJS_CORPUS names the corpus folder and QWL_CHAPTER_10K the 10,000-word
// document (bench/scanner/scanner_bench.sh makes both); without them the benchmarks
// are skipped.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "db/entities.h"
#include "db/project.h"
#include "manuscript/content_doc.h"
#include "scanner/mentions.h"
#include "scanner/search.h"
#include "support/test_app.h"

namespace {

using qwl::Bytes;

constexpr int kEntities = 1500;
// Words of the corpus prose that become entity names (found often).
const char* kProseNames[] = {"Time", "Man", "Little", "Upon", "Night", "Rain", "Home", "Letters", "Zürich", "Ωμέγα",
                             "Москва", "Straße"};

Bytes file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The documents named by an environment variable: one file, or every .bin
// file of a folder in name order.
std::vector<Bytes> documents(const char* variable) {
    std::vector<Bytes> docs;
    const char* where = std::getenv(variable);
    if (!where) return docs;
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_regular_file(where)) files.emplace_back(where);
    if (std::filesystem::is_directory(where))
        for (const auto& e : std::filesystem::directory_iterator(where))
            if (e.path().extension() == ".bin") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) docs.push_back(file_bytes(f));
    return docs;
}

std::string made_up_entity_name(std::mt19937& rng) {
    static const char* syllables[] = {"ba", "ce", "di", "fo", "gu", "ha", "je", "ki", "lo", "mu", "na", "pe", "qui",
                                      "ro", "su", "ta", "ve", "wi", "xo", "yu", "za", "bre", "cla", "dro", "fle"};
    std::string w;
    for (int i = 0, n = 2 + static_cast<int>(rng() % 3); i < n; ++i) w += syllables[rng() % 25];
    w[0] = static_cast<char>(w[0] - 'a' + 'A');
    return w;
}

std::vector<qwl::db::Entity> bench_entities() {
    std::vector<qwl::db::Entity> out;
    std::mt19937 rng(5);
    for (int i = 0; i < kEntities; ++i) {
        qwl::db::Entity e;
        e.id = i + 1;
        e.entity_type = i % 2 ? "character" : "place";
        e.color = "#2d6a5e";
        if (i < static_cast<int>(std::size(kProseNames))) {
            e.name = kProseNames[i];
        } else {
            e.name = made_up_entity_name(rng) + " " + made_up_entity_name(rng);
            e.aliases.push_back(made_up_entity_name(rng));
        }
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<std::string> plain_texts(const std::vector<Bytes>& docs) {
    std::vector<std::string> texts;
    for (const auto& d : docs) texts.push_back(qwl::manuscript::chapter_plain_text(d).take());
    return texts;
}

// A project on disk holding the entities and the chapters.
struct Book {
    qwl::testing::TempDir dir;
    qwl::testing::TestApp app;
    explicit Book(const std::vector<Bytes>& chapters) {
        app.ok("open_project", qwl::JsonIn({{"filepath", (dir.path() / "Scan.qwl").string()}}).dump());
        app.ok("set_backup_interval", R"({"minutes": 0})");
        auto state = app.app().states.try_get<qwl::db::AppState>();
        auto r = qwl::db::with_project(*state, [&](qwl::sql::Database& db) -> qwl::Result<int> {
            auto tx = QWL_TRY(db.transaction());
            for (const auto& e : bench_entities()) {
                auto id = QWL_TRY(qwl::db::insert_entity(db, e.name, e.entity_type, "", ""));
                for (const auto& a : e.aliases) QWL_TRY(qwl::db::insert_alias(db, id, a));
            }
            QWL_TRY(tx.commit());
            return 0;
        });
        if (!r.ok()) throw std::runtime_error(r.error());
        for (std::size_t i = 0; i < chapters.size(); ++i) {
            auto id = app.ok("add_chapter", qwl::JsonIn({{"title", fmt::format("Chapter {}", i + 1)}}).dump())
                          .get<std::int64_t>();
            app.ok("update_chapter_content", fmt::format(R"({{"id":{},"content":{}}})", id, qwl::JsonIn(chapters[i]).dump()));
        }
    }
};

bool skip_without(benchmark::State& state, const std::vector<Bytes>& docs, const char* variable) {
    if (!docs.empty()) return false;
    state.SkipWithError(fmt::format("{} names no documents (bench/scanner/scanner_bench.sh makes them)", variable).c_str());
    return true;
}

void run_scanner_command(benchmark::State& state, const std::string& name, const std::string& args) {
    const auto docs = documents("QWL_YJS_CORPUS");
    if (skip_without(state, docs, "QWL_YJS_CORPUS")) return;
    Book book(docs);
    std::size_t bytes = 0;
    for (auto _ : state) {
        qwl::Reply r = book.app.call(name, args);
        if (!r.ok()) state.SkipWithError(r.text.c_str());
        bytes = r.text.size();
        benchmark::DoNotOptimize(r.text.data());
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}

// Every chapter's mentions: with one matcher for the book, or through the
// one-shot form that builds one per chapter.
void find_in_book(benchmark::State& state, bool per_chapter) {
    const auto texts = plain_texts(documents("QWL_YJS_CORPUS"));
    if (texts.empty()) {
        state.SkipWithError("QWL_YJS_CORPUS names no corpus folder");
        return;
    }
    const auto terms = qwl::scanner::build_entity_terms(bench_entities(), false);
    std::size_t found = 0;
    for (auto _ : state) {
        found = 0;
        if (per_chapter) {
            for (const auto& t : texts) found += qwl::scanner::find_term_matches(t, terms).size();
        } else {
            const qwl::scanner::MentionFinder finder(terms);
            for (const auto& t : texts) found += finder.find(t).size();
        }
    }
    state.counters["terms"] = static_cast<double>(terms.size());
    state.counters["mentions"] = static_cast<double>(found);
}

void BM_FindTermMatchesBook(benchmark::State& state) { find_in_book(state, false); }
BENCHMARK(BM_FindTermMatchesBook)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_FindTermMatchesPerChapter(benchmark::State& state) { find_in_book(state, true); }
BENCHMARK(BM_FindTermMatchesPerChapter)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ScanAllChapters1500(benchmark::State& state) { run_scanner_command(state, "scan_all_chapters", "{}"); }
BENCHMARK(BM_ScanAllChapters1500)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Entity 1 ("Time") is among the most mentioned.
void BM_FindReferences1500(benchmark::State& state) { run_scanner_command(state, "find_references", R"({"entityId":1})"); }
BENCHMARK(BM_FindReferences1500)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_DetectEntities1500(benchmark::State& state) { run_scanner_command(state, "detect_entities", R"({"minCount":3})"); }
BENCHMARK(BM_DetectEntities1500)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ScanText10k(benchmark::State& state) {
    const auto docs = documents("QWL_CHAPTER_10K");
    if (skip_without(state, docs, "QWL_CHAPTER_10K")) return;
    Book book({});
    const std::string args = qwl::JsonIn({{"text", plain_texts(docs)[0]}}).dump();
    std::size_t bytes = 0;
    for (auto _ : state) {
        qwl::Reply r = book.app.call("scan_text", args);
        if (!r.ok()) state.SkipWithError(r.text.c_str());
        bytes = r.text.size();
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ScanText10k)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

std::string search_args(const char* query, bool fuzzy) {
    return qwl::JsonIn({{"query", query}, {"caseSensitive", false}, {"wholeWord", false}, {"useRegex", false},
                        {"fuzzy", fuzzy}})
        .dump();
}

void BM_TextSearchWord(benchmark::State& state) { run_scanner_command(state, "text_search", search_args("time", false)); }
BENCHMARK(BM_TextSearchWord)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_TextSearchFuzzy(benchmark::State& state) { run_scanner_command(state, "text_search", search_args("little", true)); }
BENCHMARK(BM_TextSearchFuzzy)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_TextSearchVerb(benchmark::State& state) { run_scanner_command(state, "text_search", search_args("{verb}", false)); }
BENCHMARK(BM_TextSearchVerb)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_TextSearchAdvVerb(benchmark::State& state) {
    run_scanner_command(state, "text_search", search_args("{adv} {verb}", false));
}
BENCHMARK(BM_TextSearchAdvVerb)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_DialogueSearchWord(benchmark::State& state) {
    run_scanner_command(state, "dialogue_search", search_args("time", false));
}
BENCHMARK(BM_DialogueSearchWord)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Entities 1 and 3 ("Time" and "Little") are both mentioned often.
void BM_RelationshipNear(benchmark::State& state) {
    run_scanner_command(state, "relationship_search", R"({"entityAId":1,"entityBId":3,"searchType":"near","maxDistance":1000})");
}
BENCHMARK(BM_RelationshipNear)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_CompileVerb3(benchmark::State& state) {
    for (auto _ : state) {
        auto re = qwl::scanner::build_search_pattern("{verb} {verb} {verb}", {});
        if (!re.ok()) state.SkipWithError(re.error().c_str());
        benchmark::DoNotOptimize(re);
    }
}
BENCHMARK(BM_CompileVerb3)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

qwl::db::Entity named(std::int64_t id, std::string name) {
    qwl::db::Entity e;
    e.id = id;
    e.name = std::move(name);
    e.entity_type = "character";
    e.color = "#2d6a5e";
    return e;
}

void BM_MatcherWorstLongName(benchmark::State& state) {
    const auto terms = qwl::scanner::build_entity_terms({named(1, std::string(2000, 'a') + "b")}, false);
    const std::string text(200'000, 'a');
    std::size_t found = 0;
    for (auto _ : state) found = qwl::scanner::find_term_matches(text, terms).size();
    state.counters["mentions"] = static_cast<double>(found);
}
BENCHMARK(BM_MatcherWorstLongName)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_MatcherWorstShortAndLong(benchmark::State& state) {
    std::string long_name, text;
    for (int i = 0; i < 1000; ++i) long_name += "a ";
    for (int i = 0; i < 100'000; ++i) text += "a ";
    text += "b";
    const qwl::scanner::MentionFinder finder(
        qwl::scanner::build_entity_terms({named(1, "a"), named(2, long_name + "b")}, false));
    std::size_t found = 0;
    for (auto _ : state) found = finder.spans(qwl::unicode::CharText(text)).size();
    state.counters["mentions"] = static_cast<double>(found);
}
BENCHMARK(BM_MatcherWorstShortAndLong)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
