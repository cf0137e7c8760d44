/*
 * Runs checks inside the live desktop program and prints the results to standard output as lines
 * of JSON, with a plain-text tally at the end. window_created() injects a probe script into a
 * window's pages; the probe posts messages that on_message() turns into reported checks, host
 * actions or the end of the run. Host actions do what a page cannot do itself, and reply() sends
 * each result back under the id the page gave. begin() makes the host's own checks and starts the
 * time limit, and finish() closes the run once, whichever of the page or the timer gets there
 * first.
 */
#include "shell/selftest/desktop_selftest.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <csignal>
#include <unistd.h>

#include <cairo.h>
#include <gdk/gdkx.h>
#include <X11/Xatom.h>

#include "lib/panic.h"
#include "shell/desktop/gtk_guard.h"

extern "C" {
extern const unsigned char qwl_desktop_selftest_js[];
extern const unsigned char qwl_desktop_selftest_js_end[];
}

namespace qwl::shell {

namespace fs = std::filesystem;

namespace {

// Counted from begin() and covers the whole run, not a single check.
constexpr guint kTimeLimitSeconds = 150;
// Set to 1, the run ends by restarting the program through the page; the
// restarted program sees "done" and ends by closing its windows.
constexpr const char* kRestartVariable = "QWL_SELFTEST_RESTART";
// Names a closing check to run instead of the usual checks: "close" (type,
// then close the window at once), "sigterm" (type, then SIGTERM), or
// "close-failing" (type while every save fails, then close the window).
constexpr const char* kScenarioVariable = "QWL_SELFTEST_CLOSING";

std::string probe_source() {
    // The length is the distance between the two symbols, so the script needs no closing NUL byte.
    return std::string(reinterpret_cast<const char*>(qwl_desktop_selftest_js),
                       static_cast<std::size_t>(qwl_desktop_selftest_js_end - qwl_desktop_selftest_js));
}


std::string js_string(JSCValue* v) {
    // Undefined and null become an empty string here; converting them would give the words
    // "undefined" and "null". The caller keeps its reference to the value.
    if (!v || jsc_value_is_undefined(v) || jsc_value_is_null(v)) return {};
    gchar* s = jsc_value_to_string(v);
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

// Whether the window asked the window manager to show it maximised: with a
// window manager the state says so; without one (a bare X server) the
// request stays in the window's _NET_WM_STATE property.
bool maximise_requested(GtkWindow* window) {
    if (gtk_window_is_maximized(window)) return true;
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window));
    // On a display other than X11 there is no property to read, so only the window state tested
    // above counts.
    if (!gw || !GDK_IS_X11_WINDOW(gw)) return false;
    Display* d = GDK_WINDOW_XDISPLAY(gw);
    Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    Atom vert = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    Atom horz = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool v = false, h = false;
    if (XGetWindowProperty(d, GDK_WINDOW_XID(gw), state, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        // Xlib hands back 32-bit format items as an array of longs, which is the size of Atom, so
        // the cast steps through them correctly. A property that is missing or not of type ATOM
        // yields no items.
        auto* atoms = reinterpret_cast<Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            v = v || atoms[i] == vert;
            h = h || atoms[i] == horz;
        }
        XFree(data);
    }
    // Both directions are needed: a window stretched only in height is not maximised.
    return v && h;
}

}  // namespace

// Bridges WebKit's C signal to SelfTest::on_message(). The Tag passed as signal data says which
// window the message came from, as the message itself does not.
struct SelfTestCallbacks {
    static void message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* tag = static_cast<SelfTest::Tag*>(data);
        guarded("self-test", [&] { tag->self->on_message(tag->label, js_string(webkit_javascript_result_get_js_value(result))); });
    }
};

SelfTest::SelfTest(fs::path out_dir, fs::path data_dir) : out_(std::move(out_dir)), data_(std::move(data_dir)) {
    const char* r = std::getenv(kRestartVariable);
    // Only "1" asks for a restart. The restarted program inherits "done" from finish(), so this is
    // false there and the run ends by closing the windows instead of restarting again.
    restart_ = r && std::string(r) == "1";
}

