/*
 * Runs the application's windows on GTK and WebKitGTK: it serves pages, calls and data through
 * custom URI schemes, pushes events into pages and ends or restarts the process. GTK and WebKit
 * signals enter through DesktopCallbacks, which forwards to the host; the map from label to window
 * record is the shared state that lookups, events and caller checks rest on. A user close, a
 * window close, quit and restart first run a flush round, which asks the pages to store pending
 * saves and continues once each has answered or a timer expires. The command line must be recorded
 * before a restart can work.
 */
#include "shell/desktop/gtk_guard.h"
#include "shell/desktop/desktop_host.h"

#include <csignal>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include <glib-unix.h>

#include <libsoup/soup.h>

#include "lib/context.h"
#include "lib/panic.h"
#include "lib/schemes.h"
#include "shell/common/content_policy.h"
#include "shell/common/host_descriptor.h"
#include "updater/install.h"
#include "util/json.h"
#include "util/log.h"

namespace qwl::shell {

namespace {

constexpr const char* kLogTarget = "app_lib::desktop";
// Paths that begin with this go to the bridge as calls; the rest of the path is the call's name.
constexpr std::string_view kIpcPrefix = "/__ipc/";
// The product is 268,435,456 bytes, which still fits a 32-bit unsigned value. A body of exactly
// this size is accepted; one byte more is refused with 413.
constexpr std::size_t kMaxBody = 256u * 1024 * 1024;

// The program a restart runs again, with its arguments.
std::string g_exe;
// Owned copies of the arguments: execv wants writable char pointers, and restart() points straight
// into these strings.
std::vector<std::string> g_argv;

// substr clamps the length, so a string shorter than the prefix simply compares unequal instead of
// reading past its end.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A bare prefix test would also accept a longer host that merely begins with the origin's text.
// The origin must therefore be the whole URI or be followed by a slash, question mark or hash.
bool is_app_uri(std::string_view uri) {
    std::string origin = kAppOrigin;
    return uri == origin || starts_with(uri, origin + "/") || starts_with(uri, origin + "?") ||
           starts_with(uri, origin + "#");
}

struct Header {
    std::string name, value;
};

// Answers a scheme request in full: status, headers (Content-Type among
// them, which fetch only sees when it is in the header list) and body.
void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type,
            const std::vector<Header>& headers, std::string body) {
    // g_bytes_new copies the data, so the string may die when this function returns although
    // WebKit reads the stream later.
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), soup_status_get_phrase(status));
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Replace sets a single value, while the loop below appends. A caller that also put
    // Content-Type into the header list would send it twice, which is why serve_scheme takes it
    // out first.
    soup_message_headers_replace(h, "Content-Type", content_type.c_str());
    soup_message_headers_replace(h, "X-Content-Type-Options", "nosniff");
    for (const auto& x : headers) soup_message_headers_append(h, x.name.c_str(), x.value.c_str());
    // The response takes ownership of the header object here, so it is not released below with the
    // others.
    webkit_uri_scheme_response_set_http_headers(response, h);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // These drop our own references. The response keeps the stream and the stream keeps the bytes,
    // so the chain lives as long as WebKit needs it.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The body is the message as one JSON string, so Not Found arrives with its quotes and a page can
// parse an error the same way as a JSON reply.
void finish_error(WebKitURISchemeRequest* request, int status, std::string_view message) {
    std::string body;
    write_json_string(message, body);
    finish(request, status, "application/json", {{"Cache-Control", "no-store"}}, std::move(body));
}

// Maps a bridge reply to HTTP: JSON and bytes are both status 200 and differ in content type,
// while an error becomes 400 with its text as a JSON string. None of them may be cached, since a
// call's answer holds for that call alone.
void finish_reply(WebKitURISchemeRequest* request, const Reply& reply) {
    switch (reply.kind) {
        case Reply::Kind::Json:
            return finish(request, 200, "application/json", {{"Cache-Control", "no-store"}}, reply.text);
        case Reply::Kind::Bytes:
            return finish(request, 200, "application/octet-stream", {{"Cache-Control", "no-store"}},
                          std::string(reinterpret_cast<const char*>(reply.bytes.data()), reply.bytes.size()));
        case Reply::Kind::Error:
            return finish_error(request, 400, reply.text);
    }
}

