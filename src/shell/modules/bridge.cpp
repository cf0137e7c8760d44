// Routing of page requests and the small modules (app, window, event,
// process). The file system, dialogs, the opener and the updater have their
// own files.
#include "shell/modules/bridge.h"

#include "db/project_files.h"

#include "lib/args.h"
#include "lib/context.h"
#include "lib/panic.h"
#include "util/json_parse.h"
#include "util/log.h"

namespace qwl::shell {

namespace {

Reply null_reply() { return Reply::json("null"); }

Reply refusal(std::string text) { return Reply::error(std::move(text)); }

// The window a command is about: `label`, or the calling window.
Result<std::string> existing_window(const WindowBackend& w, const Call& call, const std::optional<std::string>& label) {
    std::string target = label.value_or(call.ctx.window_label);
    if (!w.exists(target)) return err("window not found: " + target);
    return target;
}

}  // namespace

ShellBridge::ShellBridge(App& app, BaseFolders folders, WindowEvents& sinks, ShellBackends backends,
                         const Authority& authority)
    : app_(app), scope_(std::move(folders)), events_(sinks), backends_(backends), authority_(authority) {
    // The projects folder stays listable after a restart, and when the
    // settings file comes to name another one, even outside the folders pages
    // may read anyway.
    if (const auto& data = scope_.folders().app_data)
        scope_.follow_projects_folder([data = *data] { return db::projects_folder_from_settings(data); });
}

// Commands that write a file at a path the page names may write only where
// the user chose in a save dialog during this run: a page must not be able to
// replace any file the user can write. Arguments that are missing or of the
// wrong kind are left to the dispatcher, which refuses them.
Status ShellBridge::check_written_path(std::string_view name, std::string_view body) const {
    if (name != "export_pdf") return ok_status();
    std::optional<JsonIn> parsed = parse_call_body(body);
    if (!parsed || !parsed->is_object()) return ok_status();
    auto it = parsed->find("path");
    if (it == parsed->end() || !it->is_string()) return ok_status();
    return scope_.admit_save_target(it->get<std::string>());
}

void ShellBridge::call(std::string_view name, std::string_view body, const CallContext& caller, Done done) {
    if (!is_module_command(name)) {
        // Application commands answer every window of the application, but no
        // page from anywhere else.
        if (!caller.app_origin) return done(Reply::error(kForeignOrigin));
        if (auto s = check_written_path(name, body); !s.ok()) return done(Reply::error(std::move(s).error()));
        return done(dispatch_body(name, body, app_, caller));
    }
    if (auto s = authority_.check(name, caller); !s.ok()) return done(Reply::error(s.error()));

    std::optional<JsonIn> parsed = parse_call_body(body.empty() ? std::string_view("{}") : body);
    if (!parsed || !parsed->is_object())
        return done(Reply::error(invalid_args("args", name, "expected a JSON object of arguments")));
    // Arguments may come flat or grouped under "options"; the grouped ones
    // are read as if they were given flat.
    if (auto it = parsed->find("options"); it != parsed->end() && it->is_object()) {
        JsonIn grouped = std::move(*it);
        parsed->erase("options");
        for (auto& [k, v] : grouped.items()) (*parsed)[k] = std::move(v);
    }
    Call c{name, CallArgs{&*parsed, false}, app_, caller};
    // Replies may come later (dialogs); `done` must still be called once.
    auto answered = std::make_shared<bool>(false);
    Done once = [answered, done = std::move(done)](Reply r) {
        if (*answered) return;
        *answered = true;
        done(std::move(r));
    };
    try {
        if (!dispatch_module_command(*this, c, once)) once(unserved(c));
    } catch (const PanicUnwind& p) {
        once(Reply::error(p.message));
    } catch (const std::exception& e) {
        log::error("app_lib::shell", "{} failed: {}", name, e.what());
        once(Reply::error(e.what()));
    }
}

bool ShellBridge::serves(std::string_view module) const {
    if (module == "window" || module == "webview") return backends_.windows != nullptr;
    if (module == "dialog") return backends_.dialogs != nullptr;
    if (module == "opener") return backends_.opener != nullptr;
    if (module == "process") return backends_.process != nullptr;
    if (module == "updater") return backends_.updater != nullptr;
    return true;
}

// Every window command names a window that exists, the calling one unless
// `label` says otherwise, before it is looked at further; the permitted
// window commands this shell does not serve answer only after that.
Reply ShellBridge::unserved(const Call& call) {
    std::string_view module = call.name.substr(kModulePrefix.size());
    module = module.substr(0, module.find('|'));
    if ((module == "window" || module == "webview") && serves(module)) {
        std::optional<std::string> label;
        if (auto e = read_arg(call, "label", label)) return Reply::error(*e);
        auto target = existing_window(*backends_.windows, call, label);
        if (!target.ok()) return Reply::error(std::move(target).error());
    }
    return Reply::error(command_not_found(call.name));
}

// ---- the app module -------------------------------------------------------------

Reply ShellBridge::serve(const AppVersionArgs&) { return Reply::json(to_json_text(Json(kAppVersion))); }
Reply ShellBridge::serve(const AppNameArgs&) { return Reply::json(to_json_text(Json(kProductName))); }
Reply ShellBridge::serve(const AppIdentifierArgs&) { return Reply::json(to_json_text(Json(kAppIdentifier))); }

// ---- windows -------------------------------------------------------------------

void ShellBridge::window_gone(const std::string& label) {
    events_.forget(label);
    app_.project_slots.drop(label);
}

template <class Args>
Result<std::string> ShellBridge::window_named(const Args& a) {
    std::optional<std::string> label;
    if (auto e = a.label(label)) return err(*e);
    return existing_window(*backends_.windows, a.call, label);
}

template <class Args>
Reply ShellBridge::create_window(const Args& a) {
    WindowBackend& w = *backends_.windows;
    std::string label, url;
    std::optional<std::string> title;
    std::optional<std::int64_t> width, height;
    std::optional<bool> resizable;
    if (auto e = first_refusal([&] { return a.label(label); }, [&] { return a.url(url); }, [&] { return a.title(title); },
                               [&] { return a.width(width); }, [&] { return a.height(height); },
                               [&] { return a.resizable(resizable); }))
        return refusal(*e);
    if (!valid_window_label(label))
        return refusal("window labels are 1 to 64 ASCII letters, digits, '-' or '_': " + label);
    if (w.exists(label)) return refusal("a window with label `" + label + "` already exists");
    // Windows only ever show the application's own pages.
    if (url.empty() || url[0] != '/' || (url.size() > 1 && (url[1] == '/' || url[1] == '\\')) ||
        url.find_first_of("\\\r\n\t") != std::string::npos || url.size() > 4096)
        return refusal("a window's url must be a path of the application's own pages: " + url);
    auto dimension = [](const std::optional<std::int64_t>& v, int fallback) {
        if (!v || *v <= 0) return fallback;
        return static_cast<int>(std::min<std::int64_t>(*v, 16384));
    };
    WindowRequest r{label, url, title.value_or(kProductName), dimension(width, 800), dimension(height, 600),
                    resizable.value_or(true)};
    if (auto s = w.create(r); !s.ok()) return refusal(s.error());
    return null_reply();
}

Reply ShellBridge::serve(const WebviewCreateWebviewWindowArgs& a) { return create_window(a); }
Reply ShellBridge::serve(const WindowCreateArgs& a) { return create_window(a); }

Reply ShellBridge::serve(const WindowGetAllWindowsArgs&) {
    Json out = Json::array();
    for (const auto& l : backends_.windows->labels()) out.push_back(l);
    return Reply::json(to_json_text(out));
}

Reply ShellBridge::serve(const WindowCloseArgs& a) {
    auto target = window_named(a);
    if (!target.ok()) return refusal(std::move(target).error());
    WindowBackend& w = *backends_.windows;
    if (auto s = w.close(*target); !s.ok()) return refusal(s.error());
    // A host that lets the page store its pending work first closes the
    // window later and reports it gone itself.
    if (!w.exists(*target)) window_gone(*target);
    return null_reply();
}

Reply ShellBridge::serve(const WindowMinimizeArgs& a) {
    auto target = window_named(a);
    if (!target.ok()) return refusal(std::move(target).error());
    if (auto s = backends_.windows->minimize(*target); !s.ok()) return refusal(s.error());
    return null_reply();
}

Reply ShellBridge::serve(const WindowTitleArgs& a) {
    auto target = window_named(a);
    if (!target.ok()) return refusal(std::move(target).error());
    return Reply::json(to_json_text(Json(backends_.windows->title(*target))));
}

Reply ShellBridge::serve(const WindowIsMinimizedArgs& a) {
    auto target = window_named(a);
    if (!target.ok()) return refusal(std::move(target).error());
    return Reply::json(backends_.windows->is_minimized(*target) ? "true" : "false");
}

Reply ShellBridge::serve(const WindowIsMaximizedArgs& a) {
    auto target = window_named(a);
    if (!target.ok()) return refusal(std::move(target).error());
    return Reply::json(backends_.windows->is_maximized(*target) ? "true" : "false");
}

// ---- events ----------------------------------------------------------------------

// Every event command names its event first.
template <class Args>
Result<std::string> ShellBridge::event_named(const Args& a) {
    std::string name;
    if (auto e = a.event(name)) return err(*e);
    if (!valid_event_name(name)) return err(kBadEventName);
    return name;
}

Reply ShellBridge::serve(const EventListenArgs& a) {
    auto name = event_named(a);
    if (!name.ok()) return refusal(std::move(name).error());
    // The page may number its handlers itself; the reply is the number
    // that unlisten takes.
    std::optional<std::uint64_t> handler;
    if (auto e = a.handler(handler)) return refusal(*e);
    return Reply::json(std::to_string(events_.listen(a.call.ctx.window_label, *name, handler)));
}

Reply ShellBridge::serve(const EventUnlistenArgs& a) {
    auto name = event_named(a);
    if (!name.ok()) return refusal(std::move(name).error());
    std::optional<std::uint64_t> id, event_id;
    if (auto e = a.id(id)) return refusal(*e);
    if (auto e = a.eventId(event_id)) return refusal(*e);
    if (!id && !event_id) return refusal(invalid_args("eventId", a.call.name, "missing required key eventId"));
    events_.unlisten(a.call.ctx.window_label, *name, event_id ? *event_id : *id);
    return null_reply();
}

namespace {

// The payload as every window receives it: absent is null.
std::string payload_text(const std::optional<JsonIn>& payload) {
    if (!payload) return "null";
    return payload->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

Reply ShellBridge::serve(const EventEmitArgs& a) {
    auto name = event_named(a);
    if (!name.ok()) return refusal(std::move(name).error());
    std::optional<JsonIn> payload;
    if (auto e = a.payload(payload)) return refusal(*e);
    events_.emit(*name, payload_text(payload));
    return null_reply();
}

Reply ShellBridge::serve(const EventEmitToArgs& a) {
    auto name = event_named(a);
    if (!name.ok()) return refusal(std::move(name).error());
    std::optional<JsonIn> payload;
    if (auto e = a.payload(payload)) return refusal(*e);
    std::string target;
    if (auto e = a.target(target)) return refusal(*e);
    events_.emit_to(target, *name, payload_text(payload));
    return null_reply();
}

// ---- process -------------------------------------------------------------------------

void ShellBridge::serve(const ProcessExitArgs& a, Done done) {
    std::optional<std::int64_t> code;
    if (auto e = a.code(code)) return done(refusal(*e));
    int status = code ? static_cast<int>(*code & 0xff) : 0;
    log::info("app_lib::shell", "exit requested by window {} with status {}", a.call.ctx.window_label, status);
    // Answer first: the backend ends the application after this request.
    done(null_reply());
    backends_.process->exit(status);
}

Reply ShellBridge::serve(const ProcessRestartArgs& a) {
    log::info("app_lib::shell", "restart requested by window {}", a.call.ctx.window_label);
    if (auto s = backends_.process->restart(); !s.ok()) return refusal(s.error());
    return null_reply();
}

}  // namespace qwl::shell
