// The EPUB export of a long book through the dispatcher: 60 chapters of
// 150,000 words in all, ten stored 2 MB photographs shown in them, at the
// level "none" (stored bytes, the preview's choice) and "balanced" (every
// picture decoded, scaled and encoded again), the check of the result, and
// one photograph's decode, Lanczos-3 scaling and encode under "balanced".
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "db/images.h"
#include "db/project.h"
#include "images/codec.h"
#include "images/resize.h"
#include "lib/dispatch.h"
#include "util/json_parse.h"
#include "support/test_app.h"

namespace {

using namespace qwl;

// A photograph-like picture with enough texture that JPEG cannot squeeze it
// much: about 2 MB at quality 92 for 2400 x 1800.
Bytes photo_jpeg(std::uint32_t seed) {
    images::Image img;
    img.width = 2400;
    img.height = 1800;
    img.channels = 3;
    img.allocate();
    // Each seed starts its own noise, so the photographs differ in their bytes. Unsigned
    // arithmetic wraps at 32 bits, and the same seed gives the same samples on every run.
    std::uint32_t s = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < img.samples8.size(); ++i) {
        s = s * 1103515245u + 12345u;
        std::size_t px = i / 3;
        // A left-to-right ramp of 0 to 199, shared by the three samples of a pixel, plus noise of
        // 0 to 51 drawn for each sample from the top byte of s. The sum is at most 250, so the
        // mask cuts nothing; a steeper ramp could wrap from bright to dark.
        img.samples8[i] = std::uint8_t(((px % 2400) * 200 / 2400 + (s >> 24) / 5) & 0xFF);
    }
    return images::encode_jpeg(img, 92).take();
}

std::string request_json(const std::string& level) {
    static const char* words[] = {"harbour", "quiet", "the", "boat", "came", "in", "at", "dawn", "and", "she",
                                  "mended", "nets", "while", "gulls", "circled", "over", "grey", "water"};
    Json chapters = Json::array();
    // The word counter runs on through paragraphs and chapters instead of starting over, so
    // neighbouring paragraphs differ: the second one begins at 50 % 18 = 14, with "circled".
    std::size_t w = 0;
    for (int c = 0; c < 60; ++c) {
        std::string html = fmt::format("<div class=\"ebook-chapter-heading\"><p>Chapter {}</p></div>", c + 1);
        // The first ten chapters show images 1 to 10, so these numbers have to be the ids of the
        // rows that Book inserts into its new project.
        if (c < 10) html += fmt::format("<p><img src=\"qwl-image://localhost/v1/{}\" alt=\"\"/></p>", c + 1);
        for (int p = 0; p < 50; ++p) {
            html += "<p>";
            for (int k = 0; k < 50; ++k, ++w) {
                if (k) html += ' ';
                // 18 is the length of words, so a change to the list has to be made here too.
                html += words[w % 18];
            }
            html += ".</p>";
        }
        chapters.push_back(Json{{"title", fmt::format("Chapter {}", c + 1)}, {"subtitle", ""}, {"html", html}});
    }
    Json req = Json::object();
    req["title"] = "A Long Book";
    req["author"] = "Bench";
    req["language"] = "en";
    req["description"] = "";
    req["chapters"] = chapters;
    req["front_pages"] = Json::array();
    req["back_pages"] = Json::array();
    req["css"] = ".ebook-body p { text-indent: 1.5em; }";
    req["compression_level"] = level;
    Json args = Json::object();
    args["request"] = req;
    return args.dump();
}

struct Book {
    testing::TestApp app;
    testing::TempDir dir;
    Book() {
        Json open = Json::object();
        open["filepath"] = (dir.path() / "bench.qwl").string();
        app.ok("open_project", open.dump());
        auto* state = app.app().states.try_get<db::AppState>();
        (void)db::with_project(*state, [&](sql::Database& d) -> Result<int> {
            for (std::uint32_t i = 1; i <= 10; ++i) {
                Bytes jpeg = photo_jpeg(i);
                (void)db::insert_image_row(d, jpeg, "image/jpeg", fmt::format("bench-{}", i), {}, "");
            }
            return 0;
        });
    }
};