// The request body; false when it is larger than any page may send.
bool read_body(WebKitURISchemeRequest* request, std::string& out) {
    GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
    // A request without a body is valid and leaves the output empty.
    if (!in) return true;
    char buf[65536];
    bool ok = true;
    for (;;) {
        gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
        if (n <= 0) break;
        // The size is checked before appending, so the string never grows past the limit. With
        // full 65,536-byte reads, 4,096 of them reach the limit exactly and the next byte is
        // refused.
        if (out.size() + static_cast<std::size_t>(n) > kMaxBody) {
            ok = false;
            break;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    // WebKit hands over a reference to the body stream, so it is released on the refused path as
    // well.
    g_object_unref(in);
    return ok;
}

// Copies the headers into plain pairs in the order they are iterated; a repeated name stays as
// separate entries. The header object belongs to the request and is not released here.
std::vector<std::pair<std::string, std::string>> request_headers(WebKitURISchemeRequest* request) {
    std::vector<std::pair<std::string, std::string>> out;
    SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
    if (!h) return out;
    SoupMessageHeadersIter it;
    const char *name, *value;
    soup_message_headers_iter_init(&it, h);
    while (soup_message_headers_iter_next(&it, &name, &value)) out.emplace_back(name, value);
    return out;
}

// The query is returned still percent-encoded, so an escaped ampersand inside a value cannot be
// mistaken for a separator. A missing or unparsable URI and a URI without a query all give an
// empty string.
std::string request_query(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr) : nullptr;
    if (!parsed) return {};
    const char* q = g_uri_get_query(parsed);
    std::string out = q ? q : "";
    g_uri_unref(parsed);
    return out;
}


}  // namespace

// One open window. The host's map owns the record, and its raw address is the user data of the GTK
// and WebKit signal handlers, so those handlers must be disconnected before the record is freed.
struct DesktopHost::Window {
    DesktopHost* host = nullptr;
    std::string label;
    GtkWidget* gtk = nullptr;
    WebKitWebView* view = nullptr;
    // Subscription handle for this window's events, given back when the window is destroyed.
    std::uint64_t sink = 0;
    bool minimized = false;
    // Set as soon as a close begins. The window is still in the map and on screen, but exists(),
    // labels() and close() treat it as gone, while view() and gtk_window() still find it so its
    // page can finish saving.
    bool closing = false;
    // The page is storing its pending saves before the window goes; once it
    // has answered (or the bound passed) the window may close.
    bool flushing = false;
    bool flushed = false;
};

// One request to a set of pages to store what they still have to save.
struct DesktopHost::FlushRound {
    // Two kinds of owner share a round: the host's list, and each page call still awaiting its
    // answer. That lets an answer arriving after the host is gone find valid memory and a null
    // host.
    DesktopHost* host = nullptr;  // null once the host is gone
    // Labels that have not answered yet; the round is complete when this becomes empty.
    std::set<std::string> waiting;
    std::function<void()> then;
    guint timer = 0;
    // Guards the continuation: a late answer or a second completion finds this set and does
    // nothing.
    bool done = false;
};

namespace {

// Heap record passed through one asynchronous page call. It holds a share of the round, and the
// answer callback deletes it whatever the outcome.
struct FlushCall {
    std::shared_ptr<DesktopHost::FlushRound> round;
    std::string label;
};

// Joins the strings of the report's unsaved array for the log. Other entries are skipped, so the
// array "a", 3, "b" gives "a; b"; a missing or non-array field gives an empty string.
std::string unsaved_list(const JsonIn& report) {
    std::string out;
    if (!report.contains("unsaved") || !report["unsaved"].is_array()) return out;
    for (const auto& item : report["unsaved"]) {
        if (!item.is_string()) continue;
        if (!out.empty()) out += "; ";
        out += item.get<std::string>();
    }
    return out;
}

}  // namespace

