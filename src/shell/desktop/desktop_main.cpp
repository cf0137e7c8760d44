// quirewell: the desktop application. Start-up runs in a fixed order: the
// process-wide states, the configuration (built on its own thread), the main
// window, then the setup hook, and only then the main loop that delivers the
// first request. A setup failure closes the window that is already open and
// ends the process with status 101 and a crash record.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <gtk/gtk.h>

#include "db/backups.h"
#include "lib/app.h"
#include "lib/context.h"
#include "lib/panic.h"
#include "shell/desktop/desktop_host.h"
#include "shell/selftest/desktop_selftest.h"
#include "shell/common/embedded_assets.h"
#include "util/log.h"

namespace {

// How long the program waits at its end for a backup job still running.

void usage(std::FILE* to) {
    std::fputs(
        "usage: quirewell [--data-dir DIR] [--resource-dir DIR] [--self-test OUT_DIR]\n"
        "       quirewell --version\n"
        "  --data-dir DIR       keep the application's data in DIR\n"
        "  --resource-dir DIR   the folder that holds resources/ (default: beside the program)\n"
        "  --self-test OUT_DIR  run the built-in checks of the windows and the bridge, print one\n"
        "                       JSON line per check, save a screenshot in OUT_DIR and exit\n",
        to);
}

// The window icon in the sizes installed beside the program.
void set_default_icons(const qwl::AppPaths& paths) {
    GList* icons = nullptr;
    for (const char* name : {"32x32.png", "128x128.png", "128x128@2x.png"}) {
        auto file = paths.resolve_resource(std::string("resources/icons/") + name);
        if (!file.ok()) continue;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.value().c_str(), nullptr);
        if (pixbuf) icons = g_list_append(icons, pixbuf);
    }
    if (!icons) return;
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
}

int real_main(int argc, char** argv) {
    qwl::shell::DesktopHost::remember_command_line(argc, argv);
    std::optional<std::filesystem::path> data_dir, resource_dir, self_test;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--version") {
            std::printf("%s %s\n", qwl::kPackageName, qwl::kAppVersion);
            return 0;
        }
        if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        }
        if ((a == "--data-dir" || a == "--resource-dir" || a == "--self-test") && i + 1 < argc) {
            std::filesystem::path value = argv[++i];
            (a == "--data-dir" ? data_dir : a == "--resource-dir" ? resource_dir : self_test) = value;
            continue;
        }
        usage(stderr);
        return 2;
    }

    g_set_prgname(qwl::kAppIdentifier);
    g_set_application_name(qwl::kProductName);

    qwl::App app;
    app.paths = qwl::resolve_app_paths(data_dir, resource_dir);
    qwl::SetupOptions options;
    options.log_to_stdout = !self_test;  // the self-test's standard output is its report

    auto assets = qwl::shell::embedded_assets();
    qwl::register_core_states(app);
    app.context = qwl::build_context_on_config_thread(assets);

    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("quirewell: cannot open a display\n", stderr);
        return 1;
    }
    set_default_icons(app.paths);

    std::optional<qwl::shell::SelfTest> probe;
    if (self_test) {
        std::error_code ec;
        std::filesystem::create_directories(*self_test, ec);
        auto data = app.paths.app_data_dir();
        probe.emplace(std::filesystem::absolute(*self_test), data.ok() ? data.value() : std::filesystem::path());
    }
    qwl::shell::DesktopOptions host_options;
    host_options.scripted = self_test.has_value();
    host_options.console_to_stdout = self_test.has_value();
    host_options.observer = probe ? &*probe : nullptr;
    qwl::shell::DesktopHost host(app, assets, host_options);
    if (probe) probe->attach(host);

    host.create_main_window();
    try {
        qwl::run_setup_hook(app, options);
    } catch (...) {
        host.destroy_all_windows();
        throw;
    }
    if (probe) probe->begin();
    int status = host.run();
    // A backup started by the last saves finishes before the process ends;
    // one cut off removes its unfinished copy and records why.
    if (!qwl::db::finish_backups_before_exit())
        qwl::log::warn("app_lib::desktop", "a backup was still running at exit; the program ends without it");
    return probe ? probe->status() : status;
}

}  // namespace

int main(int argc, char** argv) {
    return qwl::launch([&] { return real_main(argc, argv); });
}