// Built on the first call and kept until the program ends, so the ten photographs are made and
// stored once and the exports and the validation work on the same project.
Book& book() {
    static Book b;
    return b;
}

void export_at(benchmark::State& st, const std::string& level) {
    const std::string args = request_json(level);
    std::size_t size = 0;
    for (auto _ : st) {
        Reply r = book().app.call("export_epub", args);
        if (!r.ok()) st.SkipWithError(r.text.c_str());
        size = r.bytes.size();
        benchmark::DoNotOptimize(size);
    }
    st.counters["epub_MB"] = double(size) / 1024.0 / 1024.0;
}

void BM_ExportEpubNone(benchmark::State& st) { export_at(st, "none"); }
void BM_ExportEpubBalanced(benchmark::State& st) { export_at(st, "balanced"); }

// Exports the book at "none" once, outside the timing, packs the result as one argument text and
// times only the check.
void BM_ValidateEpub(benchmark::State& st) {
    Reply exported = book().app.call("export_epub", request_json("none"));
    if (!exported.ok()) {
        st.SkipWithError(exported.text.c_str());
        return;
    }
    // The front end sends byte arguments packed: magic, JSON length, JSON
    // text with a slice marker, then the bytes.
    const std::string json = fmt::format("{{\"bytes\":{{\"$bytes\":[0,{}]}}}}", exported.bytes.size());
    std::string text(kPackedArgsMagic);
    // The length goes lowest byte first. With an 8-digit file size the JSON is 33 characters long,
    // written as the bytes 33, 0, 0, 0.
    for (int i = 0; i < 4; ++i) text.push_back(static_cast<char>((json.size() >> (8 * i)) & 0xFF));
    text += json;
    text.append(reinterpret_cast<const char*>(exported.bytes.data()), exported.bytes.size());
    for (auto _ : st) {
        Reply r = book().app.call("validate_epub_bytes", text);
        // An empty list is the one accepted answer. A list with entries fails the benchmark even
        // though the call itself succeeded, and its text becomes the message.
        if (!r.ok() || r.text != "[]") st.SkipWithError(r.text.c_str());
    }
}

BENCHMARK(BM_ExportEpubNone)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ExportEpubBalanced)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ValidateEpub)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

// One photograph under "balanced", piece by piece.
void BM_BalancedPhotoDecode(benchmark::State& st) {
    static const Bytes jpeg = photo_jpeg(1);
    for (auto _ : st) benchmark::DoNotOptimize(images::decode_image(images::ByteView(jpeg.data(), jpeg.size())));
}
void BM_BalancedPhotoResize(benchmark::State& st) {
    static const Bytes jpeg = photo_jpeg(1);
    // Decoded before the loop, so only the scaling is timed. Going from 2400 x 1800 to 2000 x 1500
    // is 5/6 on both sides, which keeps the shape.
    images::Image img = images::decode_image(images::ByteView(jpeg.data(), jpeg.size())).take();
    for (auto _ : st) benchmark::DoNotOptimize(images::resize_lanczos3(img, 2000, 1500));
}
void BM_BalancedPhotoEncode(benchmark::State& st) {
    static const Bytes jpeg = photo_jpeg(1);
    images::Image img = images::decode_image(images::ByteView(jpeg.data(), jpeg.size())).take();
    // The encoder gets the decoded picture at its full 2400 x 1800, so the time stands for 4.32
    // million pixels.
    for (auto _ : st) benchmark::DoNotOptimize(images::encode_jpeg(img, 85));
}
BENCHMARK(BM_BalancedPhotoDecode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BalancedPhotoResize)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BalancedPhotoEncode)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