void SelfTest::print(const Json& line) {
    std::string text = to_json_text(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Every check, from the page or from the host, passes through here, so the counters match the
// printed lines. A single failure also rules out the restart in finish().
void SelfTest::report(const std::string& name, bool ok, const Json& detail) {
    (ok ? passed_ : failed_)++;
    print(Json{{"check", name}, {"ok", ok}, {"detail", detail}});
}

// Has to run before the window loads its page, since a user script takes effect only in documents
// loaded after it was added.
void SelfTest::window_created(const std::string& label, WebKitWebView*, WebKitUserContentManager* content) {
    print(Json{{"event", "window-created"}, {"label", label}});
    const char* scenario = std::getenv(kScenarioVariable);
    Json config{{"home", g_get_home_dir()},
                {"outDir", out_.string()},
                {"dataDir", data_.string()},
                {"restart", restart_},
                {"scenario", scenario ? scenario : ""}};
    // The configuration is assigned ahead of the probe in the same script, so the probe can read
    // it from its first statement. JSON text serves as the JavaScript literal.
    std::string script = "window.__QWL_SELFTEST__ = " + to_json_text(config) + ";\n" + probe_source();
    WebKitUserScript* s = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, s);
    webkit_user_script_unref(s);
    // The signal handler keeps the address of this Tag, so elements of tags_ must stay where they
    // are while more windows are added, and must live as long as the content manager can send
    // messages.
    Tag& tag = tags_.emplace_back(Tag{this, label});
    // Connected before the handler is registered, so that no early message is missed. The detail
    // after "::" must equal the registered name.
    g_signal_connect(content, "script-message-received::qwlSelfTest", G_CALLBACK(SelfTestCallbacks::message), &tag);
    webkit_user_content_manager_register_script_message_handler(content, "qwlSelfTest");
}

void SelfTest::window_closed(const std::string& label) { print(Json{{"event", "window-closed"}, {"label", label}}); }

void SelfTest::begin() {
    GtkWindow* main = host_->gtk_window("main");
    if (main) {
        const char* title = gtk_window_get_title(main);
        report("main window title is Quirewell", title && std::string(title) == "Quirewell", title ? title : "");
        int w = 0, h = 0;
        // This is the size set as the window's default, not its present one, so the check holds
        // even though the window is also expected to be maximised.
        gtk_window_get_default_size(main, &w, &h);
        report("main window restores to 1280 x 800", w == 1280 && h == 800, Json{{"width", w}, {"height", h}});
        report("main window opens maximised", maximise_requested(main), nullptr);
    } else {
        report("main window exists", false, nullptr);
    }
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(host_->web_context());
    const char* dir = webkit_website_data_manager_get_base_data_directory(data);
    std::string stored = dir ? dir : "";
    // The added slash makes this a test for a folder below data_: with "/tmp/app", the path
    // "/tmp/app/web" passes and "/tmp/app2/web" does not.
    report("web storage lives in the application data folder",
           !stored.empty() && stored.rfind(data_.string() + "/", 0) == 0, stored);
    deadline_ = g_timeout_add_seconds(
        kTimeLimitSeconds,
        [](gpointer p) -> gboolean {
            auto* self = static_cast<SelfTest*>(p);
            // Cleared first, so finish() does not remove the timer that is now running; the return
            // value below removes it.
            self->deadline_ = 0;
            guarded("self-test", [&] { self->finish(false); });
            return G_SOURCE_REMOVE;
        },
        this);
}

void SelfTest::on_message(const std::string& label, const std::string& text) {
    // Parsing reports failure through the value instead of throwing, and text that is not an
    // object with a "type" is dropped without an answer.
    JsonIn m = JsonIn::parse(text, nullptr, false);
    if (m.is_discarded() || !m.is_object() || !m.contains("type")) return;
    std::string type = m.value("type", "");
    if (type == "check") {
        // Goes through text to turn the JsonIn value into the Json that report() takes; a missing
        // detail becomes null.
        Json detail = Json::parse(m.contains("detail") ? m["detail"].dump() : "null");
        report(m.value("name", "?"), m.value("ok", false), detail);
    } else if (type == "host") {
        host_action(label, m.value("id", std::int64_t{0}), m.value("action", ""),
                    m.contains("args") ? m["args"] : JsonIn::object());
    } else if (type == "finished") {
        // Works together with the "wait-finished" action in either order. The label is remembered
        // for windows that ask later, and those already waiting are answered now and then removed,
        // so each gets one answer.
        finished_.insert(label);
        auto range = waiting_.equal_range(label);
        for (auto it = range.first; it != range.second; ++it) reply(it->second.first, it->second.second, true);
        waiting_.erase(range.first, range.second);
    } else if (type == "done") {
        finish(true);
    } else if (type == "closing") {
        // A closing check: its page is about to have the window closed (or
        // the program stopped); the run ends when the window is gone.
        closing_ = true;
        // closing_ has to be set before this call, because finish() reads it to leave the closing
        // of the window to the page.
        finish(true);
    } else if (type == "restart-failed") {
        close_all();
    }
}

void SelfTest::reply(const std::string& label, std::int64_t id, const Json& result) {
    WebKitWebView* v = host_->view(label);
    // The window may have closed since the page asked; the answer is then dropped.
    if (!v) return;
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    // A JavaScript number is a double, so an id comes back exact up to 2^53. The result travels as
    // JSON text and is parsed in the page, and nothing waits for the script to finish.
    g_variant_builder_add(&args, "{sv}", "id", g_variant_new_double(static_cast<double>(id)));
    g_variant_builder_add(&args, "{sv}", "result", g_variant_new_string(to_json_text(result).c_str()));
    webkit_web_view_call_async_javascript_function(
        v, "if (window.__qwlSelfTestReply) window.__qwlSelfTestReply(id, JSON.parse(result));", -1,
        g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Carries out one request from a page. Some branches answer at once, while others pass the id on
// and answer from a later callback, so the page must match answers by id and not by order.
void SelfTest::host_action(const std::string& label, std::int64_t id, const std::string& action, const JsonIn& args) {
    if (action == "answers") {
        host_->scripted_dialogs().set_answers(args.contains("answers") ? args["answers"] : JsonIn::array());
        return reply(label, id, nullptr);
    }
    if (action == "wait-finished") {
        std::string which = args.value("label", "");
        if (finished_.count(which)) return reply(label, id, true);
        // The key is the window waited for; the value is the window that asked and its request id.
        waiting_.emplace(which, std::make_pair(label, id));
        return;
    }
    // True only once finish() has run, so the page has to send "done" before it asks.
    if (action == "may-restart") return reply(label, id, restart_ && finished_run_ && failed_ == 0);
    if (action == "foreign-view") return foreign_view(label, id);
    if (action == "drop-file") return drop_file(label, id);
    if (action == "screenshot") return screenshot(label, id, args.value("name", "window"));
    if (action == "close-window") {
        // As the window manager's close button does: a delete event.
        reply(label, id, nullptr);
        // The reply is handed over before this, since reply() finds the page through its window
        // label and has nothing to run in once the window is gone.
        if (GtkWindow* g = host_->gtk_window(label)) gtk_window_close(g);
        return;
    }
    if (action == "signal") {
        // Answered first because the signal may end the program. Any name other than "INT" sends
        // SIGTERM.
        reply(label, id, nullptr);
        ::kill(::getpid(), args.value("name", "") == "INT" ? SIGINT : SIGTERM);
        return;
    }
    if (action == "lock-file") return lock_file(label, id, args.value("path", ""));
    if (action == "clipboard-text") return clipboard_text(label, id, args);
    if (action == "pointer") return pointer(label, id, args);
    // An unknown action still gets an answer, so the page is not left waiting.
    reply(label, id, nullptr);
}

// ---- a page of another origin in a web view that belongs to no window -----------------------

namespace {

// One attempt from a foreign page, from foreign_view() until ForeignCallbacks::done() deletes it.
// refusals_before is the host's count at the start, so that only refusals made since then are
// reported.
struct Foreign {
    SelfTest* self;
    std::string label;
    std::int64_t id;
    GtkWidget* holder;
    WebKitWebView* view;
    std::uint64_t refusals_before;
    bool started = false;
};

// Body of an async function, which is why it may use await and return at its top level. It tries
// one module command and one application command, and a fetch that throws becomes a "blocked: "
// text, so both attempts yield an answer.
constexpr const char* kForeignAttempt = R"JS(
const attempt = async (command) => {
  try {
    const r = await fetch('qwl-app://localhost/__ipc/' + encodeURIComponent(command), {
      method: 'POST', headers: {'Content-Type': 'application/json'},
      body: JSON.stringify({path: 'settings.json', baseDir: 'AppData', contents: '{"foreign": true}'})});
    return 'status ' + r.status + ' ' + await r.text();
  } catch (e) { return 'blocked: ' + e; }
};
return JSON.stringify({module: await attempt('plugin:fs|write_text_file'), app: await attempt('ensure_app_data_dir')});
)JS";

}  // namespace

struct ForeignCallbacks {
    static void loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        auto* f = static_cast<Foreign*>(data);
        // Later load events are ignored once the attempt has started; a second run would end in
        // done() with f already deleted.
        if (event != WEBKIT_LOAD_FINISHED || f->started) return;
        f->started = true;
        webkit_web_view_call_async_javascript_function(view, kForeignAttempt, -1, nullptr, nullptr, nullptr, nullptr,
                                                       ForeignCallbacks::done, f);
    }
    static void done(GObject* source, GAsyncResult* result, gpointer data) {
        auto* f = static_cast<Foreign*>(data);
        guarded("self-test", [&] {
            GError* error = nullptr;
            JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            Json answer;
            if (v) {
                answer = Json::parse(js_string(v), nullptr, false);
                g_object_unref(v);
            } else {
                answer = Json{{"error", error ? error->message : "no result"}};
                g_clear_error(&error);
            }
            // Text that did not parse to an object is replaced by an empty one, so the count can
            // still be added. With 3 refusals before and 5 now, refusedByHost is 2.
            if (!answer.is_object()) answer = Json::object();
            answer["refusedByHost"] = f->self->host_foreign_refusals() - f->refusals_before;
            f->self->reply_to(f->label, f->id, answer);
        });
        // Destroying the holder takes the web view with it. This comes before the delete because
        // the view's load handler still points at f.
        gtk_widget_destroy(f->holder);
        delete f;
    }
};

std::uint64_t SelfTest::host_foreign_refusals() const { return host_->foreign_refusals(); }
void SelfTest::reply_to(const std::string& label, std::int64_t id, const Json& result) { reply(label, id, result); }

// Uses the application's own web context, so the foreign page meets the same scheme handling as
// the real windows, and an offscreen holder, so nothing appears on the desktop.
void SelfTest::foreign_view(const std::string& label, std::int64_t id) {
    auto* f = new Foreign{this, label, id, gtk_offscreen_window_new(), nullptr, host_->foreign_refusals()};
    f->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(host_->web_context()));
    gtk_container_add(GTK_CONTAINER(f->holder), GTK_WIDGET(f->view));
    gtk_widget_show_all(f->holder);
    g_signal_connect(f->view, "load-changed", G_CALLBACK(ForeignCallbacks::loaded), f);
    // The page text is supplied here and the address only sets its origin, so the document itself
    // needs no network.
    webkit_web_view_load_html(f->view, "<!doctype html><title>elsewhere</title><p>elsewhere</p>",
                              "https://foreign.example/");
}

