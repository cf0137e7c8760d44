// The story bible's entity list through the real dispatcher, on a project file
// on disk holding 1,500 entities with two aliases each (about 7,500 distinct
// entity words).
//
//  - BM_GetEntities1500: `get_entities`, the loader every scan and the entity
//    panel use, serialised as the host sends it. Goal: median under 5 ms.
//  - BM_CreateEntity1500: `create_entity` with its rebuild of the spell
//    checker's entity words. Goal: under 30 ms. The new row is removed again
//    outside the timing so every round sees 1,500 entities.
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "db/entities.h"
#include "db/project.h"
#include "support/test_app.h"

namespace {

constexpr int kEntities = 1500;

// A pronounceable made-up word; distinct seeds give mostly distinct words.
std::string made_up_word(std::mt19937& rng, bool capital) {
    static const char* syllables[] = {"ba", "ce", "di", "fo", "gu", "ha", "je", "ki", "lo", "mu", "na", "pe", "qui",
                                      "ro", "su", "ta", "ve", "wi", "xo", "yu", "za", "bre", "cla", "dro", "fle"};
    std::string w;
    for (int i = 0, n = 2 + static_cast<int>(rng() % 3); i < n; ++i) w += syllables[rng() % 25];
    if (capital) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    return w;
}

struct Bible {
    qwl::testing::TempDir dir;
    qwl::testing::TestApp app;
    Bible() {
        app.ok("open_project", qwl::JsonIn({{"filepath", (dir.path() / "Bible.qwl").string()}}).dump());
        app.ok("set_backup_interval", R"({"minutes": 0})");
        std::mt19937 rng(11);
        // Rows go in directly, in one transaction, then one word sync: the
        // commands would rebuild the words 4,500 times on the way.
        auto r = qwl::db::with_project(state(), [&](qwl::sql::Database& db) -> qwl::Result<int> {
            auto tx = QWL_TRY(db.transaction());
            for (int i = 0; i < kEntities; ++i) {
                std::string name = made_up_word(rng, true) + " " + made_up_word(rng, true);
                auto id = QWL_TRY(qwl::db::insert_entity(db, name, i % 2 ? "character" : "place",
                                                         "Seen in the harbour at dawn.", ""));
                QWL_TRY(qwl::db::insert_alias(db, id, made_up_word(rng, true)));
                QWL_TRY(qwl::db::insert_alias(db, id, "the " + made_up_word(rng, false)));
                QWL_TRY(qwl::db::set_entity_custom_fields(db, id, R"({"hair":"dark","home":"Port Ellis"})"));
            }
            QWL_TRY(tx.commit());
            QWL_TRY(qwl::db::sync_entity_words(db));
            return 0;
        });
        if (!r.ok()) throw std::runtime_error(r.error());
    }
    qwl::db::AppState& state() { return *app.app().states.try_get<qwl::db::AppState>(); }
    std::int64_t count(const char* sql) {
        std::int64_t n = 0;
        (void)qwl::db::with_project(state(), [&](qwl::sql::Database& db) -> qwl::Result<int> {
            n = QWL_TRY(db.query_value<std::int64_t>(sql));
            return 0;
        });
        return n;
    }
};

void BM_GetEntities1500(benchmark::State& state) {
    Bible b;
    std::size_t bytes = 0;
    for (auto _ : state) {
        qwl::Reply r = b.app.call("get_entities");
        if (!r.ok()) state.SkipWithError(r.text.c_str());
        bytes = r.text.size();
        benchmark::DoNotOptimize(r.text.data());
    }
    state.counters["entities"] = static_cast<double>(b.count("SELECT COUNT(*) FROM entities"));
    state.counters["aliases"] = static_cast<double>(b.count("SELECT COUNT(*) FROM aliases"));
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GetEntities1500)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_CreateEntity1500(benchmark::State& state) {
    Bible b;
    const std::string args =
        R"({"name":"Mary  Anne O'Neil","entityType":"character","description":"New in town","color":null})";
    for (auto _ : state) {
        qwl::Reply r = b.app.call("create_entity", args);
        if (!r.ok()) state.SkipWithError(r.text.c_str());
        state.PauseTiming();
        (void)qwl::db::with_project(b.state(), [&](qwl::sql::Database& db) -> qwl::Result<int> {
            QWL_TRY(db.execute("DELETE FROM entities WHERE id = ?1", static_cast<std::int64_t>(std::stoll(r.text))));
            return 0;
        });
        state.ResumeTiming();
    }
    state.counters["entity_words"] = static_cast<double>(b.count("SELECT COUNT(*) FROM custom_words"));
}
BENCHMARK(BM_CreateEntity1500)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
