// quirewell-cli updater: the self-update module from the command line, so
// scripts can check an endpoint, install from it and check a signature
// without a window. The endpoint, the CA file and the key can be given here
// (tests point them at a local server); the desktop program takes them only
// from its build.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sodium.h>

#include "lib/context.h"
#include "shell/cli/cli_commands.h"
#include "updater/minisign.h"
#include "updater/updater.h"
#include "util/json.h"

namespace {

constexpr const char* kUsage =
    "usage: quirewell-cli updater [--update-endpoint URL] [--update-ca-file FILE] [--update-pubkey KEY]\n"
    "         check | install | verify FILE SIGNATURE | version\n";

// Flushes after each line, so a script reading a pipe sees each progress event when it happens,
// not when the buffer fills.
void print_line(const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Returns the exit code 1, so callers can report and leave in one statement. Wrong usage gives 2
// instead.
int fail(const std::string& message) {
    std::fprintf(stderr, "error: %s\n", message.c_str());
    return 1;
}

// An empty file is a success with empty text; false means the file could not be opened, and out is
// then unchanged.
bool read_text_file(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// A signature given as its file (as minisign writes it) or as the manifest's
// one-line Base64 form.
std::string signature_argument(const std::string& text) {
    static constexpr std::string_view untrusted = "untrusted comment:";
    // Text without the comment line that opens a minisign file is taken as the Base64 form already
    // and returned as it is.
    if (text.compare(0, untrusted.size(), untrusted) != 0) return text;
    // The length macro counts the terminating NUL: 100 bytes of text become 136 characters, so the
    // buffer has 137 and the last one is cut off below.
    std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

int run_updater(qwl::App&, const qwl::SetupOptions&, const std::vector<std::string>& args) {
    qwl::updater::Settings settings = qwl::updater::built_in_settings(qwl::kAppVersion);
    std::vector<std::string> rest;
    // Takes out the options and leaves the command words in rest, so options may stand before or
    // after the command. An option without a value stays in rest as a word: "check
    // --update-pubkey" gives two words, matches no command and ends at the usage text.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "--update-endpoint" || a == "--update-ca-file" || a == "--update-pubkey") && i + 1 < args.size()) {
            // a is a reference to the option's own element, so it still names the option after i
            // has moved on to the value.
            const std::string& v = args[++i];
            if (a == "--update-endpoint") settings.endpoint = v;
            else if (a == "--update-ca-file") settings.fetch.ca_file = v;
            else settings.pubkey = v;
        } else {
            rest.push_back(a);
        }
    }
    if (rest.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string& what = rest[0];
    if (what == "version" && rest.size() == 1) {
        print_line(qwl::kAppVersion);
        return 0;
    }
    if (what == "check" && rest.size() == 1) {
        auto offer = qwl::updater::check(settings);
        if (!offer) return fail(offer.error());
        // There are two levels here: offer itself tells whether the check worked, and the value
        // inside it is empty when there is no update. The version is printed as a quoted JSON
        // string, so it cannot be mistaken for the bare null.
        print_line(*offer ? qwl::to_json_text(qwl::Json((*offer)->version)) : "null");
        return 0;
    }
    if (what == "install" && rest.size() == 1) {
        // Looked up before the check, so a program without a usable install root fails before an
        // update is sought.
        auto root = qwl::updater::running_install_root();
        if (!root) return fail(root.error());
        auto offer = qwl::updater::check(settings);
        if (!offer) return fail(offer.error());
        if (!*offer) {
            print_line("null");
            return 0;
        }
        // The callbacks print one JSON object per line while the download runs. When the length is
        // not known, contentLength is left out and data stays an empty object.
        qwl::updater::Progress progress;
        progress.started = [](std::optional<std::uint64_t> length) {
            qwl::Json e{{"event", "Started"}, {"data", qwl::Json::object()}};
            if (length) e["data"]["contentLength"] = *length;
            print_line(qwl::to_json_text(e));
        };
        progress.chunk = [](std::uint64_t n) {
            print_line(qwl::to_json_text(qwl::Json{{"event", "Progress"}, {"data", {{"chunkLength", n}}}}));
        };
        progress.finished = [] { print_line(R"({"event":"Finished"})"); };
        // The first star opens the result and the second the optional inside it; both were tested
        // above.
        if (auto s = qwl::updater::download_and_install(settings, **offer, *root, progress); !s.ok())
            return fail(s.error());
        // On success the last line is the version as a JSON string, after the event objects.
        print_line(qwl::to_json_text(qwl::Json((*offer)->version)));
        return 0;
    }
    if (what == "verify" && rest.size() == 3) {
        std::string signature;
        if (!read_text_file(rest[2], signature)) return fail("cannot read " + rest[2]);
        // The key comes from the settings, so --update-pubkey applies to verify as well.
        auto key = qwl::updater::parse_public_key(settings.pubkey);
        if (!key) return fail(key.error());
        if (auto s = qwl::updater::verify_file(rest[1], signature_argument(signature), *key); !s.ok())
            return fail(s.error());
        print_line("verified");
        return 0;
    }
    // Reached by an unknown command and by a known one with the wrong number of words, such as
    // verify without a signature file.
    std::fputs(kUsage, stderr);
    return 2;
}

QWL_CLI_SUBCOMMAND("updater", run_updater,
                   "updater [--update-endpoint URL] [--update-ca-file F] [--update-pubkey K] "
                   "check|install|verify FILE SIG|version");

}  // namespace
