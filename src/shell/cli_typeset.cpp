// quirewell-cli typeset markup PROJECT.qwl PROFILE_ID [--pdf-images]:
// prints the typesetting source of the project's active book with that
// profile, as the preview compiles it (with --pdf-images, as the PDF export
// does: full-size images). The project file is opened read-only.
#include <cstdio>
#include <string>

#include "format/typeset_source.h"
#include "shell/cli_commands.h"
#include "util/sqlite.h"

namespace qwl::cli {
namespace {

int run_typeset(App&, const SetupOptions&, const std::vector<std::string>& args) {
    if ((args.size() != 3 && args.size() != 4) || args[0] != "markup" ||
        (args.size() == 4 && args[3] != "--pdf-images")) {
        std::fputs("usage: quirewell-cli typeset markup PROJECT.qwl PROFILE_ID [--pdf-images]\n", stderr);
        return 2;
    }
    std::int64_t profile_id = 0;
    try {
        std::size_t used = 0;
        profile_id = std::stoll(args[2], &used);
        if (used != args[2].size()) throw std::invalid_argument("trailing");
    } catch (const std::exception&) {
        std::fprintf(stderr, "error: not a profile id: %s\n", args[2].c_str());
        return 2;
    }
    auto db = sql::Database::open(args[1], sql::kOpenReadOnly);
    if (!db.ok()) {
        std::fprintf(stderr, "error: %s\n", db.error().c_str());
        return 1;
    }
    auto in = format::gather_typeset_inputs(db.value(), profile_id, args.size() == 3);
    if (!in.ok()) {
        std::fprintf(stderr, "error: %s\n", in.error().c_str());
        return 1;
    }
    format::TypesetSource src = format::build_typst_document(in.value());
    std::fwrite(src.text.data(), 1, src.text.size(), stdout);
    return 0;
}

}  // namespace

QWL_CLI_SUBCOMMAND("typeset", run_typeset,
                   "typeset markup PROJECT.qwl PROFILE_ID [--pdf-images]  print the typesetting source of the active book");

}  // namespace qwl::cli
