// The image store on a camera-sized photograph (4000 x 3000): the full upload
// of a sideways JPEG (decode, turn, re-encode at quality 95, hash, preview,
// insert), the preview alone, a re-upload that hits the hash, and the scheme's
// 200 and 304 answers.
#include <filesystem>

#include <benchmark/benchmark.h>

#include "db/app_state.h"
#include "db/images.h"
#include "db/project.h"
#include "images/codec.h"
#include "images/exif.h"
#include "images/images.h"
#include "images/resize.h"
#include "images/sha256.h"
#include "lib/schemes.h"
#include "support/test_app.h"

namespace {

using namespace qwl;

// A photograph-like picture: smooth gradients with some texture, so the
// encoders do real work.
images::Image photo(std::uint32_t w, std::uint32_t h) {
    images::Image img;
    img.width = w;
    img.height = h;
    img.channels = 3;
    img.depth = 8;
    img.allocate();
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // Widened to size_t before multiplying, so the index into the row-by-row samples does
            // not wrap at 32 bits for a large picture.
            std::uint8_t* p = &img.samples8[(std::size_t(y) * w + x) * 3];
            // x stays below w, so red climbs to 254 at most: with w = 4000 the last column gives
            // 3999 * 255 / 4000 = 254.
            p[0] = std::uint8_t((x * 255) / w);
            p[1] = std::uint8_t((y * 255) / h);
            // A texture between 96 and 159 that repeats every 64 pixels both ways.
            p[2] = std::uint8_t(((x ^ y) & 63) + 96);
        }
    return img;
}

// The JPEG with an EXIF segment saying "turn 90 degrees clockwise".
const Bytes& sideways_jpeg() {
    static const Bytes bytes = [] {
        Bytes jpeg = images::encode_jpeg(photo(4000, 3000), 90).value();
        Bytes app1{0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                   0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
        // The segment goes in right after the first two bytes, the start-of-image marker that a
        // JPEG must begin with; the rest follows unchanged.
        Bytes out(jpeg.begin(), jpeg.begin() + 2);
        out.insert(out.end(), app1.begin(), app1.end());
        out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
        return out;
    }();
    return bytes;
}

// dir has to stand before db: members are built in the order of declaration, and db opens a file
// inside dir. They are destroyed in reverse, so db goes before its directory.
struct ImageProject {
    qwl::testing::TempDir dir;
    sql::Database db = db::open_project_file((dir.path() / "bench.qwl").string()).take();
};

void BM_UploadSidewaysPhoto(benchmark::State& state) {
    ImageProject p;
    const Bytes& jpeg = sideways_jpeg();
    for (auto _ : state) {
        auto id = images::store_image(p.db, jpeg, "image/jpeg");
        benchmark::DoNotOptimize(id);
        // The row is deleted outside the timing so that the next round does the full upload again;
        // left in place, it would be found by its hash, as in BM_ReuploadHitsTheHash.
        state.PauseTiming();
        (void)db::delete_image_row(p.db, id.value());
        state.ResumeTiming();
    }
    state.counters["MB"] = double(jpeg.size()) / 1e6;
}
BENCHMARK(BM_UploadSidewaysPhoto)->Unit(benchmark::kMillisecond);

void BM_ReuploadHitsTheHash(benchmark::State& state) {
    ImageProject p;
    // This JPEG gets no EXIF segment. It is stored once before the loop, so each timed call finds
    // the picture already there.
    Bytes upright = images::encode_jpeg(photo(4000, 3000), 90).value();
    (void)images::store_image(p.db, upright, "image/jpeg");
    for (auto _ : state) benchmark::DoNotOptimize(images::store_image(p.db, upright, "image/jpeg"));
}
BENCHMARK(BM_ReuploadHitsTheHash)->Unit(benchmark::kMillisecond);

void BM_PreviewOfPhoto(benchmark::State& state) {
    Bytes upright = images::encode_jpeg(photo(4000, 3000), 90).value();
    for (auto _ : state) benchmark::DoNotOptimize(images::scaled_preview(upright, "image/jpeg"));
}
BENCHMARK(BM_PreviewOfPhoto)->Unit(benchmark::kMillisecond);

void BM_SchemeAnswers(benchmark::State& state) {
    qwl::testing::TestApp app;
    qwl::testing::TempDir dir;
    auto* st = app.app().states.try_get<db::AppState>();
    (void)db::open_project(*st, (dir.path() / "bench.qwl").string());
    Bytes upright = images::encode_jpeg(photo(1600, 1200), 90).value();
    std::int64_t id = db::with_project(*st, [&](sql::Database& d) { return images::store_image(d, upright, "image/jpeg"); }).value();
    // The hash is read back from the row to build the request header below. The picture was stored
    // just before, so a hash is expected and dereferenced without a check.
    std::string hash = db::with_project(*st, [&](sql::Database& d) -> Result<std::string> {
                           return *db::read_image_hash(d, id).value();
                       }).value();
    SchemeRequest req;
    req.path = "/v1/" + std::to_string(id);
    // HTTP writes an entity tag in double quotes, hence the quotes around the hash. The 200 run
    // leaves the header out and asks for the whole picture.
    if (state.range(0) == 304) req.headers.emplace_back("If-None-Match", "\"" + hash + "\"");
    for (auto _ : state) {
        SchemeResponse r = images::image_scheme_handler(app.app(), req);
        benchmark::DoNotOptimize(r);
    }
    state.SetLabel(state.range(0) == 304 ? "304 revalidation" : "200 with body");
}
BENCHMARK(BM_SchemeAnswers)->Arg(200)->Arg(304)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The steps one by one, to see where an upload's time goes.
void BM_PhotoSteps(benchmark::State& state) {
    using namespace qwl;
    images::Image img = photo(4000, 3000);
    Bytes jpeg = images::encode_jpeg(img, 90).value();
    for (auto _ : state) {
        // The argument picks the step. Turning, encoding and scaling start from the raw
        // photograph, decoding and hashing from the JPEG made of it, so no step includes another's
        // time.
        switch (state.range(0)) {
            case 0: benchmark::DoNotOptimize(images::decode_image(jpeg)); break;
            case 1: benchmark::DoNotOptimize(images::apply_orientation(img, 6)); break;
            case 2: benchmark::DoNotOptimize(images::encode_jpeg(img, 95)); break;
            case 3: benchmark::DoNotOptimize(images::resize_triangle(img, 1000, 750)); break;
            case 4: benchmark::DoNotOptimize(images::sha256_hex(jpeg)); break;
        }
    }
    // The names stand in the order of the cases above; a new step needs a case, a name here and a
    // wider DenseRange below.
    static const char* kNames[] = {"decode JPEG", "turn 90 degrees", "encode JPEG q95", "scale to 1000x750", "SHA-256"};
    state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_PhotoSteps)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