// The C entry points GTK and WebKit call; each hands over to the host.
struct DesktopCallbacks {
    static void app_scheme(WebKitURISchemeRequest* request, gpointer self) {
        guarded("qwl-app request", [&] { static_cast<DesktopHost*>(self)->serve_app(request); });
    }
    static void data_scheme(WebKitURISchemeRequest* request, gpointer self) {
        guarded("scheme request", [&] { static_cast<DesktopHost*>(self)->serve_scheme(request); });
    }
    static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) {
        // FALSE leaves the decision to WebKit's default handling, and it stands unless the host's
        // own decision replaces it.
        gboolean handled = FALSE;
        auto* w = static_cast<DesktopHost::Window*>(data);
        guarded("navigation policy", [&] { handled = w->host->decide(w, decision, type) ? TRUE : FALSE; });
        return handled;
    }
    static GtkWidget* create_view(WebKitWebView*, WebKitNavigationAction*, gpointer) {
        return nullptr;  // pages open windows through the window module only
    }
    static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* w = static_cast<DesktopHost::Window*>(data);
        // Listeners are tied to the document, not the window. Without this a reload would leave
        // the bridge counting listeners that no longer exist.
        guarded("load", [&] {
            // A new document has no listeners yet; the old one's are gone.
            if (event == WEBKIT_LOAD_STARTED) w->host->bridge_->events().forget(w->label);
        });
    }
    static gboolean permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
        webkit_permission_request_deny(request);  // no camera, location, notifications...
        return TRUE;
    }
    static gboolean web_process_crashed(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        auto* w = static_cast<DesktopHost::Window*>(data);
        guarded("web process", [&] {
            log::error(kLogTarget, "the page of window {} ended unexpectedly ({})", w->label, static_cast<int>(reason));
        });
        return FALSE;
    }
    static gboolean window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
        auto* w = static_cast<DesktopHost::Window*>(data);
        // The event reports several state bits at once. Testing the changed mask first keeps a
        // maximize or focus change from touching the minimized flag.
        if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)
            w->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        return FALSE;
    }
    static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer data) {
        auto* w = static_cast<DesktopHost::Window*>(data);
        // TRUE tells GTK not to destroy the window yet. That is how a click on the close button
        // waits for the page's saves.
        gboolean hold = FALSE;
        guarded("close request", [&] { hold = w->host->hold_close(w) ? TRUE : FALSE; });
        return hold;
    }
    static void flush_answered(GObject* source, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<FlushCall*>(data);
        guarded("pending saves", [&] {
            GError* error = nullptr;
            JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            std::string answer, failure;
            if (v) {
                // A page that defines no flush function returns null, which is no string. Answer
                // and failure then both stay empty, and the host counts the window as answered
                // without logging anything.
                if (jsc_value_is_string(v)) {
                    gchar* text = jsc_value_to_string(v);
                    answer = text ? text : "";
                    g_free(text);
                }
                g_object_unref(v);
            } else {
                failure = error ? error->message : "no answer";
                g_clear_error(&error);
            }
            // The host clears this pointer in its destructor, so an answer that arrives afterwards
            // is dropped; the call record is still freed below.
            if (call->round->host) call->round->host->flush_answered(call->round.get(), call->label, answer, failure);
        });
        delete call;
    }
    static gboolean flush_timeout(gpointer data) {
        auto* round = static_cast<DesktopHost::FlushRound*>(data);
        // The source that is running now removes itself through its return value. Clearing the id
        // first keeps flush_complete from removing it a second time.
        round->timer = 0;
        guarded("pending saves", [&] {
            for (const auto& label : round->waiting)
                log::error(kLogTarget,
                           "window {} did not say within {} ms whether its pending saves were stored; it is closed "
                           "anyway, and what it had not saved may be lost",
                           label, DesktopHost::kFlushBoundMs + DesktopHost::kFlushGraceMs);
            // The pages that stayed silent are given up on. Their later answers find the label
            // missing and are ignored.
            round->waiting.clear();
            if (round->host) round->host->flush_complete(round);
        });
        return G_SOURCE_REMOVE;
    }
    static gboolean terminate_signal(gpointer self) {
        guarded("signal", [&] { static_cast<DesktopHost*>(self)->quit(0, "SIGTERM received"); });
        // The source stays installed so a second signal during the closing is also caught, and so
        // run() can still remove it by id after the loop ends.
        return G_SOURCE_CONTINUE;
    }
    static gboolean interrupt_signal(gpointer self) {
        guarded("signal", [&] { static_cast<DesktopHost*>(self)->quit(0, "SIGINT received"); });
        return G_SOURCE_CONTINUE;
    }
    static void destroyed(GtkWidget*, gpointer data) {
        auto* w = static_cast<DesktopHost::Window*>(data);
        guarded("window closed", [&] { w->host->window_destroyed(w); });
    }
    static void download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
        // Files reach the disk only through the save dialog and the file
        // module; the engine's own downloads are not used.
        webkit_download_cancel(download);
    }
};

void DesktopHost::remember_command_line(int argc, char** argv) {
    char buf[4096];
    // readlink does not write a terminating zero, so the string is built from the returned length.
    // If the link cannot be read, argv[0] stands in, and with no arguments at all the path stays
    // empty and restart() refuses.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    g_exe = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string(argc > 0 ? argv[0] : "");
    g_argv.assign(argv, argv + argc);
}

DesktopHost::DesktopHost(App& app, std::shared_ptr<const AssetTable> assets, DesktopOptions options)
    : app_(app), assets_(std::move(assets)), options_(options) {
    // One web context for every window, its storage kept between runs in the
    // application data folder.
    std::string data_dir, cache_dir;
    // Without a data folder the paths stay empty and the context falls back to ephemeral storage:
    // the application still starts, but what pages store is lost when it ends.
    if (auto d = app_.paths.app_data_dir(); d.ok()) {
        data_dir = (d.value() / "webview").string();
        cache_dir = (d.value() / "webview" / "cache").string();
    }
    WebKitWebsiteDataManager* data =
        data_dir.empty() ? webkit_website_data_manager_new_ephemeral()
                         : webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                                           cache_dir.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    g_signal_connect(context_, "download-started", G_CALLBACK(DesktopCallbacks::download_started), this);

    // The application's origin and its two data schemes: secure, so the
    // pages are a secure context; the data schemes may be fetched from the
    // application's origin.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // Both kinds of handler receive the raw host pointer, so the host has to outlive the requests
    // made through this context.
    webkit_web_context_register_uri_scheme(context_, kAppScheme, DesktopCallbacks::app_scheme, this, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    for (const auto& entry : app_schemes()) {
        std::string scheme(entry.scheme);
        webkit_web_context_register_uri_scheme(context_, scheme.c_str(), DesktopCallbacks::data_scheme, this, nullptr);
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }

    settings_ = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings_, TRUE);
    webkit_settings_set_allow_file_access_from_file_urls(settings_, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings_, FALSE);
    webkit_settings_set_enable_developer_extras(settings_, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings_, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings_, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings_, options_.console_to_stdout);

    if (options_.scripted) {
        dialogs_ = std::make_unique<LoopbackDialogs>(scripted_);
        opener_ = std::make_unique<LoopbackOpener>(record_);
    } else {
        dialogs_ = make_gtk_dialogs([this](const std::string& label) { return gtk_window(label); });
        opener_ = make_gio_opener();
    }
    updater_settings_ = updater::built_in_settings(kAppVersion);
    // Built last because it takes raw pointers to the dialogs, the opener and the updater
    // settings, which must exist by now and outlive it. The host passes itself twice, as the
    // window backend and as the process backend.
    bridge_ = std::make_unique<ShellBridge>(app_, system_base_folders(app_.paths), sinks_,
                                            ShellBackends{dialogs_.get(), this, opener_.get(), this, &updater_settings_});
}

