// Chapter saving and book-wide word counts through the real dispatcher, on a
// project file on disk.
//
//  - BM_ChapterSave10k: `update_chapter_content` of a 10,000-word chapter
//    with no backup due, as the host calls it (JSON text in). Goal: median
//    under 5 ms. Split into its parts by BM_ChapterSave10kArgsOnly (parsing
//    the argument text and decoding the byte array) and
//    BM_ChapterSave10kStoreOnly (the UPDATE and the backup check).
//  - BM_ChapterContentCheck10k: the check every content save makes that the
//    bytes load as a document (refused otherwise). Goal: under 1 ms.
//  - BM_ChapterWordCountsBook: `get_all_chapter_word_counts` over 60 chapters
//    and 150,000 words. Goal: under 8 ms.
//  - BM_ExportPdfBook: `export_pdf` of the same manuscript in the A4 preset,
//    to a file on disk, the faces parsed on every call. Goal: median under 2 s.
//
// Documents: QWL_CHAPTER_10K names a 10,000-word content document and
// QWL_YJS_CORPUS a folder of chapter documents (bench/db/chapters_bench.sh makes
// both with the oracle tool). Without the first the save and check benchmarks
// are skipped (a save loads what it stores, so random bytes would only measure
// their refusal); without the second the word-count benchmark is skipped.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "db/backups.h"
#include "db/chapters.h"
#include "db/project.h"
#include "lib/args.h"
#include "manuscript/content_doc.h"
#include "util/json_parse.h"
#include "support/test_app.h"

namespace {

using qwl::Bytes;

Bytes read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The 10,000-word document (60,036 bytes when made by the oracle tool);
// empty without one.
const Bytes& chapter_10k() {
    static Bytes doc = [] {
        if (const char* f = std::getenv("QWL_CHAPTER_10K"); f && std::filesystem::is_regular_file(f)) return read_bytes(f);
        return Bytes();
    }();
    return doc;
}

bool skip_without_10k(benchmark::State& state) {
    if (!chapter_10k().empty()) return false;
    state.SkipWithError("QWL_CHAPTER_10K names no document (bench/db/chapters_bench.sh makes one)");
    return true;
}

std::vector<Bytes> corpus() {
    std::vector<Bytes> chapters;
    const char* dir = std::getenv("QWL_YJS_CORPUS");
    if (!dir || !std::filesystem::is_directory(dir)) return chapters;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".bin") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) chapters.push_back(read_bytes(f));
    return chapters;
}

std::string save_args(std::int64_t id, const Bytes& content) {
    return fmt::format(R"({{"id":{},"content":{}}})", id, qwl::JsonIn(content).dump());
}

// A started core with a project on disk whose backups are off.
struct Project {
    qwl::testing::TempDir dir;
    qwl::testing::TestApp app;
    Project() {
        app.ok("open_project", qwl::JsonIn({{"filepath", (dir.path() / "Bench.qwl").string()}}).dump());
        app.ok("set_backup_interval", R"({"minutes": 0})");
    }
    qwl::db::AppState& state() { return *app.app().states.try_get<qwl::db::AppState>(); }
};

