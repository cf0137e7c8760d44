/*
 * Implements the shell's backends without a desktop. Dialogs turn their options into a JSON
 * request, pass it to ScriptedDialogs and translate the answer into what the callback expects.
 * Window changes, opened URLs, revealed files, exit and restart are appended as JSON actions to a
 * HostRecord, which the backends hold by reference, so it must outlive them. LoopbackWindows also
 * keeps a small table of titles and minimized flags so that later queries agree with earlier
 * calls.
 */
#include "shell/common/loopback_backends.h"

#include "lib/context.h"

namespace qwl::shell {

Json HostRecord::all() const {
    // Starts as an array so that an empty record gives [] and not null.
    Json out = Json::array();
    for (const auto& a : actions_) out.push_back(a);
    return out;
}

namespace {

Json filters_json(const std::vector<FileFilter>& filters) {
    Json out = Json::array();
    for (const auto& f : filters) out.push_back(Json{{"name", f.name}, {"extensions", f.extensions}});
    return out;
}

// Keeps the key in the request with a null value when the option is not set.
Json optional_text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

// Json and JsonIn are converted into each other by way of their text form.
JsonIn to_in(const Json& j) { return JsonIn::parse(j.dump()); }

}  // namespace

// ---- dialogs -----------------------------------------------------------------------

void LoopbackDialogs::open(const OpenDialogOptions& o, const std::string& parent,
                           std::function<void(std::vector<std::string>)> done) {
    Json request{{"kind", "open"},           {"window", parent},        {"title", optional_text(o.title)},
                 {"defaultPath", optional_text(o.default_path)},     {"directory", o.directory},
                 {"multiple", o.multiple},   {"recursive", o.recursive}, {"filters", filters_json(o.filters)}};
    // The answer is there at once, so done runs before open returns, unlike a dialog that waits
    // for a person.
    Json answer = answers_.answer(to_in(request));
    std::vector<std::string> picked;
    // A string is one path and an array gives its string items in order: ["/a", 3, "/b"] picks
    // "/a" and "/b". Null or any other value leaves the list empty, as if the dialog had been
    // cancelled.
    if (answer.is_string()) picked.push_back(answer.get<std::string>());
    if (answer.is_array())
        for (const auto& a : answer)
            if (a.is_string()) picked.push_back(a.get<std::string>());
    done(std::move(picked));
}

void LoopbackDialogs::save(const SaveDialogOptions& o, const std::string& parent,
                           std::function<void(std::optional<std::string>)> done) {
    Json request{{"kind", "save"},
                 {"window", parent},
                 {"title", optional_text(o.title)},
                 {"defaultPath", optional_text(o.default_path)},
                 {"filters", filters_json(o.filters)}};
    Json answer = answers_.answer(to_in(request));
    if (answer.is_string()) return done(answer.get<std::string>());
    // Anything but a string, null included, counts as no file chosen.
    done(std::nullopt);
}

void LoopbackDialogs::message(const MessageDialogOptions& o, const std::string& parent,
                              std::function<void(std::string)> done) {
    Json request{{"kind", "message"},           {"window", parent},   {"message", o.message},
                 {"title", optional_text(o.title)}, {"level", o.kind}, {"okLabel", o.ok_label},
                 {"cancelLabel", optional_text(o.cancel_label)}};
    Json answer = answers_.answer(to_in(request));
    // A label answers as itself; true is the OK button; anything else closes
    // the dialog.
    if (answer.is_string()) return done(answer.get<std::string>());
    if (answer.is_boolean() && answer.get<bool>()) return done(o.ok_label);
    // Without a cancel label the dialog has a single button, so closing it reports the OK label.
    done(o.cancel_label.value_or(o.ok_label));
}

// ---- windows -------------------------------------------------------------------------

LoopbackWindows::LoopbackWindows(HostRecord& record) : record_(record) {
    // The main window is there from the start, without a create call and without an entry in the
    // record.
    windows_.emplace("main", Window{kProductName, false});
}

std::string LoopbackWindows::page_address(const std::string& url, const std::string& label) {
    // The query has to stand before the fragment, so the address is split at "#" and joined again:
    // "index.html?x=1#/a" with label "w" becomes "index.html?x=1&qwl_window=w#/a". Without "#",
    // substr(0, npos) keeps the whole address. The label is inserted as it is, so it must hold
    // only characters that are legal in a query.
    std::size_t hash = url.find('#');
    std::string base = url.substr(0, hash);
    std::string fragment = hash == std::string::npos ? std::string() : url.substr(hash);
    return base + (base.find('?') == std::string::npos ? "?" : "&") + "qwl_window=" + label + fragment;
}

Status LoopbackWindows::create(const WindowRequest& r) {
    // A label already in use gets its entry replaced, which also clears its minimized flag.
    windows_[r.label] = Window{r.title, false};
    record_.add(Json{{"action", "create_window"},
                     {"label", r.label},
                     {"url", r.url},
                     {"title", r.title},
                     {"width", r.width},
                     {"height", r.height},
                     {"resizable", r.resizable},
                     {"page", page_address(r.url, r.label)}});
    return {};
}

Status LoopbackWindows::close(const std::string& label) {
    // Erasing an unknown label does nothing, yet the request is still recorded and reported as a
    // success.
    windows_.erase(label);
    record_.add(Json{{"action", "close_window"}, {"label", label}});
    return {};
}

Status LoopbackWindows::minimize(const std::string& label) {
    windows_[label].minimized = true;
    record_.add(Json{{"action", "minimize_window"}, {"label", label}});
    return {};
}

bool LoopbackWindows::exists(const std::string& label) const { return windows_.count(label) > 0; }

std::string LoopbackWindows::title(const std::string& label) const {
    auto it = windows_.find(label);
    // An unknown label gives an empty title, the same result as a window created with none.
    return it == windows_.end() ? std::string() : it->second.title;
}

bool LoopbackWindows::is_minimized(const std::string& label) const {
    auto it = windows_.find(label);
    return it != windows_.end() && it->second.minimized;
}

// No call in this class maximizes a window, so there is no state to look up.
bool LoopbackWindows::is_maximized(const std::string&) const { return false; }

std::vector<std::string> LoopbackWindows::labels() const {
    std::vector<std::string> out;
    // The map is ordered by key, so labels come out sorted and not in order of creation.
    for (const auto& [l, w] : windows_) out.push_back(l);
    return out;
}

// ---- opener and process -----------------------------------------------------------------

Status LoopbackOpener::open_url(const std::string& url) {
    record_.add(Json{{"action", "open_url"}, {"url", url}});
    return {};
}

Status LoopbackOpener::reveal(const std::filesystem::path& item) {
    record_.add(Json{{"action", "reveal_item_in_dir"}, {"path", item.string()}});
    return {};
}

// Returns to the caller and the process keeps running, so code after an exit request still
// executes here.
void LoopbackProcess::exit(int code) { record_.add(Json{{"action", "exit"}, {"code", code}}); }

Status LoopbackProcess::restart() {
    record_.add(Json{{"action", "restart"}});
    return {};
}

}  // namespace qwl::shell