// ---- a file dropped on the window ------------------------------------------------------------

// Dropping a file the page does not take makes the engine load the file's
// address in the window; the navigation policy must keep the window where it is.
void SelfTest::drop_file(const std::string& label, std::int64_t id) {
    WebKitWebView* v = host_->view(label);
    if (!v) return reply(label, id, nullptr);
    fs::path file = out_ / "dropped.txt";
    std::ofstream(file) << "dropped on the window\n";
    // Read before the load below, as it is the address the window must still have afterwards.
    std::string before = webkit_web_view_get_uri(v) ? webkit_web_view_get_uri(v) : "";
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    webkit_web_view_load_uri(v, uri);
    g_free(uri);
    struct Pending {
        SelfTest* self;
        std::string label, before;
        std::int64_t id;
    };
    g_timeout_add(
        1500,
        [](gpointer p) -> gboolean {
            auto* d = static_cast<Pending*>(p);
            guarded("self-test", [&] {
                // Looked up again by label, because the window may have closed during the 1.5
                // seconds allowed for a navigation. A missing view gives an empty address, which
                // counts as navigated if there was one before.
                WebKitWebView* v = d->self->host_->view(d->label);
                std::string after = v && webkit_web_view_get_uri(v) ? webkit_web_view_get_uri(v) : "";
                bool navigated = after != d->before;
                d->self->report("a dropped file does not navigate the window (host side)", !navigated,
                                Json{{"before", d->before}, {"after", after}});
                d->self->reply(d->label, d->id, Json{{"navigated", navigated}, {"before", d->before}, {"after", after}});
            });
            delete d;
            return G_SOURCE_REMOVE;
        },
        new Pending{this, label, before, id});
}