DesktopHost::~DesktopHost() {
    // Answers that come after the host are dropped.
    for (auto& round : rounds_) {
        // The timer holds a raw pointer to its round, which may be freed when the list is cleared,
        // so it has to be removed first. The round's continuation is not run.
        if (round->timer) g_source_remove(round->timer);
        round->timer = 0;
        round->host = nullptr;
    }
    rounds_.clear();
    // Destroying a window calls back into window_destroyed, which uses the bridge, the event sinks
    // and the map. It therefore happens while those members are alive and before the settings and
    // context are released.
    destroy_all_windows();
    if (settings_) g_object_unref(settings_);
    if (context_) g_object_unref(context_);
}

// ---- windows --------------------------------------------------------------------------

DesktopHost::Window* DesktopHost::make_window(const WindowRequest& r, bool maximized, WebKitWebView* related) {
    // The address is taken from the unique pointer before it moves into the map. The move keeps
    // the object in place, so the pointer given to the signal handlers stays valid.
    auto owned = std::make_unique<Window>();
    Window* w = owned.get();
    w->host = this;
    w->label = r.label;

    // Each window has its own content manager: the descriptor names its label.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    HostDescriptor d;
    d.kind = "desktop";
    d.ipc_base = "";
    d.label = r.label;
    if (!updater_settings_.download_page.empty()) d.download_page = updater_settings_.download_page;
    std::string script = host_descriptor_script(d);
    WebKitUserScript* descriptor =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    // The script runs at document start, before the page's own scripts, so they can read the
    // descriptor from their first line. It goes into the top frame alone; embedded frames do not
    // get it.
    webkit_user_content_manager_add_script(content, descriptor);
    webkit_user_script_unref(descriptor);

    // A secondary window shares the web process of the window it relates to.
    GObject* view_object =
        related ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", content,
                                        "settings", settings_, nullptr))
                : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                                        "settings", settings_, nullptr));
    w->view = WEBKIT_WEB_VIEW(view_object);
    // The observer sees the view and its content manager before anything loads, so it can add its
    // own hooks in time for the first document.
    if (options_.observer) options_.observer->window_created(r.label, w->view, content);
    g_object_unref(content);

    g_signal_connect(w->view, "decide-policy", G_CALLBACK(DesktopCallbacks::decide_policy), w);
    g_signal_connect(w->view, "create", G_CALLBACK(DesktopCallbacks::create_view), w);
    g_signal_connect(w->view, "load-changed", G_CALLBACK(DesktopCallbacks::load_changed), w);
    g_signal_connect(w->view, "permission-request", G_CALLBACK(DesktopCallbacks::permission_request), w);
    g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(DesktopCallbacks::web_process_crashed), w);

    w->gtk = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w->gtk), r.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(w->gtk), r.width, r.height);
    gtk_window_set_resizable(GTK_WINDOW(w->gtk), r.resizable);
    // A new widget starts with a floating reference, which the container takes over. The window
    // thus owns the view, and destroying the window releases it.
    gtk_container_add(GTK_CONTAINER(w->gtk), GTK_WIDGET(w->view));
    if (maximized) gtk_window_maximize(GTK_WINDOW(w->gtk));
    g_signal_connect(w->gtk, "window-state-event", G_CALLBACK(DesktopCallbacks::window_state), w);
    g_signal_connect(w->gtk, "delete-event", G_CALLBACK(DesktopCallbacks::delete_event), w);
    g_signal_connect(w->gtk, "destroy", G_CALLBACK(DesktopCallbacks::destroyed), w);

    w->sink = sinks_.subscribe(r.label, [this, label = r.label](const WindowEvent& e) { deliver(label, e); });
    // The record must be in the map before the page loads: caller_of finds the calling window
    // through it, and serve_app answers 403 to a view it cannot match.
    windows_.emplace(r.label, std::move(owned));

    // The request's URL is appended to the origin as it is, so it has to begin with a slash; the
    // main window passes a single one.
    std::string url = std::string(kAppOrigin) + r.url;
    webkit_web_view_load_uri(w->view, url.c_str());
    gtk_widget_show_all(w->gtk);
    gtk_widget_grab_focus(GTK_WIDGET(w->view));
    log::info(kLogTarget, "window {} opened at {}", r.label, r.url);
    return w;
}

