// quirewell-cli typeset PROJECT.qwl PROFILE_ID [--pdf OUT] [--markup OUT]:
// typesets the project's active book with that profile as the preview does
// (with --pdf, as the print export does, and writes the PDF) and prints the
// compile result; --markup writes the final markup, widow fitting included.
// The log lines go to stderr.
//
// quirewell-cli typeset markup PROJECT.qwl PROFILE_ID [--pdf-images]: prints
// the first typesetting source of the active book with that profile, as the
// preview compiles it (with --pdf-images, as the PDF export does: full-size
// images).
//
// The project file is opened read-only in both.
#include <cstdio>
#include <fstream>
#include <string>

#include "format/book_compile.h"
#include "format/markup/typeset_source.h"
#include "shell/cli/cli_commands.h"
#include "util/log.h"
#include "util/sqlite.h"

namespace qwl::cli {
namespace {

bool parse_profile_id(const std::string& text, std::int64_t& out) {
    try {
        std::size_t used = 0;
        out = std::stoll(text, &used);
        return used == text.size();
    } catch (const std::exception&) {
        return false;
    }
}

int run_markup(const std::vector<std::string>& args) {
    if ((args.size() != 2 && args.size() != 3) || (args.size() == 3 && args[2] != "--pdf-images")) {
        std::fputs("usage: quirewell-cli typeset markup PROJECT.qwl PROFILE_ID [--pdf-images]\n", stderr);
        return 2;
    }
    std::int64_t profile_id = 0;
    if (!parse_profile_id(args[1], profile_id)) {
        std::fprintf(stderr, "error: not a profile id: %s\n", args[1].c_str());
        return 2;
    }
    auto db = sql::Database::open(args[0], sql::kOpenReadOnly);
    if (!db.ok()) {
        std::fprintf(stderr, "error: %s\n", db.error().c_str());
        return 1;
    }
    auto in = format::gather_typeset_inputs(db.value(), profile_id, args.size() == 2);
    if (!in.ok()) {
        std::fprintf(stderr, "error: %s\n", in.error().c_str());
        return 1;
    }
    format::TypesetSource src = format::build_typst_document(in.value());
    std::fwrite(src.text.data(), 1, src.text.size(), stdout);
    return 0;
}

int run_compile(App& app, const std::vector<std::string>& args) {
    const char* usage = "usage: quirewell-cli typeset PROJECT.qwl PROFILE_ID [--pdf OUT] [--markup OUT]\n";
    if (args.size() < 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::string pdf_out, markup_out;
    for (std::size_t i = 2; i < args.size(); i += 2) {
        if (i + 1 >= args.size() || (args[i] != "--pdf" && args[i] != "--markup")) {
            std::fputs(usage, stderr);
            return 2;
        }
        (args[i] == "--pdf" ? pdf_out : markup_out) = args[i + 1];
    }
    std::int64_t profile_id = 0;
    if (!parse_profile_id(args[1], profile_id)) {
        std::fprintf(stderr, "error: not a profile id: %s\n", args[1].c_str());
        return 2;
    }
    auto db = sql::Database::open(args[0], sql::kOpenReadOnly);
    if (!db.ok()) {
        std::fprintf(stderr, "error: %s\n", db.error().c_str());
        return 1;
    }
    log::Config lc;
    lc.to_stderr = true;
    (void)log::init(lc);
    format::FormatConfig config;
    config.data_dir = app.paths.data_dir;
    config.helper_script = app.paths.resource_dir / "resources" / "typst-helper" / "helper.js";
    auto state = format::new_format_state(std::move(config));
    std::string markup;
    auto result = format::compile_book(db.value(), *state, profile_id, pdf_out.empty(), {}, &markup);
    if (!result.ok()) {
        std::fprintf(stderr, "error: %s\n", result.error().c_str());
        return 1;
    }
    if (!markup_out.empty() && !write_file(markup_out, markup)) {
        std::fprintf(stderr, "error: cannot write %s\n", markup_out.c_str());
        return 1;
    }
    if (!pdf_out.empty()) {
        auto pdf = format::stored_pdf(*state);
        if (!pdf.ok()) {
            std::fprintf(stderr, "error: %s\n", pdf.error().c_str());
            return 1;
        }
        if (!write_file(pdf_out, pdf.value())) {
            std::fprintf(stderr, "error: cannot write %s\n", pdf_out.c_str());
            return 1;
        }
    }
    std::string out = to_json_text(format::compile_result_json(result.value())) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

int run_typeset(App& app, const SetupOptions&, const std::vector<std::string>& args) {
    if (!args.empty() && args[0] == "markup") return run_markup({args.begin() + 1, args.end()});
    return run_compile(app, args);
}

}  // namespace

QWL_CLI_SUBCOMMAND("typeset", run_typeset,
                   "typeset PROJECT.qwl PROFILE_ID [--pdf OUT] [--markup OUT]  typeset the active book, print the result\n"
                   "  typeset markup PROJECT.qwl PROFILE_ID [--pdf-images]  print the typesetting source of the active book");

}  // namespace qwl::cli
