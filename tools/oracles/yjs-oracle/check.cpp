// Checks the C++ document reader against what the JavaScript library read from
// the same bytes. Reads the JSON lines written by `gen.mjs cases`; for every
// case compares the dump of all shared types, the chapter plain text, its
// word count and both block lists (or, where the library refused the bytes,
// that loading fails with one of the two loader texts). Prints the first
// differences and "N passed, M failed"; exits 1 when a case failed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "manuscript/content_doc.h"
#include "manuscript/doc_blocks.h"
#include "manuscript/word_count.h"
#include "util/json.h"
#include "yjs/yjs.h"
#include "yjs/yjs_dump.h"

namespace {

using namespace qwl::yjs::dump;

// Turns two digits into one byte, high half first: "1f" gives 1 * 16 + 15 = 31. Letters are
// counted from 'a', so the digits must be lower case. An odd length returns false before out is
// touched, and an empty string gives an empty buffer.
bool from_hex(const std::string& h, qwl::Bytes& out) {
    if (h.size() % 2) return false;
    out.resize(h.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto nib = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
        out[i] = static_cast<std::uint8_t>(nib(h[2 * i]) * 16 + nib(h[2 * i + 1]));
    }
    return true;
}

// Cuts after 600 bytes. Callers dump JSON first and clip the result, because a cut inside a UTF-8
// character would make a later dump throw.
std::string clip(const std::string& s) { return s.size() > 600 ? s.substr(0, 600) + "..." : s; }

}  // namespace

// Exit code 2 means the run never started (no argument or an unreadable file), which keeps it
// apart from 1 for failed cases.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: yjs_oracle_check CASES.jsonl [--verbose]\n");
        return 2;
    }
    bool verbose = argc > 2 && std::string(argv[2]) == "--verbose";
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 2;
    }
    int passed = 0, failed = 0, shown = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        // The false argument turns parse exceptions off, so a bad line comes back as a discarded
        // value, counts as one failure and the run goes on.
        auto c = nlohmann::json::parse(line, nullptr, false);
        if (c.is_discarded()) {
            ++failed;
            std::printf("FAIL a line that is not JSON: %s\n", clip(line).c_str());
            continue;
        }
        std::string name = c["name"];
        qwl::Bytes bytes;
        from_hex(c["bytes"], bytes);
        const auto& expect = c["expect"];
        std::vector<std::string> problems;
        auto doc = qwl::manuscript::load_chapter_doc(bytes);
        // For refused bytes the error only has to begin with one of the two texts: rfind with
        // position 0 is a prefix test, so details may follow.
        if (expect.contains("error")) {
            if (doc.ok()) problems.push_back("the library refused the bytes (" + expect["error"].get<std::string>() + ") but they loaded");
            else if (doc.error().rfind(qwl::manuscript::kDecodeFailed, 0) != 0 && doc.error().rfind(qwl::manuscript::kApplyFailed, 0) != 0)
                problems.push_back("unexpected error text: " + doc.error());
            // The block functions take the raw bytes instead of doc, so a refusal has to be
            // checked here separately, as an empty list.
            if (!qwl::manuscript::document_blocks_for_pdf(bytes).empty()) problems.push_back("blocks from refused bytes");
        } else if (!doc.ok()) {
            problems.push_back("failed to load: " + doc.error());
        } else {
            std::string dump = dump_doc(doc.value());
            if (dump != expect["dump"].get<std::string>()) problems.push_back("dump differs\n  want " + clip(expect["dump"]) + "\n  got  " + clip(dump));
            std::string text = qwl::manuscript::document_plain_text(doc.value());
            // Both texts are printed as JSON strings, which makes line breaks and quotes visible
            // in the report.
            if (text != expect["text"].get<std::string>()) problems.push_back("plain text differs\n  want " + clip(nlohmann::json(expect["text"]).dump()) + "\n  got  " + clip(nlohmann::json(text).dump()));
            auto words = qwl::manuscript::count_words(text);
            if (words != expect["words"].get<std::uint64_t>()) problems.push_back("word count " + std::to_string(words) + ", want " + expect["words"].dump());
            // Each name both picks the function and is the key of the expected list.
            for (const char* which : {"typesetting", "pdf"}) {
                auto blocks = std::string(which) == "pdf" ? qwl::manuscript::document_blocks_for_pdf(bytes) : qwl::manuscript::document_blocks_for_typesetting(bytes);
                // Parsing the text back lets JSON values be compared, so the order of object keys
                // and the spacing do not matter.
                auto got = nlohmann::json::parse(qwl::to_json_text(qwl::manuscript::doc_blocks_json(blocks)));
                if (got != expect[which]) problems.push_back(std::string(which) + " blocks differ\n  want " + clip(expect[which].dump()) + "\n  got  " + clip(got.dump()));
            }
        }
        if (problems.empty()) {
            ++passed;
        } else {
            ++failed;
            // Without --verbose only the first ten failing cases are printed; later ones still
            // count.
            if (verbose || shown < 10) {
                ++shown;
                std::printf("FAIL %s\n", name.c_str());
                for (auto& p : problems) std::printf("  %s\n", p.c_str());
            }
        }
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
