// quirewell-cli typst compile FILE.typ [--pdf OUT] [--svg N OUT] [--repeat K]:
// compiles a Typst file with the same engine, package storage and read-back as
// the format page, without a project. Prints one JSON line with the page count
// and the times; --pdf writes the engine's PDF, --svg writes page N (from 0) as
// the preview would show it. --repeat (for the benchmark) first starts the
// helper with a one-line document, then compiles the file K times and renders
// every page's SVG, and reports medians.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "format/engine/compile.h"
#include "shell/cli/cli_commands.h"

namespace qwl::cli {
namespace {

// Milliseconds with their fraction. The steady clock is used because changes to the system time do
// not affect it.
double ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Takes a copy, so sorting leaves the caller's samples in order. For an even count it gives the
// upper of the two middle values: 1, 2, 3, 4 gives index 2, which is 3. No samples give 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Needs repeat to be at least 1: doc is set only inside the compile loop and is read right after
// it. run_typst calls this only for a positive count.
int run_repeated(format::FormatState& state, const std::string& markup, int repeat) {
    auto t0 = std::chrono::steady_clock::now();
    // The cost of starting up falls on this small document and is reported as start_ms, so it does
    // not distort the compile median.
    auto warm = format::compile_document(state, "start\n", {});
    double start_ms = ms_since(t0);
    if (!warm.ok()) {
        std::fprintf(stderr, "%s\n", warm.error().c_str());
        return 1;
    }
    std::vector<double> compiles;
    std::shared_ptr<const format::CompiledDocument> doc;
    for (int i = 0; i < repeat; ++i) {
        auto t = std::chrono::steady_clock::now();
        auto r = format::compile_document(state, markup, {});
        // The sample is taken right after the call, so checking the result and keeping the
        // document are not timed.
        compiles.push_back(ms_since(t));
        if (!r.ok()) {
            std::fprintf(stderr, "%s\n", r.error().c_str());
            return 1;
        }
        // Only the last document is kept; the page count, the label count and the SVGs come from
        // it.
        doc = std::move(r).take();
    }
    // The document is then stored in the state, because render_page_svg gets only the state and a
    // page number. Storing must therefore come before the rendering loop.
    std::size_t pages = doc->page_count, labels = doc->labels.size();
    (void)format::store_document(state, doc);
    std::vector<double> svgs;
    for (std::size_t p = 0; p < pages; ++p) {
        auto t = std::chrono::steady_clock::now();
        auto svg = format::render_page_svg(state, p);
        svgs.push_back(ms_since(t));
        if (!svg.ok()) {
            std::fprintf(stderr, "%s\n", svg.error().c_str());
            return 1;
        }
    }
    // A document without pages leaves svgs empty. max_element would then return the end iterator,
    // which must not be read, so the maximum is given as 0.
    nlohmann::ordered_json out = {{"pages", pages},         {"labels", labels},
                                  {"start_ms", start_ms},   {"compile_median_ms", median(compiles)},
                                  {"compiles", repeat},     {"svg_median_ms", median(svgs)},
                                  {"svg_max_ms", svgs.empty() ? 0.0 : *std::max_element(svgs.begin(), svgs.end())}};
    std::printf("%s\n", out.dump().c_str());
    return 0;
}

int run_typst(App& app, const SetupOptions&, const std::vector<std::string>& args) {
    if (args.size() < 2 || args[0] != "compile") {
        std::fputs("usage: quirewell-cli typst compile FILE.typ [--pdf OUT] [--svg N OUT] [--repeat K]\n", stderr);
        return 2;
    }
    std::string pdf_out, svg_out;
    // Page 0 is a valid request, so "no SVG wanted" needs its own state instead of a special
    // number.
    std::optional<std::uint64_t> svg_page;
    int repeat = 0;
    // Starts after "compile" and the file name. An option at the end without its value, or --svg
    // with fewer than two, fails its length check and is reported as unknown.
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--pdf" && i + 1 < args.size()) {
            pdf_out = args[++i];
        } else if (args[i] == "--repeat" && i + 1 < args.size()) {
            repeat = std::stoi(args[++i]);
        } else if (args[i] == "--svg" && i + 2 < args.size()) {
            svg_page = std::stoull(args[++i]);
            svg_out = args[++i];
        } else {
            std::fprintf(stderr, "quirewell-cli typst: unknown option %s\n", args[i].c_str());
            return 2;
        }
    }
    std::ifstream in(args[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "quirewell-cli typst: cannot read %s\n", args[1].c_str());
        return 1;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    std::string markup = ss.str();

    format::FormatConfig config;
    config.data_dir = app.paths.data_dir;
    config.helper_script = app.paths.resource_dir / "resources" / "typst-helper" / "helper.js";
    auto state = format::new_format_state(std::move(config));

    // The repeated run gets neither the PDF nor the SVG arguments, so it writes no files and
    // prints only its JSON line. A count of zero or less takes the single compile below.
    if (repeat > 0) return run_repeated(*state, markup, repeat);

    // No warm-up document comes first here, unlike in run_repeated, so compile_ms includes
    // whatever start-up the first compile needs.
    auto t0 = std::chrono::steady_clock::now();
    auto doc = format::compile_document(*state, markup, {});
    double compile_ms = ms_since(t0);
    if (!doc.ok()) {
        std::fprintf(stderr, "%s\n", doc.error().c_str());
        return 1;
    }
    // The counts and the PDF are read while doc still owns the document; storing it moves it out,
    // and doc must not be used after that.
    std::size_t pages = doc.value()->page_count;
    std::size_t labels = doc.value()->labels.size();
    if (!pdf_out.empty() && !write_file(pdf_out, doc.value()->pdf)) {
        std::fprintf(stderr, "quirewell-cli typst: cannot write %s\n", pdf_out.c_str());
        return 1;
    }
    (void)format::store_document(*state, std::move(doc).take());
    nlohmann::ordered_json out = {{"pages", pages}, {"labels", labels}, {"compile_ms", compile_ms}};
    if (svg_page) {
        auto t1 = std::chrono::steady_clock::now();
        auto svg = format::render_page_svg(*state, *svg_page);
        // This field is present only when --svg was given. It times the rendering alone, without
        // the file write.
        out["svg_ms"] = ms_since(t1);
        if (!svg.ok()) {
            std::fprintf(stderr, "%s\n", svg.error().c_str());
            return 1;
        }
        if (!write_file(svg_out, svg.value())) {
            std::fprintf(stderr, "quirewell-cli typst: cannot write %s\n", svg_out.c_str());
            return 1;
        }
    }
    // Printed last, so in a single compile this line also means that the requested files were
    // written; a failure leaves standard output empty.
    std::printf("%s\n", out.dump().c_str());
    return 0;
}

QWL_CLI_SUBCOMMAND("typst", run_typst, "typst compile FILE.typ [--pdf OUT] [--svg N OUT] [--repeat K]  typeset a Typst file");

}  // namespace
}  // namespace qwl::cli