// The maximized state comes from the configuration and is passed apart from the request, and there
// is no related view, so this window is created directly on the shared web context.
void DesktopHost::create_main_window() {
    const WindowConfig& c = app_.context.main_window;
    make_window(WindowRequest{c.label, "/", c.title, c.width, c.height, true}, c.maximized, nullptr);
}

void DesktopHost::destroy_all_windows() {
    // Collect the widgets first: each destroy erases its entry from the map through
    // window_destroyed, which would invalidate an iterator over it.
    std::vector<GtkWidget*> all;
    for (auto& [label, w] : windows_) all.push_back(w->gtk);
    for (GtkWidget* g : all) gtk_widget_destroy(g);
}

// Final step of each close, run from the widget's destroy signal. The label is copied at once
// because erasing the map entry frees the record it came from, and the log and observer still need
// it.
void DesktopHost::window_destroyed(Window* w) {
    std::string label = w->label;
    // Nothing may reach this window's record once it is gone.
    g_signal_handlers_disconnect_by_data(w->view, w);
    g_signal_handlers_disconnect_by_data(w->gtk, w);
    sinks_.unsubscribe(w->sink);
    bridge_->window_gone(label);
    windows_.erase(label);  // frees w
    log::info(kLogTarget, "window {} closed", label);
    if (options_.observer) options_.observer->window_closed(label);
    // Closing the last window ends the application.
    if (windows_.empty() && gtk_main_level() > 0) gtk_main_quit();
}

int DesktopHost::run() {
    // With no window open nothing would ever end the loop, so it is not entered.
    if (windows_.empty()) return exit_status_;
    // A stop asked by signal goes the same careful way as the last window closing.
    guint term = g_unix_signal_add(SIGTERM, DesktopCallbacks::terminate_signal, this);
    guint intr = g_unix_signal_add(SIGINT, DesktopCallbacks::interrupt_signal, this);
    gtk_main();
    g_source_remove(term);
    g_source_remove(intr);
    return exit_status_;
}

// ---- storing what the pages still have to save ---------------------------------------------

void DesktopHost::flush_then(const std::vector<std::string>& labels, std::function<void()> then) {
    // Starts one round: sends the request to each page, then runs the continuation once, after the
    // last answer or the timeout. Answers arrive through the main loop, so the waiting set is
    // filled completely before the first one is handled.
    auto round = std::make_shared<FlushRound>();
    round->host = this;
    round->then = std::move(then);
    // The page answers with a report (JSON text): what it stored and what it could not.
    static constexpr const char* body =
        "return typeof window.__QWL_FLUSH_SAVES__ === 'function' ? await window.__QWL_FLUSH_SAVES__(boundMs) : null;";
    for (const auto& label : labels) {
        WebKitWebView* v = view(label);
        // A label whose window is already gone is skipped; waiting for it would hold the round
        // until the timer ran out.
        if (!v) continue;
        round->waiting.insert(label);
        GVariantBuilder args;
        g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&args, "{sv}", "boundMs", g_variant_new_double(kFlushBoundMs));
        // The script runs as an async function, so its await finishes before the callback fires.
        // The length -1 means the text ends at its zero byte, and boundMs reaches the script as a
        // named argument.
        webkit_web_view_call_async_javascript_function(v, body, -1, g_variant_builder_end(&args), nullptr, nullptr,
                                                       nullptr, DesktopCallbacks::flush_answered,
                                                       new FlushCall{round, label});
    }
    // Nobody to ask: the continuation runs right here, before this function returns. Callers must
    // be ready for that, so they set their own state before calling.
    if (round->waiting.empty()) {
        round->done = true;
        round->then();
        return;
    }
    // The page is told the bound alone; the grace on top gives its answer time to travel back. The
    // timer's raw pointer stays valid because the round goes into the host's list next, and the
    // timer is removed before the round leaves it.
    round->timer = g_timeout_add(kFlushBoundMs + kFlushGraceMs, DesktopCallbacks::flush_timeout, round.get());
    rounds_.push_back(std::move(round));
}

void DesktopHost::flush_answered(FlushRound* round, const std::string& label, const std::string& answer,
                                 const std::string& error) {
    // erase returns 0 for a label that has already answered or was given up on, so a duplicate or
    // late answer cannot complete the round twice.
    if (round->done || !round->waiting.erase(label)) return;
    if (!error.empty()) {
        // A page that is gone (its process ended) or failed to answer.
        log::warn(kLogTarget, "window {} could not be asked to store its pending saves: {}", label, error);
    } else if (!answer.empty()) {
        // Exceptions are switched off for parsing, so malformed text yields a value that is not an
        // object and lands in the error branch below.
        JsonIn report = JsonIn::parse(answer, nullptr, false);
        if (report.is_object() && report.value("ok", false)) {
            log::info(kLogTarget, "window {}: every pending save stored", label);
        } else {
            std::string unsaved = report.is_object() ? unsaved_list(report) : "";
            log::error(kLogTarget, "window {} closes with work that could not be saved: {}", label,
                       unsaved.empty() ? std::string("(the page did not say what)") : unsaved);
        }
    }
    // A failed or incomplete save is logged but still counts as an answer, so a page that cannot
    // save does not keep its window open.
    if (round->waiting.empty()) flush_complete(round);
}

