// The start-up refresh of palettes.db on a file that already holds the
// built-in palette: open, schema, the four deletes, the rewrite of every row
// of the palette and the commit, as every start of the application runs it.
#include <benchmark/benchmark.h>

#include "palettes/palette_content.h"
#include "palettes/palette_state.h"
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
