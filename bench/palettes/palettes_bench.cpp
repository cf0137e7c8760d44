// palettes.db: the start-up refresh on a file that already holds the built-in
// palette (open, schema, the four deletes, the rewrite of every row of the
// palette and the commit, as every start of the application runs it), the two
// searches of the palette pages, and the copy of the built-in palette.
#include <benchmark/benchmark.h>

#include "palettes/palette_content.h"
#include "palettes/palette_state.h"
#include "palettes/palettes.h"
#include "support/test_app.h"

namespace {

void BM_PaletteStartupRefresh(benchmark::State& state) {
    qwl::testing::TempDir dir;
    const std::string path = (dir.path() / "palettes.db").string();
    if (auto first = qwl::palettes::init_palettes_db(path); !first.ok()) {
        state.SkipWithError(first.error().c_str());
        return;
    }
    for (auto _ : state) {
        auto db = qwl::palettes::init_palettes_db(path);
        if (!db.ok()) state.SkipWithError(db.error().c_str());
    }
    state.counters["rows"] = static_cast<double>(1 + qwl::palettes::content::kGroups.size() +
                                                 qwl::palettes::content::kSections.size() +
                                                 qwl::palettes::content::kPhrases.size());
}
BENCHMARK(BM_PaletteStartupRefresh)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

}  // namespace

// The searches that run on every keystroke of the palette pages, over the
// built-in palette and two active copies of it (about 10,000 entries). A
// query that matches no name makes the ranking run the entry test for every
// group: the dearest case.
namespace {

const char* const kQueries[] = {"a", "fist", "tremb", "nervousness", "zzq"};

struct SearchFixture {
    qwl::testing::TempDir dir;
    qwl::sql::Database db;
    bool ok = false;
    SearchFixture() {
        auto opened = qwl::palettes::init_palettes_db((dir.path() / "palettes.db").string());
        if (!opened.ok()) return;
        db = std::move(opened).take();
        ok = qwl::palettes::copy_palette(db, 1, "Copy one").ok() && qwl::palettes::copy_palette(db, 1, "Copy two").ok();
    }
};

template <class Search>
void run_search(benchmark::State& state, Search search) {
    SearchFixture f;
    if (!f.ok) {
        state.SkipWithError("could not prepare palettes.db");
        return;
    }
    const char* query = kQueries[state.range(0)];
    state.SetLabel(query);
    std::size_t found = 0;
    for (auto _ : state) {
        auto r = search(f.db, query);
        if (!r.ok()) {
            state.SkipWithError(r.error().c_str());
            return;
        }
        found = r.value().size();
    }
    state.counters["found"] = static_cast<double>(found);
}

void BM_PaletteSearchWordGroups(benchmark::State& state) {
    run_search(state, [](qwl::sql::Database& db, const char* q) { return qwl::palettes::search_word_groups(db, q); });
}
BENCHMARK(BM_PaletteSearchWordGroups)
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_PaletteSearchEntries(benchmark::State& state) {
    run_search(state,
               [](qwl::sql::Database& db, const char* q) { return qwl::palettes::search_palette_entries(db, q); });
}
BENCHMARK(BM_PaletteSearchEntries)
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A copy of the whole built-in palette in one transaction; each copy is
// deleted again outside the timing so the file stays the same size.
void BM_PaletteCopyBuiltIn(benchmark::State& state) {
    SearchFixture f;
    if (!f.ok) {
        state.SkipWithError("could not prepare palettes.db");
        return;
    }
    for (auto _ : state) {
        auto copy = qwl::palettes::copy_palette(f.db, 1, "Copy");
        state.PauseTiming();
        if (!copy.ok()) {
            state.SkipWithError(copy.error().c_str());
            return;
        }
        (void)qwl::palettes::delete_palette(f.db, copy.value().id);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PaletteCopyBuiltIn)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
