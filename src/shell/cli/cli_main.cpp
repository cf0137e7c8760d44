// quirewell-cli: the headless program. It starts the same core as the desktop
// program (states, configuration, setup hook) and then answers commands from
// its arguments or from JSON lines, so every check can drive the real
// dispatcher without a window.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "db/backups.h"
#include "lib/app.h"
#include "lib/dispatch.h"
#include "lib/panic.h"
#include "shell/cli/cli_commands.h"
#include "util/clock.h"

namespace {

// Goes to standard error, so that standard output carries only replies and lists that a script may
// read.
void usage() {
    std::fputs(
        "usage: quirewell-cli [--data-dir DIR] [--resource-dir DIR] COMMAND ...\n"
        "  call [--window LABEL] NAME [JSON]\n"
        "                       run one command (as that window) and print its JSON reply\n"
        "  run [FILE|-]         run JSON lines {\"cmd\":NAME,\"args\":{...}}, one reply line each;\n"
        "                       a line's \"out\": FILE receives a byte reply, and an argument\n"
        "                       {\"$file\": PATH} stands for that file's bytes; \"window\": LABEL\n"
        "                       sends the line as that window\n"
        "  commands             list the command names\n",
        stderr);
    // A subcommand registered with an empty usage text is left out here but can still be run.
    for (const auto& sub : qwl::cli::registry())
        if (!sub.usage.empty()) std::fprintf(stderr, "  %s\n", sub.usage.c_str());
}

// Meant for successful replies: their text is JSON already and is passed through untouched, while
// bytes are first turned into a JSON value.
std::string reply_json(const qwl::Reply& r) {
    if (r.kind == qwl::Reply::Kind::Bytes) return qwl::to_json_text(qwl::json_bytes(r.bytes));
    return r.text;
}

int cmd_call(qwl::App& app, const std::string& name, const std::string& body, const std::string& window) {
    qwl::CallContext ctx;
    ctx.window_label = window;
    // The body is handed over as raw text; unlike in cmd_run, a "$file" object in it is not
    // replaced here.
    qwl::Reply r = qwl::dispatch_body(name, body, app, ctx);
    if (!r.ok()) {
        std::fprintf(stderr, "error: %s\n", r.text.c_str());
        return 1;
    }
    std::string out = reply_json(r);
    out.push_back('\n');
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

// Replaces every {"$file": PATH} inside `v` by the bytes of that file.
bool load_file_arguments(qwl::JsonIn& v, std::string& error) {
    if (v.is_object()) {
        // The object must hold "$file" and nothing else. {"$file": "a", "x": 1} is walked like any
        // other object and keeps both members.
        if (v.size() == 1 && v.contains("$file") && v["$file"].is_string()) {
            const std::string path = v["$file"].get<std::string>();
            std::ifstream in(path, std::ios::binary);
            if (!in) {
                error = "cannot read " + path + ": " + std::strerror(errno);
                return false;
            }
            qwl::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Overwrites the node in place, which ends the walk on this branch: the bytes have no
            // members to visit.
            v = qwl::JsonIn::binary(std::move(bytes));
            return true;
        }
        // Stops at the first file that cannot be read. Members before it may already be replaced,
        // so the caller must drop the whole value on failure, as cmd_run does.
        for (auto& [key, member] : v.items())
            if (!load_file_arguments(member, error)) return false;
    } else if (v.is_array()) {
        for (auto& e : v)
            if (!load_file_arguments(e, error)) return false;
    }
    return true;
}

// Writes a byte reply to `path`; the reply line then tells its size.
bool write_out_file(const std::string& path, const qwl::Bytes& bytes, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // A failed open skips the write and falls into the same error branch as a failed write.
    if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// The bytes of a reply that is a JSON array of numbers 0 to 255, else nothing.
std::optional<qwl::Bytes> byte_array_reply(const std::string& text) {
    // Parsing is told not to throw; text that is not JSON comes back as a discarded value and
    // counts as "no bytes".
    auto v = qwl::JsonIn::parse(text, nullptr, false);
    if (v.is_discarded() || !v.is_array()) return std::nullopt;
    qwl::Bytes out;
    out.reserve(v.size());
    for (const auto& e : v) {
        // One unsuitable element rejects the whole array: [1, 2, 256], [-1] and [1.5] all give
        // nothing. An empty array passes and gives zero bytes.
        if (!e.is_number_unsigned() || e.get<std::uint64_t>() > 255) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(e.get<std::uint64_t>()));
    }
    return out;
}

// A test run may pin the clock: QWL_CLOCK holds the UNIX seconds to use.
void pin_clock_from_environment() {
    const char* pinned = std::getenv("QWL_CLOCK");
    if (!pinned || !*pinned) return;
    char* end = nullptr;
    long long secs = std::strtoll(pinned, &end, 10);
    // Anything left after the digits, as in "1700000000x", leaves the real clock in place.
    if (*end) return;
    auto at = std::chrono::system_clock::time_point(std::chrono::seconds(secs));
    // The clock stands still at this moment for the whole run; it does not tick on from it.
    qwl::clock::set_for_testing([at] { return at; });
}

int cmd_run(qwl::App& app, const std::string& file) {
    std::FILE* in = stdin;
    if (!file.empty() && file != "-") {
        in = std::fopen(file.c_str(), "rb");
        if (!in) {
            std::fprintf(stderr, "error: cannot open %s: %s\n", file.c_str(), std::strerror(errno));
            return 1;
        }
    }
    qwl::CallContext ctx;
    char* line = nullptr;
    size_t cap = 0;
    ssize_t n;
    // getline reuses and enlarges one buffer, so `text` is valid only until the next round and a
    // single free after the loop is enough.
    while ((n = getline(&line, &cap, in)) >= 0) {
        std::string_view text(line, static_cast<size_t>(n));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
        // Blank lines get no reply. Every other line gets exactly one, so a script can pair
        // replies with the lines it sent.
        if (text.find_first_not_of(" \t") == std::string_view::npos) continue;
        qwl::Json out;
        auto parsed = qwl::JsonIn::parse(text.begin(), text.end(), nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
            out["err"] = "each line must be a JSON object {\"cmd\": NAME, \"args\": {...}}";
        } else {
            // A missing "args" counts as an empty object. The value is a copy, so replacing file
            // arguments leaves `parsed` as it was read.
            qwl::JsonIn args = parsed.contains("args") ? parsed["args"] : qwl::JsonIn::object();
            std::string error;
            if (!load_file_arguments(args, error)) {
                out["err"] = error;
                std::string s = qwl::to_json_text(out) + "\n";
                std::fwrite(s.data(), 1, s.size(), stdout);
                // Each reply is flushed at once, because a driver on the other end of a pipe may
                // wait for it before sending its next line.
                std::fflush(stdout);
                continue;
            }
            // A line may speak for another window ("window": LABEL), so a
            // script reaches the projects of windows that have their own.
            ctx.window_label = "main";
            if (parsed.contains("window") && parsed["window"].is_string()) ctx.window_label = parsed["window"].get<std::string>();
            qwl::Reply r = qwl::dispatch_json(parsed["cmd"].get<std::string>(), args, app, ctx);
            // A reply of byte values written as a JSON array (the print PDF)
            // is taken as bytes too, so scripts need not carry it inline.
            if (r.ok() && r.kind != qwl::Reply::Kind::Bytes && parsed.contains("out") && parsed["out"].is_string())
                if (auto bytes = byte_array_reply(r.text)) {
                    r.kind = qwl::Reply::Kind::Bytes;
                    r.bytes = std::move(*bytes);
                }
            // "out" matters only for byte replies; any other successful reply is printed inline as
            // if "out" were absent.
            if (r.ok() && r.kind == qwl::Reply::Kind::Bytes && parsed.contains("out") && parsed["out"].is_string()) {
                if (write_out_file(parsed["out"].get<std::string>(), r.bytes, error)) {
                    qwl::Json written;
                    // The line printed is {"ok":{"bytes":N}}, N being the size of the reply
                    // written.
                    written["ok"]["bytes"] = r.bytes.size();
                    std::string s = qwl::to_json_text(written) + "\n";
                    std::fwrite(s.data(), 1, s.size(), stdout);
                    std::fflush(stdout);
                    continue;
                }
                // The command itself has already run; only its reply becomes an error, which falls
                // through to the "err" line below.
                r = qwl::Reply::error(error);
            }
            if (r.ok()) {
                // The reply's JSON is spliced in as text and not parsed again, so large replies
                // cost no second pass.
                std::string s = "{\"ok\":" + reply_json(r) + "}\n";
                std::fwrite(s.data(), 1, s.size(), stdout);
                std::fflush(stdout);
                continue;
            }
            out["err"] = r.text;
        }
        std::string s = qwl::to_json_text(out) + "\n";
        std::fwrite(s.data(), 1, s.size(), stdout);
        std::fflush(stdout);
    }
    std::free(line);
    if (in != stdin) std::fclose(in);
    // A failing line shows only in its own "err" reply. The exit code is 1 just when the input
    // file cannot be opened.
    return 0;
}

int real_main(int argc, char** argv) {
    std::optional<std::filesystem::path> data_dir, resource_dir;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        // An option given as the last argument, without its value, does not match here and ends
        // the loop as if it were the subcommand.
        if ((a == "--data-dir" || a == "--resource-dir") && i + 1 < argc) {
            (a == "--data-dir" ? data_dir : resource_dir) = std::filesystem::path(argv[++i]);
        } else if (a == "-h" || a == "--help") {
            usage();
            return 0;
        } else {
            // The first other word is the subcommand. Global options must stand before it, since
            // everything after it is handed to the subcommand.
            break;
        }
    }
    if (i >= argc) {
        usage();
        return 2;
    }
    std::string sub = argv[i++];
    std::vector<std::string> rest(argv + i, argv + argc);

    // Answered before an App exists, so listing the names needs neither data directory nor core.
    if (sub == "commands") {
        for (auto n : qwl::command_names()) std::printf("%.*s\n", static_cast<int>(n.size()), n.data());
        return 0;
    }

    qwl::App app;
    app.paths = qwl::resolve_app_paths(data_dir, resource_dir);
    qwl::SetupOptions opts;
    // Log lines on standard output would mix with the JSON replies.
    opts.log_to_stdout = false;
    if (sub == "call") {
        // "call --window LABEL NAME [JSON]" speaks for that window.
        std::string window = "main";
        if (rest.size() >= 2 && rest[0] == "--window") {
            window = rest[1];
            rest.erase(rest.begin(), rest.begin() + 2);
        }
        // Checked after --window and its label are removed: what remains must be NAME, with or
        // without its JSON.
        if (rest.empty() || rest.size() > 2) {
            usage();
            return 2;
        }
        qwl::start_core(app, opts);
        int rc = cmd_call(app, rest[0], rest.size() > 1 ? rest[1] : std::string("{}"), window);
        // A save may have started a backup: it finishes before the program ends.
        qwl::db::finish_backups_before_exit();
        return rc;
    }
    if (sub == "run") {
        // Comes before start_core so that the start-up work already sees the pinned time.
        pin_clock_from_environment();
        qwl::start_core(app, opts);
        int rc = cmd_run(app, rest.empty() ? std::string("-") : rest[0]);
        qwl::db::finish_backups_before_exit();
        return rc;
    }
    // The built-in names are tested first, so a registered subcommand called "call", "run" or
    // "commands" would never be reached. The core is not started here; a subcommand that needs it
    // starts it itself.
    if (const auto* extra = qwl::cli::find(sub)) return extra->run(app, opts, rest);
    std::fprintf(stderr, "error: unknown subcommand %s\n", sub.c_str());
    usage();
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    return qwl::launch([&] { return real_main(argc, argv); });
}
