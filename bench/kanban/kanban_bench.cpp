// The freeform board through the real dispatcher, on a project file on disk.
//
//  - BM_GetAllKanbanCards2000: `get_all_kanban_cards` over 20 columns of 100
//    cards, serialised as the host sends it. Goal: under 10 ms.
//  - BM_ReorderKanbanCards2000: `reorder_kanban_cards` over one column of
//    2,000 cards, every position changing. The walk is one write (one synced
//    commit), so a kill leaves the old order or the new one. Goal: under
//    50 ms.
#include <algorithm>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "db/kanban.h"
#include "db/project.h"
#include "support/test_app.h"

namespace {

struct Board {
    qwl::testing::TempDir dir;
    qwl::testing::TestApp app;
    std::vector<std::int64_t> first_column_cards;

    Board(int columns, int cards_per_column) {
        app.ok("open_project", qwl::JsonIn({{"filepath", (dir.path() / "Board.qwl").string()}}).dump());
        app.ok("set_backup_interval", R"({"minutes": 0})");
        // Rows go in through the db module in one transaction: 2,000 commits
        // would only slow the set-up.
        auto r = qwl::db::with_project(state(), [&](qwl::sql::Database& db) -> qwl::Result<int> {
            auto tx = QWL_TRY(db.transaction());
            for (int c = 0; c < columns; ++c) {
                auto column = QWL_TRY(qwl::db::insert_kanban_column(db, fmt::format("Column {}", c + 1)));
                for (int i = 0; i < cards_per_column; ++i) {
                    auto id = QWL_TRY(qwl::db::insert_kanban_card(
                        db, column, "", fmt::format("Card {} of column {}: the harbour at dawn, fog on the water.", i, c)));
                    if (c == 0) first_column_cards.push_back(id);
                }
            }
            QWL_TRY(tx.commit());
            return 0;
        });
        if (!r.ok()) throw std::runtime_error(r.error());
    }
    qwl::db::AppState& state() { return *app.app().states.try_get<qwl::db::AppState>(); }
};

void BM_GetAllKanbanCards2000(benchmark::State& state) {
    Board b(20, 100);
    std::size_t bytes = 0;
    for (auto _ : state) {
        qwl::Reply r = b.app.call("get_all_kanban_cards");
        if (!r.ok()) state.SkipWithError(r.text.c_str());
        bytes = r.text.size();
        benchmark::DoNotOptimize(r.text.data());
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GetAllKanbanCards2000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ReorderKanbanCards2000(benchmark::State& state) {
    Board b(1, 2000);
    std::vector<std::int64_t> ids = b.first_column_cards;
    for (auto _ : state) {
        // Reversed each round, so every UPDATE changes its row.
        std::reverse(ids.begin(), ids.end());
        qwl::Reply r = b.app.call("reorder_kanban_cards", qwl::JsonIn({{"ids", ids}}).dump());
        if (!r.ok()) state.SkipWithError(r.text.c_str());
    }
    state.counters["updates"] = static_cast<double>(ids.size());
}
BENCHMARK(BM_ReorderKanbanCards2000)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
