// The thesaurus: the first request's build of the index (unpacking the
// embedded files and parsing them), and the synonym lookups the editor's popup
// makes, without context and with a sentence that re-ranks the synsets. The
// build reports the resident memory the index added.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "wordnet/wordnet.h"

namespace {

// Resident set size in KiB, from the kernel's account of this process.
double resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

void BM_SynonymIndexBuild(benchmark::State& state) {
    double grown = 0;
    for (auto _ : state) {
        double before = resident_kib();
        auto index = qwl::wordnet::load_wordnet_index();
        grown = resident_kib() - before;
        benchmark::DoNotOptimize(index.synsets.size());
    }
    state.counters["index_MiB"] = grown / 1024.0;
}
BENCHMARK(BM_SynonymIndexBuild)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

const qwl::wordnet::WordNetIndex& shared_index() {
    static const auto index = qwl::wordnet::load_wordnet_index();
    return index;
}

void BM_SynonymsRun(benchmark::State& state) {
    const auto& index = shared_index();
    for (auto _ : state) benchmark::DoNotOptimize(qwl::wordnet::get_synonyms(index, "run", std::nullopt));
}
BENCHMARK(BM_SynonymsRun)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_SynonymsBankInContext(benchmark::State& state) {
    const auto& index = shared_index();
    const std::string context =
        "On Friday she deposited her wages at the bank on the corner and asked the clerk about a small loan for the "
        "roof.";
    for (auto _ : state) benchmark::DoNotOptimize(qwl::wordnet::get_synonyms(index, "bank", context));
}
BENCHMARK(BM_SynonymsBankInContext)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
