// The desktop host: GTK 3 windows around WebKitGTK web views, all in one web
// context whose storage lives in the application data folder. The front end
// is served on the application's own secure scheme (qwl-app://localhost),
// which also carries every command at /__ipc/<name>; the qwl and qwl-image
// schemes go to the application's handlers. The host, never the page, says
// which window calls and whether the call comes from the application's own
// pages: the label belongs to the web view that made the request.
//
// Everything runs on the GTK main loop, one request at a time. No C++
// exception leaves a GLib callback: each callback catches at its boundary.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "assets/asset_table.h"
#include "lib/app.h"
#include "shell/common/loopback_backends.h"
#include "shell/modules/bridge.h"
#include "shell/common/scripted_dialogs.h"
#include "shell/common/window_events.h"

namespace qwl::shell {

inline constexpr const char* kAppScheme = "qwl-app";
inline constexpr const char* kAppOrigin = "qwl-app://localhost";

// Watches the host; the self-test mode uses it to put its probe into every
// window and to read what the probe reports.
class DesktopObserver {
public:
    virtual ~DesktopObserver() = default;
    // A web view is about to load its first page; scripts and message
    // handlers added to `content` apply to it.
    virtual void window_created(const std::string& label, WebKitWebView* view, WebKitUserContentManager* content) {}
    virtual void window_closed(const std::string& label) {}
};

struct DesktopOptions {
    // Dialogs take queued answers and the desktop's opener is only recorded
    // (the self-test mode), instead of native dialogs and real programs.
    bool scripted = false;
    bool console_to_stdout = false;
    DesktopObserver* observer = nullptr;
};

class DesktopHost final : public WindowBackend, public ProcessBackend {
public:
    DesktopHost(App& app, std::shared_ptr<const AssetTable> assets, DesktopOptions options);
    ~DesktopHost() override;
    DesktopHost(const DesktopHost&) = delete;
    DesktopHost& operator=(const DesktopHost&) = delete;

    // The configured main window: "main", maximised, 1280 x 800 restored.
    void create_main_window();
    // Destroys every window at once (a failed start-up).
    void destroy_all_windows();
    // Runs the main loop until the last window has closed or the page asked
    // to exit; returns the exit status. SIGTERM and SIGINT quit as `quit` does.
    int run();
    // Ends the application the careful way: every window's page first stores
    // what it still has to save (at most kFlushBound, see below), then the
    // windows close and the loop ends.
    void quit(int status, const std::string& why);

    // WindowBackend
    Status create(const WindowRequest& r) override;
    Status close(const std::string& label) override;
    Status minimize(const std::string& label) override;
    bool exists(const std::string& label) const override;
    std::string title(const std::string& label) const override;
    bool is_minimized(const std::string& label) const override;
    bool is_maximized(const std::string& label) const override;
    std::vector<std::string> labels() const override;

    // ProcessBackend
    void exit(int code) override;
    Status restart() override;

    ShellBridge& bridge() { return *bridge_; }
    ScriptedDialogs& scripted_dialogs() { return scripted_; }
    HostRecord& record() { return record_; }
    WebKitWebView* view(const std::string& label) const;
    GtkWindow* gtk_window(const std::string& label) const;
    WebKitWebContext* web_context() const { return context_; }
    // Scheme requests refused because they did not come from the
    // application's own pages.
    std::uint64_t foreign_refusals() const { return foreign_refusals_; }

    // The program and arguments a restart runs again; saved at start.
    static void remember_command_line(int argc, char** argv);

    struct Window;
    struct FlushRound;

    // How long a page may take to store its pending saves when its window
    // closes; the host waits a little longer for the answer, then closes
    // the window anyway.
    static constexpr int kFlushBoundMs = 5000;
    static constexpr int kFlushGraceMs = 2000;

private:
    Window* make_window(const WindowRequest& r, bool maximized, WebKitWebView* related);
    Window* find(WebKitWebView* view) const;
    CallContext caller_of(WebKitURISchemeRequest* request) const;
    void serve_app(WebKitURISchemeRequest* request);
    void serve_scheme(WebKitURISchemeRequest* request);
    void deliver(const std::string& label, const WindowEvent& e);
    bool decide(Window* w, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void window_destroyed(Window* w);
    // Asks the pages of `labels` to store their pending saves; runs `then`
    // once every one has answered, or the bound has passed.
    void flush_then(const std::vector<std::string>& labels, std::function<void()> then);
    void flush_answered(FlushRound* round, const std::string& label, const std::string& answer, const std::string& error);
    void flush_complete(FlushRound* round);
    // A close the user or the page asked for: the page is flushed first.
    void begin_close(Window* w);
    bool hold_close(Window* w);
    void destroy_later(const std::string& label);

    friend struct DesktopCallbacks;

    App& app_;
    std::shared_ptr<const AssetTable> assets_;
    DesktopOptions options_;
    WebKitWebContext* context_ = nullptr;
    WebKitSettings* settings_ = nullptr;
    std::map<std::string, std::unique_ptr<Window>> windows_;

    WindowEvents sinks_;
    ScriptedDialogs scripted_;
    HostRecord record_;
    std::unique_ptr<DialogBackend> dialogs_;
    std::unique_ptr<OpenerBackend> opener_;
    updater::Settings updater_settings_;
    std::unique_ptr<ShellBridge> bridge_;
    std::uint64_t foreign_refusals_ = 0;
    int exit_status_ = 0;
    bool quitting_ = false;
    std::vector<std::shared_ptr<FlushRound>> rounds_;
};

// Native dialogs: GtkFileChooserNative for files and folders, a message
// dialog with the page's own button labels.
std::unique_ptr<DialogBackend> make_gtk_dialogs(std::function<GtkWindow*(const std::string&)> parent_of);

// The desktop's own programs through GIO: the default handler of a URL, the
// file manager showing an item.
std::unique_ptr<OpenerBackend> make_gio_opener();

}  // namespace qwl::shell
