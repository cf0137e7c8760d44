/*
 * Builds the running application's state in a fixed order, with start_core as the way in. States
 * that need only the configured paths are registered first, then the context is built on a thread
 * with a stack of set size, and last setup_app starts logging and opens the databases. A setup
 * step fails either by returning an error, which run_setup_hook turns into a panic, or by
 * panicking on the spot.
 */
#include "lib/app.h"

#include <cstdio>
#include <cstdlib>

#include "db/app_state.h"
#include "famous_books/library_state.h"
#include "format/engine/format_state.h"
#include "lib/panic.h"
#include "palettes/palette_state.h"
#include "spellcheck/spell_state.h"
#include "synonyms/synonym_state.h"
#include "util/log.h"
#include "util/unicode.h"

namespace qwl {

namespace {

// In bytes: 8 * 1024 * 1024 = 8388608.
inline constexpr std::size_t kConfigThreadStack = 8 * 1024 * 1024;

// Paths become text for SQLite; a path that is not cut into whole UTF-8
// sequences cannot. Only the shape is asked for, as it always was here.
bool valid_utf8_path(const std::filesystem::path& p) { return unicode::valid_utf8(p.native(), unicode::Utf8Rule::Shape); }

// The table's SQL runs on each open, and a failure there is returned just like a failed open, so
// the caller gets a connection only after both have succeeded.
Result<sql::Database> open_library(const std::string& path) {
    sql::Database db = QWL_TRY(sql::Database::open(path, sql::kOpenReadWrite));
    QWL_TRY(db.exec(famous_books::kFamousBooksTableSql));
    return db;
}

}  // namespace

// Copies folders out of app.paths, so those must be filled in before the call.
void register_core_states(App& app) {
    std::string language = "en_US";
    app.states.manage(std::make_unique<db::AppState>());
    format::FormatConfig format_config;
    format_config.data_dir = app.paths.data_dir;
    format_config.helper_script = app.paths.resource_dir / "resources" / "typst-helper" / "helper.js";
    app.states.manage(format::new_format_state(std::move(format_config)));
    app.states.manage(std::make_unique<spellcheck::SpellState>(language));
    app.states.manage(std::make_unique<synonyms::SynonymState>());
}

Context build_context_on_config_thread(std::shared_ptr<const AssetTable> assets) {
    Context result;
    // The other thread writes result, and it is read only after run_on_thread_with_stack has
    // joined that thread, so no lock is needed. The closure moves assets away, so it can do its
    // work just once.
    bool ok = run_on_thread_with_stack(kConfigThreadStack, [&] { result = build_app_context(std::move(assets)); });
    if (!ok) {
        std::fputs("quirewell: the generated configuration failed during its creation\n", stderr);
        // _Exit ends the process at once, without running atexit handlers or the destructors of
        // static objects.
        std::_Exit(kPanicExitStatus);
    }
    return result;
}

Status setup_app(App& app, const SetupOptions& options) {
    // 1. Logging comes first so every later step can be traced.
    log::Config lc;
    // Without a log folder, lc.file keeps its default.
    if (app.paths.log_dir) lc.file = *app.paths.log_dir / (std::string(kProductName) + ".log");
    lc.to_stdout = options.log_to_stdout;
    // A failed log start is returned as an error; the failures reported further down panic
    // instead.
    if (auto s = log::init(lc); !s.ok())
        return err(fmt::format("failed to initialize plugin `log`: {}", s.error()));
    log::info("app_lib", "{} {} starting", kProductName, kAppVersion);

    // 2-3. The application data folder.
    auto data = app.paths.app_data_dir();
    if (!data.ok()) panic_with("Failed to get app data dir", data.error());
    std::error_code ec;
    std::filesystem::create_directories(data.value(), ec);  // a later step reports the failure

    // 4. palettes.db, with the built-in palette rewritten (a damaged file is
    // moved aside rather than stopping every start).
    auto palette_path = data.value() / "palettes.db";
    if (!valid_utf8_path(palette_path)) panic("Invalid palette path");
    auto palettes = palettes::open_palettes_db(palette_path.string());
    if (!palettes.ok()) panic_with("Failed to init palettes DB", palettes.error());
    app.states.manage(std::make_unique<palettes::PaletteState>(std::move(palettes).take()));

    // 5. The seed library: a development copy when one is configured, else the
    // installed read-only resource (never created when missing).
    sql::Database seed;
    // The development copy goes through open_library, which runs the table's SQL on it. The
    // installed file is opened read-only without that SQL, so its table has to be there already.
    if (app.paths.dev_seed_path) {
        std::filesystem::create_directories(app.paths.dev_seed_path->parent_path(), ec);
        if (!valid_utf8_path(*app.paths.dev_seed_path)) panic("Invalid library path");
        auto s = open_library(app.paths.dev_seed_path->string());
        if (!s.ok()) panic_with("Failed to init seed library DB (dev)", s.error());
        seed = std::move(s).take();
    } else {
        auto resolved = app.paths.resolve_resource("resources/famous_books_seed.db");
        if (!resolved.ok()) panic_with("Failed to resolve famous_books seed", resolved.error());
        if (!valid_utf8_path(resolved.value())) panic("Invalid library path");
        auto s = sql::Database::open(resolved.value().string(), sql::kOpenReadOnly);
        if (!s.ok()) panic_with("Failed to open bundled seed library DB", s.error());
        seed = std::move(s).take();
    }

    // 6. The user's library.
    auto user_path = data.value() / "famous_books_user.db";
    if (!valid_utf8_path(user_path)) panic("Invalid user library path");
    // Both connections are moved into LibraryState, so it is registered only once the seed and the
    // user's library are open.
    auto user = open_library(user_path.string());
    if (!user.ok()) panic_with("Failed to init user library DB", user.error());

    // 7.
    app.states.manage(std::make_unique<famous_books::LibraryState>(std::move(seed), std::move(user).take()));
    return {};
}

void run_setup_hook(App& app, const SetupOptions& options) {
    auto s = setup_app(app, options);
    // After a failed log start the message reads "Failed to setup app: error encountered during
    // setup hook: failed to initialize plugin", followed by the plugin's name and the reason.
    if (!s.ok()) panic_with("Failed to setup app", "error encountered during setup hook: " + s.error());
}

void start_core(App& app, const SetupOptions& options, std::shared_ptr<const AssetTable> assets) {
    register_core_states(app);
    app.context = build_context_on_config_thread(std::move(assets));
    run_setup_hook(app, options);
}

}  // namespace qwl