void DesktopHost::flush_complete(FlushRound* round) {
    if (round->done) return;
    // Set before the continuation runs, so that anything it triggers finds the round finished.
    round->done = true;
    if (round->timer) g_source_remove(round->timer);
    round->timer = 0;
    // Erasing the list entry may drop the last owner, yet the continuation called below lives
    // inside the round. This local share keeps it alive until the call returns.
    std::shared_ptr<FlushRound> keep;
    for (auto it = rounds_.begin(); it != rounds_.end(); ++it) {
        if (it->get() == round) {
            keep = *it;
            rounds_.erase(it);
            break;
        }
    }
    if (round->then) round->then();
}

// Decides whether a close request must wait. The first click starts the flush and is held; a
// second click during the flush is held without starting another; once flushed is set, the close
// goes through.
bool DesktopHost::hold_close(Window* w) {
    if (w->flushed) return false;  // stored (or given up on): let it close
    if (!w->flushing) begin_close(w);
    return true;
}

void DesktopHost::begin_close(Window* w) {
    // Both flags are set before the flush because its continuation may run at once. The
    // continuation captures the label, not the record, since the window may have been destroyed by
    // the time it runs.
    w->flushing = true;
    w->closing = true;
    flush_then({w->label}, [this, label = w->label] { destroy_later(label); });
}

void DesktopHost::destroy_later(const std::string& label) {
    auto it = windows_.find(label);
    // The window may already have gone another way, for example through quit, while its page was
    // answering.
    if (it == windows_.end()) return;
    it->second->flushed = true;
    it->second->closing = true;
    // The window may be the caller of a request still being answered: it
    // goes once the loop is idle.
    GtkWidget* gtk = it->second->gtk;
    // The extra reference keeps the pointer valid until the idle call, even if the window is
    // destroyed in between; it is dropped there.
    g_object_ref(gtk);
    g_idle_add(
        [](gpointer p) -> gboolean {
            gtk_widget_destroy(GTK_WIDGET(p));
            g_object_unref(p);
            return G_SOURCE_REMOVE;
        },
        gtk);
}

void DesktopHost::quit(int status, const std::string& why) {
    // Stored before the check below, so the latest call decides what run() returns even when the
    // closing is already under way.
    exit_status_ = status;
    if (quitting_) {
        log::info(kLogTarget, "{}: already closing", why);
        return;
    }
    quitting_ = true;
    log::info(kLogTarget, "{}: the windows store their pending saves, then the application ends", why);
    std::vector<std::string> all;
    for (auto& [label, w] : windows_) {
        // Marking each window as flushing keeps a click on its close button from starting a
        // separate round; such a close is held until this one ends.
        w->flushing = true;
        w->closing = true;
        all.push_back(label);
    }
    flush_then(all, [this] {
        // Quitting may come from inside a request that a page made, and the continuation may run
        // immediately. The idle step lets that request unwind before its window is destroyed.
        g_idle_add(
            [](gpointer p) -> gboolean {
                auto* self = static_cast<DesktopHost*>(p);
                guarded("quit", [&] {
                    for (auto& [label, w] : self->windows_) w->flushed = true;
                    self->destroy_all_windows();
                    // Destroying the last window already ends the loop; this covers a quit when no
                    // window was open. The level check matters because gtk_main_quit is valid only
                    // inside a running loop.
                    if (gtk_main_level() > 0) gtk_main_quit();
                });
                return G_SOURCE_REMOVE;
            },
            this);
    });
}

// Linear search from a view back to its record; null means the view belongs to none of the host's
// windows, which caller_of treats as a foreign caller.
DesktopHost::Window* DesktopHost::find(WebKitWebView* view) const {
    for (const auto& [label, w] : windows_)
        if (w->view == view) return w.get();
    return nullptr;
}

WebKitWebView* DesktopHost::view(const std::string& label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second->view;
}

GtkWindow* DesktopHost::gtk_window(const std::string& label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : GTK_WINDOW(it->second->gtk);
}

Status DesktopHost::create(const WindowRequest& r) {
    // Relate the new window to the one labelled main, or else to the first in the map. With no
    // windows the pointer stays null and make_window uses the shared context instead.
    WebKitWebView* related = view("main");
    if (!related && !windows_.empty()) related = windows_.begin()->second->view;
    make_window(r, false, related);
    return {};
}

Status DesktopHost::close(const std::string& label) {
    auto it = windows_.find(label);
    // A window that is already closing is reported as not found, so a repeated call cannot start a
    // second round for it.
    if (it == windows_.end() || it->second->closing) return err("window not found: " + label);
    // Like a close by the user: the page stores what it still has to save first.
    begin_close(it->second.get());
    return {};
}

Status DesktopHost::minimize(const std::string& label) {
    GtkWindow* g = gtk_window(label);
    if (!g) return err("window not found: " + label);
    gtk_window_iconify(g);
    // Set here without waiting for the window-state event, so is_minimized() is right as soon as
    // this returns; later events keep the flag current.
    windows_.at(label)->minimized = true;
    return {};
}