// ---- screenshot --------------------------------------------------------------------------------

void SelfTest::screenshot(const std::string& label, std::int64_t id, const std::string& name) {
    WebKitWebView* v = host_->view(label);
    if (!v) return reply(label, id, nullptr);
    struct Pending {
        SelfTest* self;
        std::string label, file;
        std::int64_t id;
    };
    // The page names the picture; only plain names, so it stays in the report folder.
    bool plain = !name.empty() && name.size() <= 40 &&
                 std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
    // For window "main", the name "settings-2" gives "main-settings-2.png", while "../x" contains
    // characters that are not plain and gives "main-window.png".
    std::string file = label + "-" + (plain ? name : std::string("window")) + ".png";
    webkit_web_view_get_snapshot(
        v, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer p) {
            auto* d = static_cast<Pending*>(p);
            guarded("self-test", [&] {
                GError* error = nullptr;
                cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
                Json answer{{"saved", false}};
                // The surface belongs to this callback and is destroyed after its size is read.
                // Without one, "saved" stays false and the error text is sent.
                if (surface) {
                    fs::path file = d->self->out_ / d->file;
                    bool saved = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
                    answer = Json{{"saved", saved},
                                  {"path", file.string()},
                                  {"width", cairo_image_surface_get_width(surface)},
                                  {"height", cairo_image_surface_get_height(surface)}};
                    cairo_surface_destroy(surface);
                } else {
                    answer["error"] = error ? error->message : "no snapshot";
                    g_clear_error(&error);
                }
                d->self->reply(d->label, d->id, answer);
            });
            delete d;
        },
        new Pending{this, label, file, id});
}

