// Routing of page requests and the small modules (app, window, event,
// process). The file system, dialogs and the opener have their own files.
#include "shell/modules/bridge.h"

#include "db/project_files.h"

#include "lib/args.h"
#include "lib/context.h"
#include "lib/panic.h"
#include "util/json_parse.h"
#include "util/log.h"

namespace qwl::shell {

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
        module_call(name, c, once);
    } catch (const PanicUnwind& p) {
        once(Reply::error(p.message));
    } catch (const std::exception& e) {
        log::error("app_lib::shell", "{} failed: {}", name, e.what());
        once(Reply::error(e.what()));
    }
}

void ShellBridge::module_call(std::string_view name, const Call& call, Done done) {
    std::string_view rest = name.substr(kModulePrefix.size());
    std::size_t bar = rest.find('|');
    std::string_view module = rest.substr(0, bar);
    std::string_view command = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);

    if (module == "fs") return done(fs(command, call));
    if (module == "dialog") return dialog(command, call, std::move(done));
    if (module == "opener") return done(opener(command, call));
    if (module == "window" || module == "webview") return done(window(command, call));
    if (module == "event") return done(event(command, call));
    if (module == "process") return done(process(command, call, done));
    if (module == "updater") return updater(command, call, std::move(done));
    if (module == "app") {
        if (command == "version") return done(Reply::json(to_json_text(Json(kAppVersion))));
        if (command == "name") return done(Reply::json(to_json_text(Json(kProductName))));
        if (command == "identifier") return done(Reply::json(to_json_text(Json(kAppIdentifier))));
    }
    done(Reply::error(command_not_found(name)));
}

namespace {

template <class T>
bool arg(const Call& c, const char* key, T& out, Reply& failure) {
    if (auto e = read_arg(c, key, out)) {
        failure = Reply::error(*e);
        return false;
    }
    return true;
}

Reply null_reply() { return Reply::json("null"); }

}  // namespace

// ---- windows -------------------------------------------------------------------

void ShellBridge::window_gone(const std::string& label) {
    events_.forget(label);
    app_.project_slots.drop(label);
}

Reply ShellBridge::window(std::string_view command, const Call& call) {
    if (!backends_.windows) return Reply::error(command_not_found(call.name));
    WindowBackend& w = *backends_.windows;
    Reply failure;

    if (command == "create" || command == "create_webview_window") {
        std::string label, url;
        std::optional<std::string> title;
        std::optional<std::int64_t> width, height;
        std::optional<bool> resizable;
        if (!arg(call, "label", label, failure) || !arg(call, "url", url, failure) ||
            !arg(call, "title", title, failure) || !arg(call, "width", width, failure) ||
            !arg(call, "height", height, failure) || !arg(call, "resizable", resizable, failure))
            return failure;
        if (!valid_window_label(label))
            return Reply::error("window labels are 1 to 64 ASCII letters, digits, '-' or '_': " + label);
        if (w.exists(label)) return Reply::error("a window with label `" + label + "` already exists");
        // Windows only ever show the application's own pages.
        if (url.empty() || url[0] != '/' || (url.size() > 1 && (url[1] == '/' || url[1] == '\\')) ||
            url.find_first_of("\\\r\n\t") != std::string::npos || url.size() > 4096)
            return Reply::error("a window's url must be a path of the application's own pages: " + url);
        auto dimension = [](const std::optional<std::int64_t>& v, int fallback) {
            if (!v || *v <= 0) return fallback;
            return static_cast<int>(std::min<std::int64_t>(*v, 16384));
        };
        WindowRequest r{label, url, title.value_or(kProductName), dimension(width, 800), dimension(height, 600),
                        resizable.value_or(true)};
        if (auto s = w.create(r); !s.ok()) return Reply::error(s.error());
        return null_reply();
    }
    if (command == "get_all_windows") {
        Json out = Json::array();
        for (const auto& l : w.labels()) out.push_back(l);
        return Reply::json(to_json_text(out));
    }

    std::optional<std::string> label;
    if (!arg(call, "label", label, failure)) return failure;
    std::string target = label.value_or(call.ctx.window_label);
    if (!w.exists(target)) return Reply::error("window not found: " + target);
    if (command == "close") {
        if (auto s = w.close(target); !s.ok()) return Reply::error(s.error());
        // A host that lets the page store its pending work first closes the
        // window later and reports it gone itself.
        if (!w.exists(target)) window_gone(target);
        return null_reply();
    }
    if (command == "minimize") {
        if (auto s = w.minimize(target); !s.ok()) return Reply::error(s.error());
        return null_reply();
    }
    if (command == "title") return Reply::json(to_json_text(Json(w.title(target))));
    if (command == "is_minimized") return Reply::json(w.is_minimized(target) ? "true" : "false");
    if (command == "is_maximized") return Reply::json(w.is_maximized(target) ? "true" : "false");
    return Reply::error(command_not_found(call.name));
}

// ---- events ----------------------------------------------------------------------

Reply ShellBridge::event(std::string_view command, const Call& call) {
    Reply failure;
    std::string name;
    if (!arg(call, "event", name, failure)) return failure;
    if (!valid_event_name(name))
        return Reply::error("event names are 1 to 128 ASCII letters, digits, '-', '/', ':' or '_'");
    const std::string& self = call.ctx.window_label;

    if (command == "listen") {
        // The page may number its handlers itself; the reply is the number
        // that unlisten takes.
        std::optional<std::uint64_t> handler;
        if (!arg(call, "handler", handler, failure)) return failure;
        return Reply::json(std::to_string(events_.listen(self, name, handler)));
    }
    if (command == "unlisten") {
        std::optional<std::uint64_t> id, event_id;
        if (!arg(call, "id", id, failure) || !arg(call, "eventId", event_id, failure)) return failure;
        if (!id && !event_id) return Reply::error(invalid_args("eventId", call.name, "missing required key eventId"));
        events_.unlisten(self, name, event_id ? *event_id : *id);
        return null_reply();
    }
    if (command == "emit" || command == "emit_to") {
        JsonIn payload;
        if (call.args.json->contains("payload")) payload = (*call.args.json)["payload"];
        expand_binary(payload);
        std::string payload_text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        if (command == "emit") {
            events_.emit(name, payload_text);
        } else {
            std::string target;
            if (!arg(call, "target", target, failure)) return failure;
            events_.emit_to(target, name, payload_text);
        }
        return null_reply();
    }
    return Reply::error(command_not_found(call.name));
}

// ---- process -------------------------------------------------------------------------

Reply ShellBridge::process(std::string_view command, const Call& call, Done& done) {
    if (!backends_.process) return Reply::error(command_not_found(call.name));
    Reply failure;
    if (command == "exit") {
        std::optional<std::int64_t> code;
        if (!arg(call, "code", code, failure)) return failure;
        int status = code ? static_cast<int>(*code & 0xff) : 0;
        log::info("app_lib::shell", "exit requested by window {} with status {}", call.ctx.window_label, status);
        // Answer first: the backend ends the application after this request.
        done(null_reply());
        backends_.process->exit(status);
        return null_reply();  // ignored, `done` has run
    }
    if (command == "restart") {
        log::info("app_lib::shell", "restart requested by window {}", call.ctx.window_label);
        if (auto s = backends_.process->restart(); !s.ok()) return Reply::error(s.error());
        return null_reply();
    }
    return Reply::error(command_not_found(call.name));
}

}  // namespace qwl::shell
