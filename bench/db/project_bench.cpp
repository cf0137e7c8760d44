// Project store latency on a large manuscript: opening an existing project of
// 60 chapters and 150,000 words (schema probe, migrations and default-book
// step included), and listing its books through the dispatcher.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "db/app_state.h"
#include "db/project.h"
#include "support/test_app.h"

namespace {

namespace fs = std::filesystem;

constexpr int kChapters = 60;
constexpr int kWords = 150'000;

// A project file with the manuscript in plain content blobs, written once.
const std::string& large_project() {
    // The folder and path are function statics because each repetition calls the benchmarks again,
    // and this way the file is filled only once. dir must stay declared before path, whose
    // initialiser uses it.
    static qwl::testing::TempDir dir;
    static const std::string path = [] {
        std::string p = (dir.path() / "Large Manuscript.qwl").string();
        auto db = qwl::db::open_project_file(p);
        if (!db.ok()) throw std::runtime_error(db.error());
        auto& conn = db.value();
        (void)conn.exec("BEGIN");
        const char* words[] = {"the", "harbour", "light", "was", "burning", "again", "when", "she", "came", "down"};
        for (int c = 0; c < kChapters; ++c) {
            std::string text;
            // Integer division gives 150,000 / 60 = 2,500 words a chapter. A kWords that is no
            // multiple of kChapters would lose the remainder.
            for (int w = 0; w < kWords / kChapters; ++w) {
                // As 7 and 10 share no factor, any ten steps in a row use all ten words. Chapter 0
                // starts "the she burning harbour"; the offset c starts chapter 1 at "harbour",
                // and chapter 10 repeats chapter 0.
                text += words[(w * 7 + c) % 10];
                // Every twelfth word ends a paragraph, so 2,500 words make 208 full paragraphs and
                // a last one of four words.
                text += (w % 12 == 11) ? ".\n\n" : " ";
            }
            qwl::sql::Blob blob(text.begin(), text.end());
            auto r = conn.execute("INSERT INTO chapters (title, content, sort_order, book_id) VALUES (?1, ?2, ?3, 1)",
                                  fmt::format("Chapter {}", c + 1), blob, static_cast<std::int64_t>(c + 1));
            if (!r.ok()) throw std::runtime_error(r.error());
        }
        for (int e = 0; e < 40; ++e)
            (void)conn.execute("INSERT INTO entities (name, entity_type) VALUES (?1, 'character')",
                               fmt::format("Person {}", e));
        (void)conn.exec("COMMIT");
        return p;
    }();
    return path;
}

void BM_OpenExistingProject(benchmark::State& state) {
    // Fetched ahead of the loop so that filling the file is not timed.
    const std::string& path = large_project();
    // One state serves all iterations, so from the second on the timing includes replacing the
    // project already open in it.
    qwl::db::AppState app_state;
    for (auto _ : state) {
        auto s = qwl::db::open_project(app_state, path);
        if (!s.ok()) state.SkipWithError(s.error().c_str());
    }
    state.counters["file_MiB"] = static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0);
}
BENCHMARK(BM_OpenExistingProject)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

void BM_ListBooks(benchmark::State& state) {
    // Static, so later repetitions reuse the started app; only open_project runs again, untimed.
    static qwl::testing::TestApp app;
    qwl::Json args = qwl::Json::object();
    args["filepath"] = large_project();
    // An error set before the loop keeps its body from running.
    if (!app.call("open_project", args.dump()).ok()) state.SkipWithError("open_project failed");
    for (auto _ : state) {
        qwl::Reply r = app.call("list_books", "{}");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ListBooks)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_GetActiveBook(benchmark::State& state) {
    // Separate from the app in BM_ListBooks, which stays alive until exit, so both may have the
    // same file open.
    static qwl::testing::TestApp app;
    qwl::Json args = qwl::Json::object();
    args["filepath"] = large_project();
    if (!app.call("open_project", args.dump()).ok()) state.SkipWithError("open_project failed");
    for (auto _ : state) {
        qwl::Reply r = app.call("get_active_book", "{}");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_GetActiveBook)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