bool DesktopHost::exists(const std::string& label) const {
    auto it = windows_.find(label);
    return it != windows_.end() && !it->second->closing;
}

// An unknown label and a window without a title both give an empty string.
std::string DesktopHost::title(const std::string& label) const {
    GtkWindow* g = gtk_window(label);
    const char* t = g ? gtk_window_get_title(g) : nullptr;
    return t ? t : "";
}

// Reads the tracked flag, whereas is_maximized() asks GTK directly. Both answer false for an
// unknown label.
bool DesktopHost::is_minimized(const std::string& label) const {
    auto it = windows_.find(label);
    return it != windows_.end() && it->second->minimized;
}

bool DesktopHost::is_maximized(const std::string& label) const {
    GtkWindow* g = gtk_window(label);
    return g && gtk_window_is_maximized(g);
}

std::vector<std::string> DesktopHost::labels() const {
    std::vector<std::string> out;
    for (const auto& [label, w] : windows_)
        if (!w->closing) out.push_back(label);
    return out;
}

// ---- process ---------------------------------------------------------------------------

void DesktopHost::exit(int code) { quit(code, "exit requested"); }

Status DesktopHost::restart() {
    if (g_exe.empty()) return err("cannot restart: the program's path is unknown");
    // The pages store what they still have to save before this process is
    // replaced. The loop runs meanwhile, so their saves are served; the
    // restarting request itself is answered only if the restart fails.
    bool stored = false;
    // With no page to ask, the continuation runs inside the call and the loop below is skipped.
    // Capturing the local by reference works because this function does not go on until it is set.
    flush_then(labels(), [&stored] { stored = true; });
    while (!stored) g_main_context_iteration(nullptr, TRUE);
    // The saved path names the folder this process started from; after an
    // update the link names the new one, so the program is started through it.
    const std::string program = updater::program_through_link(g_exe).string();
    log::info(kLogTarget, "restarting {}", program);
    // A successful execv replaces the process image without running destructors or exit handlers,
    // so the log has to be closed by hand first.
    log::shutdown();
    std::vector<char*> argv;
    for (auto& a : g_argv) argv.push_back(a.data());
    // execv finds the end of the argument list by this null pointer. The first argument is still
    // the name originally given, while the file to run is named separately.
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    // Reached only when execv failed, since it does not return on success.
    return err(std::string("cannot restart: ") + std::strerror(errno));
}

// ---- requests ---------------------------------------------------------------------------

// The calling window is the web view the engine names; the call is the
// application's own when that view is one of ours, shows the application's
// origin, and the request names no other origin.
CallContext DesktopHost::caller_of(WebKitURISchemeRequest* request) const {
    CallContext c;
    WebKitWebView* v = webkit_uri_scheme_request_get_web_view(request);
    Window* w = v ? find(v) : nullptr;
    // The label is filled in even when the origin check fails, because the two are used
    // separately: pages need just a known window, while calls and data requests need app_origin.
    c.window_label = w ? w->label : "";
    const char* uri = v ? webkit_web_view_get_uri(v) : nullptr;
    bool ok = w != nullptr && uri && is_app_uri(uri);
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
        const char* origin = soup_message_headers_get_one(h, "Origin");
        // An absent Origin header changes nothing; one that is present must equal the
        // application's origin exactly, so even the text null is refused.
        if (origin && std::string_view(origin) != kAppOrigin) ok = false;
    }
    c.app_origin = ok;
    return c;
}

void DesktopHost::serve_app(WebKitURISchemeRequest* request) {
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    std::string path = raw_path && *raw_path ? raw_path : "/";
    std::string method = webkit_uri_scheme_request_get_http_method(request)
                             ? webkit_uri_scheme_request_get_http_method(request)
                             : "GET";
    CallContext caller = caller_of(request);

    // This test comes before the one for "/__" below, which would otherwise answer each call with
    // 404. Method and origin are checked before the body is read, so a refused call costs no
    // memory for its body.
    if (starts_with(path, kIpcPrefix)) {
        if (method != "POST") return finish_error(request, 405, "Method Not Allowed");
        if (!caller.app_origin) {
            ++foreign_refusals_;
            log::warn(kLogTarget, "refused a call from outside the application's pages");
            return finish_error(request, 403, kForeignOrigin);
        }
        std::string body;
        if (!read_body(request, body)) return finish_error(request, 413, "Request body too large");
        // Dropping the seven characters of the prefix leaves the name: /__ipc/save becomes save,
        // and percent escapes are decoded after that.
        std::string name = percent_decode_lossy(path.substr(kIpcPrefix.size()));
        // The reply may come after this handler has returned, so the request is kept alive by its
        // own reference. The callback gives it back, which means it has to run exactly once per
        // call.
        g_object_ref(request);
        bridge_->call(name, body, caller, [request](Reply reply) {
            guarded("reply", [&] { finish_reply(request, reply); });
            g_object_unref(request);
        });
        return;
    }
    // The remaining paths with this prefix are reserved and never looked up among the assets.
    if (starts_with(path, "/__")) return finish_error(request, 404, "Not Found");
    if (method != "GET" && method != "HEAD") return finish_error(request, 405, "Method Not Allowed");
    // Pages load only into the application's own windows.
    if (caller.window_label.empty()) {
        ++foreign_refusals_;
        return finish_error(request, 403, kForeignOrigin);
    }
    auto served = serve_asset(*assets_, path);
    if (!served.ok()) return finish_error(request, 404, served.error());
    ServedAsset& a = served.value();
    std::vector<Header> headers = {{"Cache-Control", "no-cache"}};
    // rfind with position 0 is a prefix test, so a type with a charset after it also matches. The
    // policy is built from the page's body, which is why it is attached per document.
    if (a.content_type.rfind("text/html", 0) == 0)
        headers.push_back({"Content-Security-Policy", content_security_policy(a.body, {"qwl:", "qwl-image:"})});
    // Cleared after the policy was computed, so HEAD carries the same headers as GET would.
    if (method == "HEAD") a.body.clear();
    finish(request, 200, a.content_type, headers, std::move(a.body));
}

