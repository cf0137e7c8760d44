// The image store on small files that declare huge pictures, in two tables.
//
// First, pictures the budget admits (up to 512 MiB of pixels): for each, the
// time `store_image` takes and the peak memory of a process that does nothing
// else, against the picture's decoded size. Goal: every file stored in under
// 3 s with a peak under twice its decoded size. The CPU time (user + system,
// every thread) is shown beside the wall time: on a busy machine it is the
// steadier figure to compare changes by.
//
// Second, files of every format that are little more than a header declaring
// a picture past the budget (10^9 x 1, 65,535 a side, the largest each
// format can declare): each is refused from its header, by the decoder alone
// and through the whole upload (which then keeps the file as it came, as the
// store does with anything it cannot decode). Goal: each refusal in under
// 50 ms with a peak under 100 MB, the whole process included.
//
//     build/bin/qwl_image_bombs                 both tables
//     build/bin/qwl_image_bombs FILE MIME       (internal) stores one file, prints ms
//     build/bin/qwl_image_bombs --decode FILE   (internal) decodes one file, prints ms
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/images.h"
#include "db/project.h"
#include "images/image_bombs.h"
#include "images/images.h"

namespace {

using namespace qwl;

// The peak resident size of this program since it started (after the exec:
// the pages a forked child shared with its parent are not counted).
double own_peak_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

int store_one(const char* file, const char* mime) {
    std::ifstream in(file, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::path project = std::filesystem::path(file).replace_extension(".qwl");
    auto db = db::open_project_file(project.string());
    if (!db.ok()) {
        std::fprintf(stderr, "cannot open %s: %s\n", project.c_str(), db.error().c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    auto id = images::store_image(db.value(), std::move(bytes), mime);
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!id.ok()) {
        std::fprintf(stderr, "store_image failed: %s\n", id.error().c_str());
        return 1;
    }
    auto stored = db::read_image_blob(db.value(), id.value());
    bool same = stored.ok() && stored.value() && stored.value()->data.size() == std::filesystem::file_size(file);
    std::printf("%.2f %s %.1f\n", ms, same ? "kept" : "re-encoded", own_peak_mb());
    return 0;
}

int decode_one(const char* file) {
    std::ifstream in(file, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto start = std::chrono::steady_clock::now();
    auto image = images::decode_image(bytes);
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.2f %s %.1f\n", ms, image.ok() ? "decoded" : "refused", own_peak_mb());
    return 0;
}

struct Case {
    const char* name;
    Bytes file;
    const char* mime;
    double decoded_mb;
};

struct Child {
    bool ok = false;
    double ms = 0, cpu_ms = 0, peak_mb = 0;
    std::string outcome = "failed";
};

// Runs this program on one file in a process of its own, so the peak of
// memory is that file's alone (reading it and, for a store, opening the
// project included).
Child run_child(const char* self, const std::vector<const char*>& args) {
    Child c;
    int out[2];
    if (::pipe(out) != 0) return c;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        std::vector<const char*> argv{self};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(nullptr);
        ::execv("/proc/self/exe", const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
    ::close(out[0]);
    int wstatus = 0;
    rusage usage{};
    ::wait4(pid, &wstatus, 0, &usage);
    char outcome[32] = "failed";
    c.ok = std::sscanf(text.c_str(), "%lf %31s %lf", &c.ms, outcome, &c.peak_mb) == 3 && WIFEXITED(wstatus) &&
           WEXITSTATUS(wstatus) == 0;
    c.outcome = outcome;
    auto tv_ms = [](const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    c.cpu_ms = tv_ms(usage.ru_utime) + tv_ms(usage.ru_stime);
    return c;
}

void write_file(const std::filesystem::path& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// The second table; false when a refusal missed its goal.
bool declared_bombs(const char* self, const std::filesystem::path& dir) {
    constexpr std::size_t kSize = 110 * 1024;  // over the 96 KiB from which the store decodes for a preview
    constexpr double kGoalMs = 50, kGoalMb = 100;
    struct Bomb {
        const char* name;
        Bytes file;
        const char* mime;
    };
    std::vector<Bomb> bombs;
    bombs.push_back({"PNG 10^9 x 1 RGBA", testing::png_declaring(1'000'000'000, 1, 6, false, 1, kSize), "image/png"});
    bombs.push_back({"PNG 65535 x 65535 RGB", testing::png_declaring(65535, 65535, 2, false, 1, kSize), "image/png"});
    bombs.push_back({"PNG 2^31-1 a side, RGBA", testing::png_declaring(0x7fffffff, 0x7fffffff, 6, false, 1, kSize),
                     "image/png"});
    bombs.push_back({"JPEG 65535 x 65535", testing::jpeg_bomb(65535, 65535, 1, kSize), "image/jpeg"});
    bombs.push_back({"JPEG 65535 x 65535, orientation 6", testing::jpeg_bomb(65535, 65535, 6, kSize), "image/jpeg"});
    bombs.push_back({"GIF screen 65535 x 65535", testing::gif_declaring(65535, 65535, 1, 1, 1, kSize), "image/gif"});
    bombs.push_back({"GIF frame 65535 x 65535", testing::gif_declaring(16, 16, 65535, 65535, 1, kSize), "image/gif"});
    bombs.push_back({"GIF of 5000 frames, 65535 a side each", testing::gif_declaring(65535, 65535, 65535, 65535, 5000),
                     "image/gif"});
    bombs.push_back({"WebP lossless 16384 x 16384", testing::webp_lossless_declaring(16384, 16384, true, kSize),
                     "image/webp"});
    bombs.push_back({"WebP lossy 16383 x 16383", testing::webp_lossy_declaring(16383, 16383, kSize), "image/webp"});
    bombs.push_back({"WebP animation 65536 x 65535", testing::webp_animation_declaring(65536, 65535, 100),
                     "image/webp"});

    // The reference: an ordinary picture of the same size, stored the same
    // way (its hash, the row and its commit cost what they cost any upload).
    Bytes ordinary;
    {
        images::Image noise;
        noise.width = 192;
        noise.height = 192;
        noise.channels = 3;
        noise.allocate();
        std::uint32_t x = 12345;
        for (auto& v : noise.samples8) v = std::uint8_t((x = x * 1103515245u + 12345u) >> 24);
        ordinary = images::encode_png(noise).take();
    }
    const auto ordinary_path = dir / "ordinary.png";
    write_file(ordinary_path, ordinary);
    std::vector<double> ordinary_ms;
    for (int i = 0; i < 3; ++i) {
        std::filesystem::remove(std::filesystem::path(ordinary_path).replace_extension(".qwl"));
        ordinary_ms.push_back(run_child(self, {ordinary_path.c_str(), "image/png"}).ms);
    }
    std::sort(ordinary_ms.begin(), ordinary_ms.end());
    const double reference_ms = ordinary_ms[1];

    std::printf("\nRefusals of files declaring more than the decoding budget (%llu bytes); goal: the decoder refuses "
                "in < %.0f ms, and every process stays < %.0f MB;\nan upload of one takes < %.0f ms more than an "
                "ordinary upload of %.0f KB (%.2f ms, median of 3)\n",
                static_cast<unsigned long long>(images::kDecodeByteLimit), kGoalMs, kGoalMb, kGoalMs,
                ordinary.size() / 1024.0, reference_ms);
    std::printf("%-40s %8s %-7s %10s %9s %8s %9s %5s\n", "file", "file KB", "entry", "outcome", "time ms", "cpu ms",
                "peak MB", "goal");
    bool all = true;
    for (std::size_t i = 0; i < bombs.size(); ++i) {
        const Bomb& b = bombs[i];
        const auto path = dir / ("declared" + std::to_string(i) + ".bin");
        write_file(path, b.file);
        for (const char* entry : {"decode", "upload"}) {
            Child c = std::string(entry) == "decode" ? run_child(self, {"--decode", path.c_str()})
                                                     : run_child(self, {path.c_str(), b.mime});
            // The upload keeps a refused picture as it came: "kept".
            const bool upload = std::string(entry) == "upload";
            const bool refused = c.ok && c.outcome == (upload ? "kept" : "refused");
            const bool met = refused && c.ms < kGoalMs + (upload ? reference_ms : 0) && c.peak_mb < kGoalMb;
            all = all && met;
            std::printf("%-40s %8.0f %-7s %10s %9.2f %8.0f %9.1f %5s\n", b.name, b.file.size() / 1024.0, entry,
                        c.outcome.c_str(), c.ms, c.cpu_ms, c.peak_mb, met ? "met" : "MISSED");
        }
    }
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--decode") return decode_one(argv[2]);
    if (argc == 3) return store_one(argv[1], argv[2]);
    const double mb = 1024.0 * 1024.0;
    std::vector<Case> cases;
    cases.push_back({"PNG 16384x8192 RGBA", testing::png_bomb(16384, 8192, 4, 1), "image/png", 16384.0 * 8192 * 4 / mb});
    cases.push_back({"PNG 16384x8192 RGBA, orientation 6", testing::png_bomb(16384, 8192, 4, 6), "image/png",
                     16384.0 * 8192 * 4 / mb});
    cases.push_back({"PNG 16384x8192 RGB, orientation 6", testing::png_bomb(16384, 8192, 3, 6), "image/png",
                     16384.0 * 8192 * 3 / mb});
    cases.push_back({"JPEG 13000x13000", testing::jpeg_bomb(13000, 13000, 1, 100'000), "image/jpeg",
                     13000.0 * 13000 * 3 / mb});
    cases.push_back({"JPEG 13000x13000, orientation 6", testing::jpeg_bomb(13000, 13000, 6, 100'000), "image/jpeg",
                     13000.0 * 13000 * 3 / mb});
    cases.push_back({"JPEG 14000x14000 (over the budget), orientation 6", testing::jpeg_bomb(14000, 14000, 6, 100'000),
                     "image/jpeg", 14000.0 * 14000 * 3 / mb});

    const auto dir = std::filesystem::temp_directory_path() / ("qwl-bombs-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::printf("%-50s %9s %11s %10s %9s %8s %10s %7s\n", "file", "file KB", "decoded MB", "outcome", "time ms",
                "cpu ms", "peak MB", "peak/dec");
    int status = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const auto path = dir / ("bomb" + std::to_string(i) + ".bin");
        write_file(path, c.file);
        // The whole child: reading the file and opening the project as well.
        Child r = run_child(argv[0], {path.c_str(), c.mime});
        if (!r.ok) status = 1;
        std::printf("%-50s %9.0f %11.0f %10s %9.0f %8.0f %10.0f %7.2f\n", c.name, c.file.size() / 1024.0,
                    c.decoded_mb, r.outcome.c_str(), r.ms, r.cpu_ms, r.peak_mb, r.peak_mb / c.decoded_mb);
    }
    cases.clear();
    cases.shrink_to_fit();
    if (!declared_bombs(argv[0], dir)) status = 1;
    std::filesystem::remove_all(dir);
    return status;
}
