// The image store on small files that declare huge pictures: for each, the
// time `store_image` takes and the peak memory of a process that does nothing
// else, against the picture's decoded size. Goal: every file stored in under
// 3 s with a peak under twice its decoded size. The CPU time (user + system,
// every thread) is shown beside the wall time: on a busy machine it is the
// steadier figure to compare changes by.
//
//     build/bin/qwl_image_bombs            the table
//     build/bin/qwl_image_bombs FILE MIME  (internal) stores one file, prints ms
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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
    std::printf("%.0f %s\n", ms, same ? "kept" : "re-encoded");
    return 0;
}

struct Case {
    const char* name;
    Bytes file;
    const char* mime;
    double decoded_mb;
};

}  // namespace

int main(int argc, char** argv) {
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
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.file.data()), c.file.size());
        int out[2];
        if (::pipe(out) != 0) return 1;
        pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::execl("/proc/self/exe", argv[0], path.c_str(), c.mime, static_cast<char*>(nullptr));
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
        double ms = 0;
        char outcome[32] = "failed";
        if (std::sscanf(text.c_str(), "%lf %31s", &ms, outcome) != 2 || !WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0)
            status = 1;
        const double peak = double(usage.ru_maxrss) / 1024.0;
        auto tv_ms = [](const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
        // The whole child: reading the file and opening the project as well.
        const double cpu = tv_ms(usage.ru_utime) + tv_ms(usage.ru_stime);
        std::printf("%-50s %9.0f %11.0f %10s %9.0f %8.0f %10.0f %7.2f\n", c.name, c.file.size() / 1024.0,
                    c.decoded_mb, outcome, ms, cpu, peak, peak / c.decoded_mb);
    }
    std::filesystem::remove_all(dir);
    return status;
}
