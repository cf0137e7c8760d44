// quirewell-cli doc: reads a chapter's content document from a file, without
// starting the core.
//   doc text FILE     the plain text, exactly (no newline added)
//   doc blocks FILE   the typesetting and PDF blocks as JSON
//   doc words FILE    the word count of the plain text
// An unreadable document prints the loader's error on standard error and
// exits with 1.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "manuscript/content_doc.h"
#include "manuscript/doc_blocks.h"
#include "manuscript/word_count.h"
#include "shell/cli/cli_commands.h"
#include "util/json.h"

namespace {

bool read_document_bytes(const std::string& path, qwl::Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "error: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void write_out(std::string_view s) { std::fwrite(s.data(), 1, s.size(), stdout); }

int run_doc(qwl::App&, const qwl::SetupOptions&, const std::vector<std::string>& args) {
    if (args.size() != 2 || (args[0] != "text" && args[0] != "blocks" && args[0] != "words")) {
        std::fputs("usage: quirewell-cli doc text|blocks|words FILE\n", stderr);
        return 2;
    }
    qwl::Bytes bytes;
    if (!read_document_bytes(args[1], bytes)) return 1;
    auto doc = qwl::manuscript::load_chapter_doc(bytes);
    if (!doc.ok()) {
        std::fprintf(stderr, "%s\n", doc.error().c_str());
        return 1;
    }
    if (args[0] == "text") {
        write_out(qwl::manuscript::document_plain_text(doc.value()));
    } else if (args[0] == "words") {
        write_out(std::to_string(qwl::manuscript::count_words(qwl::manuscript::document_plain_text(doc.value()))) + "\n");
    } else {
        qwl::Json out = qwl::Json::object();
        out["typesetting"] = qwl::manuscript::doc_blocks_json(qwl::manuscript::document_blocks_for_typesetting(bytes));
        out["pdf"] = qwl::manuscript::doc_blocks_json(qwl::manuscript::document_blocks_for_pdf(bytes));
        write_out(qwl::to_json_text(out) + "\n");
    }
    return 0;
}

QWL_CLI_SUBCOMMAND("doc", run_doc, "doc text|blocks|words FILE  read a chapter document file (plain text, blocks as JSON, word count)");

}  // namespace
