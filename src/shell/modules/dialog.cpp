// The dialog module: open, save and message dialogs. What the user picks in
// an open or save dialog becomes readable (a save target also writable) for
// the rest of the run, so a page can then read or write exactly that.
#include "lib/args.h"
#include "shell/modules/bridge.h"
#include "util/file_paths.h"

namespace qwl::shell {

namespace {

Reason decode_filters(const JsonIn& v, std::vector<FileFilter>& out) {
    if (!v.is_array()) return "invalid type: " + describe_json(v) + ", expected a sequence";
    for (const auto& f : v) {
        if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
            !f["extensions"].is_array())
            return std::string("each filter is an object {name, extensions}");
        FileFilter filter{f["name"].get<std::string>(), {}};
        for (const auto& e : f["extensions"]) {
            if (!e.is_string()) return std::string("filter extensions are strings");
            filter.extensions.push_back(e.get<std::string>());
        }
        out.push_back(std::move(filter));
    }
    return std::nullopt;
}

std::optional<std::string> read_filters(const Call& call, std::vector<FileFilter>& out) {
    const JsonIn& args = *call.args.json;
    auto it = args.find("filters");
    if (it == args.end() || it->is_null()) return std::nullopt;
    if (auto r = decode_filters(*it, out)) return invalid_args("filters", call.name, *r);
    return std::nullopt;
}

// Buttons as a page may name them: "Ok", "OkCancel", {"OkCustom": label} or
// {"OkCancelCustom": [ok, cancel]}. Absent: one "Ok" button.
std::optional<std::string> read_buttons(const Call& call, MessageDialogOptions& o) {
    const JsonIn& args = *call.args.json;
    auto it = args.find("buttons");
    if (it == args.end() || it->is_null()) return std::nullopt;
    const JsonIn& b = *it;
    auto bad = [&] {
        return invalid_args("buttons", call.name,
                            "expected \"Ok\", \"OkCancel\", {\"OkCustom\": label} or {\"OkCancelCustom\": [ok, cancel]}");
    };
    if (b.is_string()) {
        if (b == "Ok") return std::nullopt;
        if (b == "OkCancel") {
            o.cancel_label = "Cancel";
            return std::nullopt;
        }
        return bad();
    }
    if (b.is_object() && b.size() == 1) {
        if (b.contains("OkCustom") && b["OkCustom"].is_string()) {
            o.ok_label = b["OkCustom"].get<std::string>();
            return std::nullopt;
        }
        if (b.contains("OkCancelCustom") && b["OkCancelCustom"].is_array() && b["OkCancelCustom"].size() == 2 &&
            b["OkCancelCustom"][0].is_string() && b["OkCancelCustom"][1].is_string()) {
            o.ok_label = b["OkCancelCustom"][0].get<std::string>();
            o.cancel_label = b["OkCancelCustom"][1].get<std::string>();
            return std::nullopt;
        }
    }
    return bad();
}

// The folder or file a dialog starts at reaches the desktop as a C string, so
// a NUL byte would silently cut it short.
std::optional<std::string> check_default_path(const Call& call, const std::optional<std::string>& path) {
    if (path && path->find('\0') != std::string::npos) return invalid_args("defaultPath", call.name, files::kPathHasNul);
    return std::nullopt;
}

}  // namespace

void ShellBridge::dialog(std::string_view command, const Call& call, Done done) {
    if (!backends_.dialogs) return done(Reply::error(command_not_found(call.name)));
    const std::string parent = call.ctx.window_label;
    auto fail = [&](const std::optional<std::string>& e) {
        if (e) done(Reply::error(*e));
        return e.has_value();
    };

    if (command == "open") {
        OpenDialogOptions o;
        std::optional<bool> directory, multiple, recursive;
        if (fail(read_arg(call, "title", o.title)) || fail(read_arg(call, "defaultPath", o.default_path)) ||
            fail(read_arg(call, "directory", directory)) || fail(read_arg(call, "multiple", multiple)) ||
            fail(read_arg(call, "recursive", recursive)) || fail(read_filters(call, o.filters)) ||
            fail(check_default_path(call, o.default_path)))
            return;
        o.directory = directory.value_or(false);
        o.multiple = multiple.value_or(false);
        o.recursive = recursive.value_or(false);
        backends_.dialogs->open(o, parent, [this, o, done](std::vector<std::string> picked) {
            Json paths = Json::array();
            for (const auto& p : picked) {
                std::filesystem::path path(p);
                if (p.empty() || !path.is_absolute()) continue;
                if (o.directory) scope_.allow_picked_folder(path, o.recursive);
                else scope_.allow_picked_file(path);
                paths.push_back(p);
            }
            if (paths.empty()) return done(Reply::json("null"));
            if (o.multiple) return done(Reply::json(to_json_text(paths)));
            done(Reply::json(to_json_text(paths[0])));
        });
        return;
    }

    if (command == "save") {
        SaveDialogOptions o;
        if (fail(read_arg(call, "title", o.title)) || fail(read_arg(call, "defaultPath", o.default_path)) ||
            fail(read_filters(call, o.filters)) || fail(check_default_path(call, o.default_path)))
            return;
        backends_.dialogs->save(o, parent, [this, done](std::optional<std::string> picked) {
            if (!picked || picked->empty() || !std::filesystem::path(*picked).is_absolute())
                return done(Reply::json("null"));
            scope_.allow_save_target(*picked);
            done(Reply::json(to_json_text(Json(*picked))));
        });
        return;
    }

    if (command == "message") {
        MessageDialogOptions o;
        std::optional<std::string> kind, ok_label;
        if (fail(read_arg(call, "message", o.message)) || fail(read_arg(call, "title", o.title)) ||
            fail(read_arg(call, "kind", kind)) || fail(read_arg(call, "okLabel", ok_label)) ||
            fail(read_arg(call, "cancelLabel", o.cancel_label)))
            return;
        if (kind) {
            if (*kind != "info" && *kind != "warning" && *kind != "error")
                return done(Reply::error(invalid_args("kind", call.name, "expected one of info, warning, error")));
            o.kind = *kind;
        }
        if (auto e = read_buttons(call, o)) return done(Reply::error(*e));
        if (ok_label && !ok_label->empty()) o.ok_label = *ok_label;
        if (o.cancel_label && o.cancel_label->empty()) o.cancel_label.reset();
        backends_.dialogs->message(o, parent, [done](std::string label) {
            done(Reply::json(to_json_text(Json(label))));
        });
        return;
    }
    done(Reply::error(command_not_found(call.name)));
}

}  // namespace qwl::shell
