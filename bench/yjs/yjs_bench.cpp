// The content-document reader on a whole manuscript: every chapter decoded,
// integrated and turned into plain text (and, separately, into PDF blocks).
// The chapters are read from the folder named by QWL_YJS_CORPUS, which
// bench/yjs/yjs_vs_node.sh fills with the oracle tool's generated manuscript
// (60 chapters, 150,000 words, multi-session histories); without it the
// benchmarks report that they were skipped.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <benchmark/benchmark.h>

#include "manuscript/content_doc.h"
#include "manuscript/doc_blocks.h"
#include "manuscript/word_count.h"
#include "util/json.h"

namespace {

// Times decoding and text extraction over a corpus of chapter files, with separate benchmarks for
// plain text, word counts and PDF blocks. This loader fills a static vector on its first call, and
// the benchmarks share that one copy through a pointer that stays valid for the life of the
// process. A null result means that no chapters were loaded, and each benchmark must check for it
// before entering its timed loop. Since they fetch the corpus ahead of that loop, the disk reads
// never count towards a measurement.
const std::vector<qwl::Bytes>* cached_corpus() {
    static std::vector<qwl::Bytes> chapters;
    static bool loaded = false;
    if (!loaded) {
        // Set before the folder is examined, so a missing variable or an empty folder is not
        // looked up again by later benchmarks.
        loaded = true;
        const char* dir = std::getenv("QWL_YJS_CORPUS");
        if (dir && std::filesystem::is_directory(dir)) {
            std::vector<std::filesystem::path> files;
            for (const auto& e : std::filesystem::directory_iterator(dir))
                if (e.path().extension() == ".bin") files.push_back(e.path());
            // Directory iteration has no defined order; sorting gives each run the same chapter
            // sequence.
            std::sort(files.begin(), files.end());
            for (const auto& f : files) {
                std::ifstream in(f, std::ios::binary);
                chapters.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        }
    }
    return chapters.empty() ? nullptr : &chapters;
}

void BM_YjsManuscriptPlainText(benchmark::State& state) {
    const auto* chapters = cached_corpus();
    if (!chapters) {
        state.SkipWithError("QWL_YJS_CORPUS names no corpus folder");
        return;
    }
    std::size_t chars = 0, bytes = 0;
    for (const auto& c : *chapters) bytes += c.size();
    for (auto _ : state) {
        // Reset on each pass, so the counter below reports one pass over the manuscript and not a
        // sum over the iterations.
        chars = 0;
        for (const auto& c : *chapters) {
            auto text = qwl::manuscript::chapter_plain_text(c);
            chars += text.value().size();
        }
        benchmark::DoNotOptimize(chars);
    }
    state.counters["chapters"] = static_cast<double>(chapters->size());
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["text_bytes"] = static_cast<double>(chars);
}
BENCHMARK(BM_YjsManuscriptPlainText)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Decoding is repeated inside the loop, so the time covers both extracting the text and counting
// its words.
void BM_YjsManuscriptWordCounts(benchmark::State& state) {
    const auto* chapters = cached_corpus();
    if (!chapters) {
        state.SkipWithError("QWL_YJS_CORPUS names no corpus folder");
        return;
    }
    std::uint64_t words = 0;
    for (auto _ : state) {
        words = 0;
        for (const auto& c : *chapters) words += qwl::manuscript::count_words(qwl::manuscript::chapter_plain_text(c).value());
        benchmark::DoNotOptimize(words);
    }
    state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_YjsManuscriptWordCounts)->Unit(benchmark::kMillisecond);

void BM_CountWordsManuscriptText(benchmark::State& state) {
    const auto* chapters = cached_corpus();
    if (!chapters) {
        state.SkipWithError("QWL_YJS_CORPUS names no corpus folder");
        return;
    }
    // The texts are extracted before timing starts, which leaves only the word counter inside the
    // measured loop.
    std::vector<std::string> texts;
    std::size_t chars = 0;
    for (const auto& c : *chapters) {
        texts.push_back(qwl::manuscript::chapter_plain_text(c).value());
        chars += texts.back().size();
    }
    for (auto _ : state) {
        std::uint64_t words = 0;
        for (const auto& t : texts) words += qwl::manuscript::count_words(t);
        benchmark::DoNotOptimize(words);
    }
    // The size of one pass times the number of passes gives the total from which the library
    // derives bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chars));
}
BENCHMARK(BM_CountWordsManuscriptText)->Unit(benchmark::kMillisecond);

void BM_YjsManuscriptPdfBlocks(benchmark::State& state) {
    const auto* chapters = cached_corpus();
    if (!chapters) {
        state.SkipWithError("QWL_YJS_CORPUS names no corpus folder");
        return;
    }
    for (auto _ : state) {
        std::size_t blocks = 0;
        for (const auto& c : *chapters) blocks += qwl::manuscript::document_blocks_for_pdf(c).size();
        benchmark::DoNotOptimize(blocks);
    }
}
BENCHMARK(BM_YjsManuscriptPdfBlocks)->Unit(benchmark::kMillisecond);

}  // namespace
