// The updater module as pages call it. Checks and downloads run on a worker
// thread so the event loop keeps serving the page (and its progress
// overlay); everything they report, progress included, comes back to the
// loop in the order it happened, and the reply comes last.
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include <glib.h>

#include "lib/args.h"
#include "shell/modules/bridge.h"
#include "util/log.h"

namespace qwl::shell {

struct UpdaterState {
    // Touched on the event loop only.
    bool alive = true;
    EventModule* events = nullptr;
    std::map<std::uint64_t, updater::Offer> offers;
    std::uint64_t next_rid = 1;
    bool installing = false;
};

namespace {

// Runs `f` on the default main context, after everything posted before it.
void post(std::function<void()> f) {
    auto* boxed = new std::function<void()>(std::move(f));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        +[](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        boxed, +[](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

std::string progress_event(const char* name, Json data) {
    return to_json_text(Json{{"event", name}, {"data", std::move(data)}});
}

}  // namespace

ShellBridge::~ShellBridge() {
    // A worker may still finish later; what it posts then finds nobody.
    if (updater_) {
        updater_->alive = false;
        updater_->events = nullptr;
    }
}

std::shared_ptr<UpdaterState> ShellBridge::updater_state() {
    if (!updater_) {
        updater_ = std::make_shared<UpdaterState>();
        updater_->events = &events_;
    }
    return updater_;
}

void ShellBridge::serve(const UpdaterCheckArgs&, Done done) {
    auto state = updater_state();
    const updater::Settings settings = *backends_.updater;
    std::thread([state, settings, done = std::move(done)]() mutable {
        auto result = updater::check(settings);
        post([state, settings, result = std::move(result), done = std::move(done)]() mutable {
            if (!state->alive) return;
            if (!result) {
                log::warn("app_lib::updater", "update check failed: {}", result.error());
                return done(Reply::error(result.error()));
            }
            if (!*result) return done(Reply::json("null"));
            std::uint64_t rid = state->next_rid++;
            Json record = updater::update_record(**result, settings.current_version, rid);
            state->offers.emplace(rid, std::move(**result));
            // Every visit of the home page checks; only recent offers
            // can still be installed.
            while (state->offers.size() > 16) state->offers.erase(state->offers.begin());
            done(Reply::json(to_json_text(record)));
        });
    }).detach();
}

void ShellBridge::serve(const UpdaterDownloadAndInstallArgs& a, Done done) {
    auto state = updater_state();
    const updater::Settings settings = *backends_.updater;
    std::uint64_t rid = 0;
    std::string channel;
    if (auto e = a.rid(rid)) return done(Reply::error(*e));
    if (auto e = a.onEvent(channel)) return done(Reply::error(*e));
    if (!valid_event_name(channel))
        return done(Reply::error(kBadEventName));
    auto offer = state->offers.find(rid);
    if (offer == state->offers.end()) return done(Reply::error("no update with id " + std::to_string(rid)));
    if (state->installing) return done(Reply::error("an update is already being installed"));
    auto root = updater::running_install_root();
    if (!root) return done(Reply::error(root.error()));
    state->installing = true;
    const std::string window = a.call.ctx.window_label;
    log::info("app_lib::updater", "installing version {} for window {}", offer->second.version, window);

    auto emit = [state, window, channel](std::string payload) {
        post([state, window, channel, payload = std::move(payload)] {
            if (state->alive && state->events) state->events->emit_to(window, channel, payload);
        });
    };
    std::thread([state, settings, offer = offer->second, root = *root, emit, done = std::move(done)]() mutable {
        // Chunks are summed so that a large download sends a few events a
        // second rather than one per network read.
        using clock = std::chrono::steady_clock;
        std::uint64_t pending = 0;
        auto last = clock::now();
        auto flush = [&] {
            if (pending == 0) return;
            emit(progress_event("Progress", Json{{"chunkLength", pending}}));
            pending = 0;
            last = clock::now();
        };
        updater::Progress progress;
        progress.started = [&](std::optional<std::uint64_t> length) {
            Json data = Json::object();
            if (length) data["contentLength"] = *length;
            emit(progress_event("Started", std::move(data)));
        };
        progress.chunk = [&](std::uint64_t n) {
            pending += n;
            if (clock::now() - last >= std::chrono::milliseconds(100)) flush();
        };
        progress.finished = [&] {
            flush();
            emit(progress_event("Finished", Json::object()));
        };
        Status result = updater::download_and_install(settings, offer, root, progress);
        flush();
        post([state, result = std::move(result), done = std::move(done)]() mutable {
            if (!state->alive) return;
            state->installing = false;
            if (!result.ok()) {
                log::warn("app_lib::updater", "update failed: {}", result.error());
                return done(Reply::error(result.error()));
            }
            log::info("app_lib::updater", "update installed");
            done(Reply::json("null"));
        });
    }).detach();
}

}  // namespace qwl::shell
