/*
 * Decides whether a page may call one of the shell's module commands. Authority::application()
 * builds a single policy from the grants() table, turning each module and command pair into a full
 * command name, and adds the patterns for admitted window labels. check() then tests a call's
 * origin, name and window against that policy, and uses glob_match() for the window alone.
 * Commands and windows are judged separately, so a granted command is open to every admitted
 * window.
 */
#include "shell/modules/permissions.h"

namespace qwl::shell {

std::string acl_refusal(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }

bool glob_match(std::string_view pattern, std::string_view text) {
    // Iterative matcher with one back-tracking point: the last '*' seen.
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // A mismatch after a '*' makes that star take one more character and tries again from
            // just behind it. With "a*bc" on "abbc", the b at index 2 fails against c, so p
            // returns to the b of the pattern, t is set to 2, and "bc" then matches. Earlier stars
            // need no retry, because their shortest match leaves the most text for the rest.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Only stars may be left over at the end: "print*" admits "print", while "main" against "mai"
    // still has one letter to match and fails.
    return p == pattern.size();
}

namespace {

// Module name and its commands, as pages may call them.
struct Grant {
    const char* module;
    std::vector<const char*> commands;
};

// The file-system grant is narrower than the module offers: pages read inside
// the scope, and write only the settings file and files the user picked in a
// save dialog. Removing, creating folders and handle-based access are not
// granted because no page needs them.
const std::vector<Grant>& grants() {
    static const std::vector<Grant> g = {
        {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", "shell_version"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                  "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                  "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                  "set_text", "text"}},
        {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
        {"resources", {"close"}},
        {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                  "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
        {"webview", {"create_webview_window", "get_all_webviews", "internal_toggle_devtools", "webview_position",
                     "webview_size"}},
        {"window", {"available_monitors", "close", "create", "current_monitor", "cursor_position", "get_all_windows",
                    "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                    "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                    "is_minimizable", "is_minimized", "is_resizable", "is_visible", "minimize", "monitor_from_point",
                    "outer_position", "outer_size", "primary_monitor", "scale_factor", "theme", "title"}},
        {"dialog", {"message", "open", "save"}},
        {"fs", {"exists", "read_dir", "read_file", "read_text_file", "write_file", "write_text_file"}},
        {"opener", {"open_url", "reveal_item_in_dir"}},
        {"process", {"exit", "restart"}},
        {"updater", {"check", "download", "download_and_install", "install"}},
    };
    return g;
}

}  // namespace

const Authority& Authority::application() {
    static const Authority a = [] {
        std::set<std::string, std::less<>> allowed;
        // Each entry is the whole name a page sends, such as "plugin:fs|read_file", so check()
        // needs one exact lookup and refuses any other spelling.
        for (const auto& g : grants())
            for (const char* c : g.commands) allowed.insert(std::string(kModulePrefix) + g.module + "|" + c);
        // Kept sorted and free of duplicates, as they are matched in order.
        std::vector<std::string> windows = {"analyse*", "chapters*", "heatmap*",    "import*", "main",    "pacing*",
                                            "paragraphs*", "print*",  "readability*", "stats*",  "timeflow*"};
        return Authority(std::move(windows), std::move(allowed));
    }();
    return a;
}

Authority::Authority(std::vector<std::string> window_patterns, std::set<std::string, std::less<>> allowed,
                     std::set<std::string, std::less<>> denied)
    : windows_(std::move(window_patterns)), allowed_(std::move(allowed)), denied_(std::move(denied)) {}

bool Authority::window_admitted(std::string_view label) const {
    // "stats*" admits both "stats" and "stats-2"; "main" has no star and admits that label alone.
    // With no patterns, no window is admitted.
    for (const auto& p : windows_)
        if (glob_match(p, label)) return true;
    return false;
}

Status Authority::check(std::string_view command, const CallContext& caller) const {
    // Every grant is for the application's own pages only.
    if (!caller.app_origin) return err(acl_refusal(command));
    // The denied set is asked before the allowed one, so a command in both is refused.
    // application() passes no denied set. The refusal text is the same for every cause.
    if (denied_.count(command)) return err(acl_refusal(command));
    if (!allowed_.count(command)) return err(acl_refusal(command));
    if (!window_admitted(caller.window_label)) return err(acl_refusal(command));
    return {};
}

}  // namespace qwl::shell