// ---- a project file nothing can write -----------------------------------------------------------

// Makes a project under the home folder immutable (chattr +i), so that every
// save to it fails, also for root; the test script clears the flag afterwards.
// An open project writes ahead to its "-wal" log, so that file is locked too.
void SelfTest::lock_file(const std::string& label, std::int64_t id, const std::string& path) {
    fs::path home = g_get_home_dir();
    fs::path file = fs::weakly_canonical(fs::path(path));
    auto rel = file.lexically_relative(fs::weakly_canonical(home));
    // Links and ".." are resolved on both sides before the comparison. With the home folder
    // "/home/u", a file "/home/u/a.qwl" gives "a.qwl" and passes, while "/home/x/a.qwl" gives
    // "../x/a.qwl" and is refused.
    bool inside = !path.empty() && !rel.empty() && *rel.begin() != "..";
    bool locked = false;
    std::string detail;
    if (inside) {
        const std::string log = file.string() + "-wal";
        const bool has_log = fs::exists(log);
        // Without a "-wal" log the fourth entry is null and ends the argument list there; with
        // one, the last entry does.
        const gchar* argv[] = {"chattr", "+i", file.c_str(), has_log ? log.c_str() : nullptr, nullptr};
        gint status = -1;
        GError* error = nullptr;
        // Waits for chattr to end, so the page learns the real outcome before it tries to save. If
        // chattr runs but exits with an error, locked is false and detail stays empty.
        if (g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                         nullptr, &status, &error))
            locked = g_spawn_check_wait_status(status, nullptr);
        else
            detail = error ? error->message : "chattr could not run";
        g_clear_error(&error);
    } else {
        detail = "not a file under the home folder";
    }
    reply(label, id, Json{{"locked", locked}, {"detail", detail}});
}

// ---- the desktop's clipboard ------------------------------------------------------------------

// The text the GTK clipboard holds, as another program pasting would get it
// (null when it holds no text). With "set", that text is put there first, so
// a later read shows whether something replaced it.
void SelfTest::clipboard_text(const std::string& label, std::int64_t id, const JsonIn& args) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (args.contains("set") && args["set"].is_string()) {
        std::string text = args["set"].get<std::string>();
        gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
    }
    struct Pending {
        SelfTest* self;
        std::string label;
        std::int64_t id;
    };
    // The text arrives later through the callback, which also runs, with a null text, when there
    // is none; that makes it the one place where Pending is freed.
    gtk_clipboard_request_text(
        clipboard,
        [](GtkClipboard*, const gchar* text, gpointer p) {
            auto* d = static_cast<Pending*>(p);
            guarded("self-test", [&] { d->self->reply(d->label, d->id, Json{{"text", text ? Json(text) : Json(nullptr)}}); });
            delete d;
        },
        new Pending{this, label, id});
}

// ---- the writer's pointer -----------------------------------------------------------------------

