// The dialog module: open, save and message dialogs. What the user picks in
// an open or save dialog becomes readable (a save target also writable) for
// the rest of the run, so a page can then read or write exactly that.
#include "lib/args.h"
#include "shell/modules/bridge.h"
#include "util/file_paths.h"

namespace qwl::shell {

// Returns the refusal text, or nullopt once every filter is accepted. Filters are appended as they
// are decoded, so after a refusal `out` may already hold the ones before it. [{"name": "Images",
// "extensions": ["png", "jpg"]}] yields one filter with two extensions; an empty array yields
// none.
Reason decode(const JsonIn& v, std::vector<FileFilter>& out) {
    if (!v.is_array()) return "invalid type: " + describe_json(v) + ", expected a sequence";
    for (const auto& f : v) {
        // Each `contains` test stands before the lookup of the same key, so a lookup only ever
        // meets a key that exists.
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

// Fills only the labels the page's choice names. "Ok" leaves `out` untouched, and a known key with
// a value of the wrong shape falls through to the error text at the end.
Reason decode(const JsonIn& b, DialogButtons& out) {
    if (b.is_string()) {
        if (b == "Ok") return std::nullopt;
        if (b == "OkCancel") {
            out.cancel_label = "Cancel";
            return std::nullopt;
        }
    } else if (b.is_object() && b.size() == 1) {
        if (b.contains("OkCustom") && b["OkCustom"].is_string()) {
            out.ok_label = b["OkCustom"].get<std::string>();
            return std::nullopt;
        }
        // The size test comes before the two indexed reads. ["Save", "Discard"] makes "Save" the
        // ok label and "Discard" the cancel label; an array of one or three is refused.
        if (b.contains("OkCancelCustom") && b["OkCancelCustom"].is_array() && b["OkCancelCustom"].size() == 2 &&
            b["OkCancelCustom"][0].is_string() && b["OkCancelCustom"][1].is_string()) {
            out.ok_label = b["OkCancelCustom"][0].get<std::string>();
            out.cancel_label = b["OkCancelCustom"][1].get<std::string>();
            return std::nullopt;
        }
    }
    return std::string(
        "expected \"Ok\", \"OkCancel\", {\"OkCustom\": label} or {\"OkCancelCustom\": [ok, cancel]}");
}

namespace {

// The folder or file a dialog starts at reaches the desktop as a C string, so
// a NUL byte would silently cut it short.
std::optional<std::string> check_default_path(const Call& call, const std::optional<std::string>& path) {
    if (path && path->find('\0') != std::string::npos) return invalid_args("defaultPath", call.name, files::kPathHasNul);
    return std::nullopt;
}

}  // namespace

// Refuses bad arguments before any dialog appears, then hands the rest to a callback that may run
// after this function has returned. The callback therefore copies `o` and `done`, while `this` is
// a plain pointer, so the bridge has to outlive an open dialog.
void ShellBridge::serve(const DialogOpenArgs& a, Done done) {
    OpenDialogOptions o;
    std::optional<bool> directory, multiple, recursive;
    std::optional<std::vector<FileFilter>> filters;
    // The defaultPath check comes last because it looks at o.default_path, which an earlier reader
    // in the list fills.
    if (auto e = first_refusal([&] { return a.title(o.title); }, [&] { return a.defaultPath(o.default_path); },
                               [&] { return a.directory(directory); }, [&] { return a.multiple(multiple); },
                               [&] { return a.recursive(recursive); }, [&] { return a.filters(filters); },
                               [&] { return check_default_path(a.call, o.default_path); }))
        return done(Reply::error(*e));
    o.directory = directory.value_or(false);
    o.multiple = multiple.value_or(false);
    o.recursive = recursive.value_or(false);
    if (filters) o.filters = std::move(*filters);
    backends_.dialogs->open(o, a.call.ctx.window_label, [this, o, done](std::vector<std::string> picked) {
        Json paths = Json::array();
        for (const auto& p : picked) {
            std::filesystem::path path(p);
            // An empty or relative entry is neither admitted nor reported, so the reply can hold
            // fewer paths than were picked.
            if (p.empty() || !path.is_absolute()) continue;
            // The grant is made before `done` runs, so a page that reads the path as soon as the
            // reply arrives is already admitted. For a folder, `recursive` decides whether deeper
            // levels count too.
            if (o.directory) scope_.allow_picked_folder(path, o.recursive);
            else scope_.allow_picked_file(path);
            paths.push_back(p);
        }
        // Answers null even when `multiple` was asked for, so a page never receives an empty
        // array.
        if (paths.empty()) return done(Reply::json("null"));
        // One picked file gives ["/d/a.txt"] with `multiple` and "/d/a.txt" without it.
        if (o.multiple) return done(Reply::json(to_json_text(paths)));
        done(Reply::json(to_json_text(paths[0])));
    });
}

// Works like the open dialog, but the single path goes into the scope's save targets, the set that
// FsScope::writable consults.
void ShellBridge::serve(const DialogSaveArgs& a, Done done) {
    SaveDialogOptions o;
    std::optional<std::vector<FileFilter>> filters;
    if (auto e = first_refusal([&] { return a.title(o.title); }, [&] { return a.defaultPath(o.default_path); },
                               [&] { return a.filters(filters); },
                               [&] { return check_default_path(a.call, o.default_path); }))
        return done(Reply::error(*e));
    if (filters) o.filters = std::move(*filters);
    backends_.dialogs->save(o, a.call.ctx.window_label, [this, done](std::optional<std::string> picked) {
        // No choice, an empty path and a relative path all answer null, and nothing is granted.
        if (!picked || picked->empty() || !std::filesystem::path(*picked).is_absolute())
            return done(Reply::json("null"));
        scope_.allow_save_target(*picked);
        done(Reply::json(to_json_text(Json(*picked))));
    });
}

void ShellBridge::serve(const DialogMessageArgs& a, Done done) {
    MessageDialogOptions o;
    std::optional<std::string> kind, ok_label;
    std::optional<DialogButtons> buttons;
    if (auto e = first_refusal([&] { return a.message(o.message); }, [&] { return a.title(o.title); },
                               [&] { return a.kind(kind); }, [&] { return a.okLabel(ok_label); },
                               [&] { return a.cancelLabel(o.cancel_label); }))
        return done(Reply::error(*e));
    if (kind) {
        // The value is matched exactly, so "Warning" is refused. Without a kind, the default of
        // MessageDialogOptions stays.
        if (*kind != "info" && *kind != "warning" && *kind != "error")
            return done(Reply::error(invalid_args("kind", a.call.name, "expected one of info, warning, error")));
        o.kind = *kind;
    }
    if (auto e = a.buttons(buttons)) return done(Reply::error(*e));
    if (buttons && buttons->ok_label) o.ok_label = *buttons->ok_label;
    if (buttons && buttons->cancel_label) o.cancel_label = *buttons->cancel_label;
    // Applied after `buttons`, so a non-empty okLabel wins: {"OkCustom": "Save"} with okLabel
    // "Keep" shows "Keep". An empty okLabel changes nothing.
    if (ok_label && !ok_label->empty()) o.ok_label = *ok_label;
    // An empty cancel label counts as none given.
    if (o.cancel_label && o.cancel_label->empty()) o.cancel_label.reset();
    backends_.dialogs->message(o, a.call.ctx.window_label, [done](std::string label) {
        done(Reply::json(to_json_text(Json(label))));
    });
}

}  // namespace qwl::shell
