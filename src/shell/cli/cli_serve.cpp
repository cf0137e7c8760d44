// quirewell-cli serve: runs the loopback host until interrupted. The first
// line on standard output is the address to open, so a harness can start it
// with --port 0 and read where it landed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <glib-unix.h>
#include <glib.h>

#include "lib/context.h"
#include "shell/cli/cli_commands.h"
#include "shell/common/embedded_assets.h"
#include "shell/loopback/loopback_host.h"

namespace {

// Accepts text only when all of it is a decimal number within min and max; otherwise out keeps its
// old value. strtoll reports overflow only through errno, hence the reset before the call. Empty
// text leaves end at the start, and "80x" leaves it at the x, so both are refused.
bool parse_size(const std::string& text, long long min, long long max, long long& out) {
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || v < min || v > max) return false;
    out = v;
    return true;
}

// The token file is the only way the token leaves the process: readable by
// its owner alone, written whole before the address is announced.
bool write_token_file(const std::string& path, const std::string& token) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The mode given to open counts only when the file is created. A file that already existed
    // keeps its old mode, so the mode is set here, before the token is written.
    bool ok = ::fchmod(fd, 0600) == 0;
    std::string text = token + "\n";
    // A short write counts as a failure; the rest is not tried again.
    ok = ok && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close runs even when an earlier step failed, so the descriptor is not leaked, and its own
    // error fails the call too.
    return ::close(fd) == 0 && ok;
}

int run_serve(qwl::App& app, const qwl::SetupOptions& options, const std::vector<std::string>& args) {
    qwl::shell::LoopbackOptions host_options;
    // The built-in updater settings are the defaults; each --update option below replaces one
    // field.
    host_options.updater = qwl::updater::built_in_settings(qwl::kAppVersion);
    std::string token_file;
    // A value that is missing or out of range makes its branch false, and the argument falls
    // through to the usage text. So "--port 70000" ends with exit code 2, just like an unknown
    // option.
    for (std::size_t i = 0; i < args.size(); ++i) {
        long long v = 0;
        if (args[i] == "--port" && i + 1 < args.size() && parse_size(args[i + 1], 0, 65535, v)) {
            host_options.port = static_cast<int>(v);
            ++i;
        } else if (args[i] == "--token-file" && i + 1 < args.size()) {
            token_file = args[++i];
        } else if (args[i] == "--max-body" && i + 1 < args.size() && parse_size(args[i + 1], 1, 1LL << 40, v)) {
            host_options.max_body = static_cast<std::size_t>(v);
            ++i;
        } else if (args[i] == "--request-timeout" && i + 1 < args.size() && parse_size(args[i + 1], 1, 86400, v)) {
            host_options.request_timeout = static_cast<unsigned>(v);
            ++i;
        } else if (args[i] == "--update-endpoint" && i + 1 < args.size()) {
            host_options.updater.endpoint = args[++i];
        } else if (args[i] == "--update-ca-file" && i + 1 < args.size()) {
            host_options.updater.fetch.ca_file = args[++i];
        } else if (args[i] == "--update-pubkey" && i + 1 < args.size()) {
            host_options.updater.pubkey = args[++i];
        } else {
            std::fprintf(stderr,
                         "usage: quirewell-cli serve [--port N] [--token-file FILE] [--max-body BYTES] "
                         "[--request-timeout SECONDS] [--update-endpoint URL] [--update-ca-file FILE] "
                         "[--update-pubkey KEY]\n");
            return 2;
        }
    }
    // Made afresh for each run. An empty token means failure, and the run stops before a host
    // exists.
    host_options.token = qwl::shell::random_token();
    if (host_options.token.empty()) {
        std::fprintf(stderr, "error: no random source for the token\n");
        return 1;
    }

    auto assets = qwl::shell::embedded_assets();
    qwl::start_core(app, options, assets);
    qwl::shell::LoopbackHost host(app, assets, host_options);
    auto port = host.start();
    if (!port.ok()) {
        std::fprintf(stderr, "error: %s\n", port.error().c_str());
        return 1;
    }
    // Done before the address is printed, so a harness that waits for that line can read the token
    // at once. If the write fails, no address appears.
    if (!token_file.empty() && !write_token_file(token_file, host_options.token)) {
        std::fprintf(stderr, "error: cannot write %s: %s\n", token_file.c_str(), std::strerror(errno));
        return 1;
    }
    std::printf("%s\n", host.base_url().c_str());
    // Standard output to a pipe is buffered, and the main loop below blocks; without the flush the
    // reader would not see the address until exit.
    std::fflush(stdout);

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    auto quit = +[](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_CONTINUE;  // removed below, with the other one
    };
    // GLib calls quit from the main loop, not inside the signal handler itself, so it may call
    // ordinary functions such as g_main_loop_quit.
    guint sigint = g_unix_signal_add(SIGINT, quit, loop);
    guint sigterm = g_unix_signal_add(SIGTERM, quit, loop);
    g_main_loop_run(loop);
    // Both sources still exist here because quit keeps its source; removing one that was already
    // gone would make GLib log a critical message.
    g_source_remove(sigint);
    g_source_remove(sigterm);
    g_main_loop_unref(loop);
    if (!token_file.empty()) ::unlink(token_file.c_str());
    return 0;
}

QWL_CLI_SUBCOMMAND("serve", run_serve,
                   "serve [--port N] [--token-file F]  serve the front end and commands on 127.0.0.1 for browser tests");

}  // namespace