// Presses, moves and releases of the first mouse button at page coordinates,
// delivered to the web view as the window system's own events are: the page
// sees trusted events that count as a user's gesture, which scripted DOM
// events never do. Steps: [{"kind": "press"|"move"|"release", "x", "y"}].
void SelfTest::pointer(const std::string& label, std::int64_t id, const JsonIn& args) {
    WebKitWebView* v = host_->view(label);
    GtkWidget* widget = GTK_WIDGET(v);
    GdkWindow* window = v ? gtk_widget_get_window(widget) : nullptr;
    if (!window || !args.contains("steps") || !args["steps"].is_array())
        return reply(label, id, Json{{"sent", 0}, {"error", "no web view or no steps"}});
    GdkDevice* device = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
    int origin_x = 0, origin_y = 0;
    // Events carry screen coordinates beside those of the window. With the window at 100, 50, a
    // step at 20, 30 gets the root position 120, 80.
    gdk_window_get_origin(window, &origin_x, &origin_y);
    int sent = 0;
    guint state = 0;
    for (const auto& step : args["steps"]) {
        if (!step.is_object()) continue;
        std::string kind = step.value("kind", "");
        double x = step.value("x", 0.0), y = step.value("y", 0.0);
        GdkEventType type = kind == "press" ? GDK_BUTTON_PRESS : kind == "release" ? GDK_BUTTON_RELEASE : GDK_MOTION_NOTIFY;
        // Any other kind was given the motion type above, so it has to be skipped here, before an
        // event is made; it is not counted as sent.
        if (kind != "press" && kind != "release" && kind != "move") continue;
        GdkEvent* event = gdk_event_new(type);
        if (type == GDK_MOTION_NOTIFY) {
            // The event owns a reference to its window and gdk_event_free() releases it, hence the
            // extra reference for each event.
            event->motion.window = GDK_WINDOW(g_object_ref(window));
            event->motion.time = GDK_CURRENT_TIME;
            event->motion.x = x;
            event->motion.y = y;
            event->motion.x_root = origin_x + x;
            event->motion.y_root = origin_y + y;
            event->motion.state = state;
        } else {
            event->button.window = GDK_WINDOW(g_object_ref(window));
            event->button.time = GDK_CURRENT_TIME;
            event->button.x = x;
            event->button.y = y;
            event->button.x_root = origin_x + x;
            event->button.y_root = origin_y + y;
            event->button.button = 1;
            // An event carries the button state from just before it: a press has none, the moves
            // after it and the release have the first button set. The state for the next event is
            // therefore updated only afterwards.
            event->button.state = state;
            state = type == GDK_BUTTON_PRESS ? GDK_BUTTON1_MASK : 0;
        }
        gdk_event_set_device(event, device);
        // GTK handles the event before this returns, so it can be freed straight away. The count
        // tells what was delivered to GTK, not what the page has handled.
        gtk_main_do_event(event);
        gdk_event_free(event);
        ++sent;
    }
    reply(label, id, Json{{"sent", sent}});
}

// ---- the end ----------------------------------------------------------------------------------------

void SelfTest::finish(bool in_time) {
    // Both the page and the timer can end the run; the first to arrive decides and later calls do
    // nothing.
    if (finished_run_) return;
    finished_run_ = true;
    done_ = in_time;
    // Reported before the summary, so running out of time counts among its failures.
    if (!in_time) report("the self-test finished in its time limit", false, Json{{"seconds", kTimeLimitSeconds}});
    if (deadline_) {
        g_source_remove(deadline_);
        deadline_ = 0;
    }
    print(Json{{"summary", Json{{"passed", passed_}, {"failed", failed_}}}});
    std::printf("%d passed, %d failed\n", passed_, failed_);
    std::fflush(stdout);
    // A run out of time exits from here, without relying on a page that may no longer respond.
    if (!in_time) return host_->exit(status());
    if (closing_) return;  // the page closes the window itself
    // A clean run asked to restart lets the page restart the program, which
    // runs the checks once more; otherwise closing the windows ends it, as a
    // person closing the last window would.
    if (restart_ && failed_ == 0) {
        // Set before the page restarts the program, so that the new process inherits it. The page
        // learns from "may-restart" that it may go ahead, and if the restart fails its
        // "restart-failed" message leads to close_all().
        setenv(kRestartVariable, "done", 1);
        print(Json{{"event", "restarting"}});
        return;
    }
    close_all();
}

void SelfTest::close_all() {
    for (const auto& label : host_->labels()) (void)host_->close(label);
}

}  // namespace qwl::shell