// Serves the data schemes. Unlike a page load, these need the full origin check, made before the
// body is read. The handler's answer is complete when it returns, so the request needs no extra
// reference here.
void DesktopHost::serve_scheme(WebKitURISchemeRequest* request) {
    CallContext caller = caller_of(request);
    if (!caller.app_origin) {
        ++foreign_refusals_;
        return finish_error(request, 403, kForeignOrigin);
    }
    SchemeRequest req;
    req.method = webkit_uri_scheme_request_get_http_method(request) ? webkit_uri_scheme_request_get_http_method(request)
                                                                     : "GET";
    const char* p = webkit_uri_scheme_request_get_path(request);
    req.path = p && *p ? p : "/";
    req.query = request_query(request);
    req.headers = request_headers(request);
    if (!read_body(request, req.body)) return finish_error(request, 413, "Request body too large");
    req.caller = caller;
    const char* scheme = webkit_uri_scheme_request_get_scheme(request);
    SchemeResponse r = handle_scheme_request(app_, scheme ? scheme : "", req);
    std::string type = "application/octet-stream";
    std::vector<Header> headers;
    for (const auto& [k, v] : r.headers) {
        // Header names are compared without regard to case. The content type is pulled out because
        // finish() writes that header itself; without one, the body goes out as plain bytes.
        if (g_ascii_strcasecmp(k.c_str(), "Content-Type") == 0) type = v;
        else headers.push_back({k, v});
    }
    finish(request, r.status, type, headers, std::move(r.body));
}

// ---- events and navigation ----------------------------------------------------------------

void DesktopHost::deliver(const std::string& label, const WindowEvent& e) {
    // The view is looked up by label for each event, so an event for a window that has gone is
    // dropped.
    WebKitWebView* v = view(label);
    if (!v) return;
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(e.name.c_str()));
    // The payload travels as a string argument and is parsed in the page. Nothing from the event
    // is pasted into the script text, so quotes in it cannot break the code.
    g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(e.payload_json.c_str()));
    static constexpr const char* body =
        "if (typeof window.__QWL_DELIVER_EVENT__ === 'function') "
        "window.__QWL_DELIVER_EVENT__(event, JSON.parse(payload));";
    // No callback is given: delivery is not confirmed, and a page that has not defined the
    // receiver yet ignores the event.
    webkit_web_view_call_async_javascript_function(v, body, -1, g_variant_builder_end(&args), nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
}

bool DesktopHost::decide(Window* w, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    // Other decision types, such as those about a response, are left to WebKit's default by
    // returning false.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return false;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    std::string uri = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";

    // Only navigation inside an existing view is allowed here. A request for a new window fails
    // this test even for an application URI, and is ignored below.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (is_app_uri(uri) || uri == "about:blank" || uri == "about:srcdoc" ||
         starts_with(uri, std::string("blob:") + kAppOrigin + "/"))) {
        webkit_policy_decision_use(decision);
        return true;
    }
    // Everything else stays out of the application's windows. A web, mail
    // or telephone link the user followed goes to the desktop instead.
    webkit_policy_decision_ignore(decision);
    bool external = starts_with(uri, "http://") || starts_with(uri, "https://") || starts_with(uri, "mailto:") ||
                    starts_with(uri, "tel:");
    // The user gesture is required so that a script cannot launch the browser or mail program by
    // itself. An https link that was clicked is opened outside; the same address set by a timer is
    // just logged as refused.
    if (external && webkit_navigation_action_is_user_gesture(action)) {
        if (auto s = opener_->open_url(uri); !s.ok()) log::warn(kLogTarget, "cannot open {}: {}", uri, s.error());
    } else {
        // The URI is cut to 200 characters because a data URI, for instance, can be very long.
        log::info(kLogTarget, "window {}: navigation to {} refused", w->label, uri.substr(0, 200));
    }
    return true;
}

}  // namespace qwl::shell