void BM_ChapterContentCheck10k(benchmark::State& state) {
    if (skip_without_10k(state)) return;
    for (auto _ : state) {
        auto r = qwl::manuscript::check_chapter_doc(chapter_10k());
        if (!r.ok()) state.SkipWithError(r.error().c_str());
    }
    state.counters["bytes"] = static_cast<double>(chapter_10k().size());
}
BENCHMARK(BM_ChapterContentCheck10k)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ChapterSave10k(benchmark::State& state) {
    if (skip_without_10k(state)) return;
    Project p;
    std::int64_t id = p.app.ok("add_chapter", R"({"title": "Long"})").get<std::int64_t>();
    const std::string body = save_args(id, chapter_10k());
    for (auto _ : state) {
        qwl::Reply r = p.app.call("update_chapter_content", body);
        if (!r.ok()) state.SkipWithError(r.text.c_str());
    }
    state.counters["bytes"] = static_cast<double>(chapter_10k().size());
    state.counters["body_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_ChapterSave10k)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ChapterSave10kArgsOnly(benchmark::State& state) {
    if (skip_without_10k(state)) return;
    const std::string body = save_args(1, chapter_10k());
    for (auto _ : state) {
        auto parsed = qwl::parse_args_json(body);
        Bytes out;
        auto reason = qwl::decode(parsed->at("content"), out);
        benchmark::DoNotOptimize(reason);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ChapterSave10kArgsOnly)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ChapterSave10kStoreOnly(benchmark::State& state) {
    if (skip_without_10k(state)) return;
    Project p;
    std::int64_t id = p.app.ok("add_chapter", R"({"title": "Long"})").get<std::int64_t>();
    const Bytes& doc = chapter_10k();
    for (auto _ : state) {
        auto r = qwl::db::with_project(p.state(), [&](qwl::sql::Database& conn) -> qwl::Result<int> {
            QWL_TRY(qwl::db::store_chapter_content(conn, id, doc));
            qwl::db::start_backup_if_due(conn, p.state(), [](std::function<void()>) {});
            return 0;
        });
        if (!r.ok()) state.SkipWithError(r.error().c_str());
    }
}
BENCHMARK(BM_ChapterSave10kStoreOnly)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A project whose manuscript is the corpus; none, and the benchmark skipped,
// without a corpus.
std::unique_ptr<Project> book_project(benchmark::State& state, std::size_t& chapter_count) {
    const auto chapters = corpus();
    chapter_count = chapters.size();
    if (chapters.empty()) {
        state.SkipWithError("QWL_YJS_CORPUS names no corpus folder");
        return nullptr;
    }
    auto p = std::make_unique<Project>();
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        std::int64_t id =
            p->app.ok("add_chapter", qwl::JsonIn({{"title", fmt::format("Chapter {}", i + 1)}}).dump()).get<std::int64_t>();
        p->app.ok("update_chapter_content", save_args(id, chapters[i]));
    }
    return p;
}

void BM_ChapterWordCountsBook(benchmark::State& state) {
    std::size_t chapter_count = 0;
    auto book = book_project(state, chapter_count);
    if (!book) return;
    Project& p = *book;
    std::uint64_t words = 0;
    for (auto _ : state) {
        qwl::Reply r = p.app.call("get_all_chapter_word_counts");
        if (!r.ok()) state.SkipWithError(r.text.c_str());
        benchmark::DoNotOptimize(r.text.data());
    }
    for (const auto& pair : p.app.ok("get_all_chapter_word_counts")) words += pair[1].get<std::uint64_t>();
    state.counters["chapters"] = static_cast<double>(chapter_count);
    state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_ChapterWordCountsBook)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ExportPdfBook(benchmark::State& state) {
    std::size_t chapter_count = 0;
    auto book = book_project(state, chapter_count);
    if (!book) return;
    Project& p = *book;
    auto target = p.dir.path() / "Manuscript.pdf";
    const std::string body = qwl::JsonIn({{"path", target.string()}, {"title", "Bench"}, {"format", "a4"}}).dump();
    for (auto _ : state) {
        qwl::Reply r = p.app.call("export_pdf", body);
        if (!r.ok()) state.SkipWithError(r.text.c_str());
    }
    state.counters["chapters"] = static_cast<double>(chapter_count);
    state.counters["pdf_bytes"] = static_cast<double>(std::filesystem::file_size(target));
}
BENCHMARK(BM_ExportPdfBook)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1)->ReportAggregatesOnly(true);

}  // namespace

namespace {

// The story bible's readings of time over the whole manuscript, no saved
// story order, so every call derives it from all 60 documents:
//  - BM_StoryStateBook: `resolve_entity_state_at` for an entity with 200
//    markers (two facts each) spread over the chapters, at the last chapter.
//    Goal: under 30 ms.
//  - BM_StoryTimeSectionsBook: `get_all_time_sections`. Goal: under 20 ms.
void BM_StoryStateBook(benchmark::State& state) {
    std::size_t chapter_count = 0;
    auto book = book_project(state, chapter_count);
    if (!book) return;
    Project& p = *book;
    p.app.ok("create_entity", R"({"name":"Anna","entityType":"character","description":""})");
    for (int i = 0; i < 200; ++i) {
        auto chapter = static_cast<std::int64_t>(i % chapter_count) + 1;
        auto m = p.app.ok("add_state_marker", fmt::format(R"({{"entityId":1,"chapterId":{}}})", chapter));
        for (const char* key : {"place", "mood"})
            p.app.ok("add_state_marker_value",
                     fmt::format(R"({{"markerId":{},"factKey":"{}","factValue":"v{}"}})", m.get<std::int64_t>(), key, i));
    }
    const std::string body = fmt::format(R"({{"entityId":1,"targetChapterId":{},"targetSectionIndex":0}})", chapter_count);
    for (auto _ : state) {
        qwl::Reply r = p.app.call("resolve_entity_state_at", body);
        if (!r.ok()) state.SkipWithError(r.text.c_str());
        benchmark::DoNotOptimize(r.text.data());
    }
    state.counters["markers"] = 200;
}
BENCHMARK(BM_StoryStateBook)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_StoryTimeSectionsBook(benchmark::State& state) {
    std::size_t chapter_count = 0;
    auto book = book_project(state, chapter_count);
    if (!book) return;
    Project& p = *book;
    for (auto _ : state) {
        qwl::Reply r = p.app.call("get_all_time_sections");
        if (!r.ok()) state.SkipWithError(r.text.c_str());
        benchmark::DoNotOptimize(r.text.data());
    }
    state.counters["chapters"] = static_cast<double>(chapter_count);
}
BENCHMARK(BM_StoryTimeSectionsBook)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
