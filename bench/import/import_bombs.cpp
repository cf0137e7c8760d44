// Manuscript import on hostile files: small archives that declare more than
// any manuscript (a million nested elements, one paragraph or one piece of
// text past the bounds) and a pipe named like a manuscript. For each, the
// time `parse_import_file` takes to refuse it and the peak memory of a
// process that does nothing else (reading the archive included). Goal: each
// refusal in under 50 ms with a peak under 100 MB. The bounds in force are
// printed first. The CPU time is the whole process's (starting the program
// included); the wall time is the import's alone.
//
//     build/bin/qwl_import_bombs                  the table
//     build/bin/qwl_import_bombs --parse FILE     (internal) imports one file, prints ms and the outcome
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "import/import.h"
#include "util/zip_writer.h"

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

int parse_one(const char* file) {
    const auto start = std::chrono::steady_clock::now();
    auto r = import::parse_import_file(file, std::nullopt);
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::string outcome = r.ok() ? "read " + std::to_string(r->blocks.size()) + " blocks" : r.error();
    std::printf("%.2f %.1f %s\n", ms, own_peak_mb(), outcome.c_str());
    return 0;
}

std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries docx(const std::string& body) {
    return {{"word/document.xml", "<w:document><w:body>" + body + "</w:body></w:document>"}};
}
Entries odt(const std::string& body) {
    return {{"content.xml", "<office:document-content><office:body><office:text>" + body +
                                "</office:text></office:body></office:document-content>"}};
}
Entries epub(const std::string& body) {
    return {{"META-INF/container.xml", R"(<container><rootfile full-path="c.opf"/></container>)"},
            {"c.opf", R"(<package><manifest><item id="a" href="a.xhtml"/></manifest><spine><itemref idref="a"/></spine></package>)"},
            {"a.xhtml", "<html><body>" + body + "</body></html>"}};
}

bool write_archive(const std::filesystem::path& path, const Entries& entries) {
    zip::Writer w;
    for (const auto& [name, text] : entries)
        if (!w.add(name, text, zip::Method::deflate).ok()) return false;
    auto bytes = w.finish();
    if (!bytes.ok()) return false;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.value().data()), std::streamsize(bytes.value().size()));
    return true;
}

struct Child {
    bool ok = false;
    double ms = 0, cpu_ms = 0, peak_mb = 0;
    std::string outcome = "failed";
};

Child run_child(const char* self, const std::string& file) {
    Child c;
    int out[2];
    if (::pipe(out) != 0) return c;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::execl("/proc/self/exe", self, "--parse", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
    ::close(out[0]);
    int wstatus = 0;
    rusage usage{};
    ::wait4(pid, &wstatus, 0, &usage);
    int consumed = 0;
    c.ok = WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0 &&
           std::sscanf(text.c_str(), "%lf %lf %n", &c.ms, &c.peak_mb, &consumed) == 2;
    if (c.ok) {
        c.outcome = text.substr(std::size_t(consumed));
        while (!c.outcome.empty() && c.outcome.back() == '\n') c.outcome.pop_back();
    }
    auto tv_ms = [](const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    c.cpu_ms = tv_ms(usage.ru_utime) + tv_ms(usage.ru_stime);
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--parse") return parse_one(argv[2]);
    constexpr double kGoalMs = 50, kGoalMb = 100;
    const import::ReadLimits limits;
    std::printf("Bounds: %zu paragraphs, %zu pieces of text, elements nested %zu deep; goal: each refusal in < %.0f ms "
                "and < %.0f MB\n",
                limits.max_blocks, limits.max_runs, limits.max_depth, kGoalMs, kGoalMb);

    const auto dir = std::filesystem::temp_directory_path() / ("qwl-import-bombs-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::size_t million = 1'000'000, blocks = limits.max_blocks + 1, runs = limits.max_runs + 1;
    struct Case {
        const char* name;
        const char* file;
        Entries entries;
    };
    std::vector<Case> cases;
    cases.push_back({"DOCX, 1,000,000 nested paragraphs", "nested.docx", docx(repeat("<w:p>", million))});
    cases.push_back({"DOCX, 1,000,000 nested content controls", "nested-sdt.docx",
                     docx(repeat("<w:sdt>", million) + "<w:p>")});
    cases.push_back({"ODT, 1,000,000 nested paragraphs", "nested.odt", odt(repeat("<text:p>", million))});
    cases.push_back({"EPUB, 1,000,000 nested divisions", "nested.epub", epub(repeat("<div>", million))});
    cases.push_back({"DOCX, 500,001 paragraphs", "paragraphs.docx", docx(repeat("<w:p></w:p>", blocks))});
    cases.push_back({"ODT, 500,001 paragraphs", "paragraphs.odt", odt(repeat("<text:p></text:p>", blocks))});
    cases.push_back({"EPUB, 500,001 paragraphs", "paragraphs.epub", epub(repeat("<p>x</p>", blocks))});
    cases.push_back({"DOCX, 2,000,001 runs in one paragraph", "runs.docx",
                     docx("<w:p>" + repeat("<w:r><w:t>a</w:t></w:r>", runs) + "</w:p>")});
    std::printf("%-40s %8s %9s %8s %9s %6s  %s\n", "file", "file KB", "time ms", "cpu ms", "peak MB", "goal",
                "outcome");
    int status = 0;
    auto report = [&](const char* name, const std::filesystem::path& path) {
        std::error_code ec;
        const auto size = std::filesystem::is_regular_file(path, ec) ? std::filesystem::file_size(path) : 0;
        Child c = run_child(argv[0], path.string());
        const bool refused = c.ok && c.outcome.rfind("read ", 0) != 0;
        const bool met = refused && c.ms < kGoalMs && c.peak_mb < kGoalMb;
        if (!met) status = 1;
        std::printf("%-40s %8.0f %9.2f %8.0f %9.1f %6s  %s\n", name, double(size) / 1024.0, c.ms, c.cpu_ms,
                    c.peak_mb, met ? "met" : "MISSED", c.outcome.substr(0, 48).c_str());
    };
    // Every archive is written first and its text let go, so the processes
    // forked to measure start from a small parent: a child's peak counts the
    // pages it shares with the parent at the fork.
    std::vector<std::pair<std::string, std::filesystem::path>> files;
    for (auto& c : cases) {
        const auto path = dir / c.file;
        if (!write_archive(path, c.entries)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        Entries().swap(c.entries);
        files.emplace_back(c.name, path);
    }
    cases.clear();
    cases.shrink_to_fit();
    ::malloc_trim(0);
    for (const auto& [name, path] : files) report(name.c_str(), path);
    const auto pipe = dir / "pipe.docx";
    if (::mkfifo(pipe.c_str(), 0600) == 0) report("a pipe named pipe.docx", pipe);
    std::filesystem::remove_all(dir);
    return status;
}
