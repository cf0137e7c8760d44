// Dispatcher cost: decoding and dispatching a small command in-process, and
// writing a large byte-array reply.
#include <benchmark/benchmark.h>

#include "lib/dispatch.h"
#include "support/test_app.h"
#include "util/json.h"

namespace {

void BM_DispatchSmallCommand(benchmark::State& state) {
    // Static because the library may call this function several times while it settles on an
    // iteration count; the app is then built once, ahead of the timed loop.
    static qwl::testing::TestApp app;
    for (auto _ : state) {
        qwl::Reply r = app.call("get_chapter", R"({"id":42})");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_DispatchSmallCommand);

void BM_DispatchNoArgs(benchmark::State& state) {
    static qwl::testing::TestApp app;
    for (auto _ : state) {
        qwl::Reply r = app.call("ensure_app_data_dir", "{}");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_DispatchNoArgs);

void BM_WriteFiveMegabyteReply(benchmark::State& state) {
    qwl::Bytes bytes(5 * 1024 * 1024);
    // 131 is odd, so each run of 256 bytes holds every value once: 0, 131, 6 (262 - 256), 137 and
    // so on.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131);
    qwl::Json v = qwl::json_bytes(std::move(bytes));
    for (auto _ : state) {
        std::string out = qwl::to_json_text(v);
        benchmark::DoNotOptimize(out);
    }
    // Counts the source bytes, not the length of `out`; keep it equal to the size of `bytes`
    // above.
    state.SetBytesProcessed(state.iterations() * 5 * 1024 * 1024);
}
BENCHMARK(BM_WriteFiveMegabyteReply)->Unit(benchmark::kMillisecond);

}  // namespace
