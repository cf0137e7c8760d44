// The one entry for every request a page makes, in every host: an
// application command goes to the dispatcher, a module command
// ("plugin:<module>|<command>") is checked against the permission table and
// served by the shell's modules here. Replies use the dispatcher's Reply, so
// a host turns both kinds into its wire form the same way.
//
// Module commands and their arguments. Arguments are one JSON object; keys
// may also be grouped under "options", which counts as if they were given
// flat. Replies in brackets; a failure is the error text.
//   plugin:app|version {} ["0.1.23"]  plugin:app|name {} ["Quirewell"]  plugin:app|identifier {}
//   plugin:fs|read_text_file  {path, baseDir?}                       [text]
//   plugin:fs|write_text_file {path, contents | data, baseDir?}      [null]
//   plugin:fs|read_file       {path, baseDir?}                       [raw bytes]
//   plugin:fs|write_file      {path, data: [0..255, ...], baseDir?}  [null]
//   plugin:fs|read_dir        {path, baseDir?}   [[{name, isDirectory, isFile, isSymlink}] by name]
//   plugin:fs|exists          {path, baseDir?}                       [true | false]
//     baseDir: AppData, AppLocalData, AppConfig, Home, Document, Desktop, Download
//   plugin:dialog|open    {title?, defaultPath?, directory?, multiple?, recursive?,
//                          filters?: [{name, extensions}]}   [null | path | [paths] when multiple]
//   plugin:dialog|save    {title?, defaultPath?, filters?}   [null | path]
//   plugin:dialog|message {message, title?, kind?: info|warning|error,
//                          buttons?: "Ok" | "OkCancel" | {OkCustom: ok} | {OkCancelCustom: [ok, cancel]},
//                          okLabel?, cancelLabel?}   [label of the button chosen; closing = cancel]
//   plugin:opener|open_url {url}  [null]          plugin:opener|reveal_item_in_dir {path}  [null]
//   plugin:process|exit {code?}   plugin:process|restart {}
//   plugin:updater|check {}   [null | {rid, currentVersion, version, date, body, rawJson}]
//   plugin:updater|download_and_install {rid, onEvent}   [null once installed]
//     progress goes to the calling window as the event named by onEvent, in
//     order: {event:"Started", data:{contentLength?}}, {event:"Progress",
//     data:{chunkLength}} (chunks are summed into a few events a second),
//     {event:"Finished", data:{}}; the reply follows the last of them.
//   plugin:webview|create_webview_window, plugin:window|create
//                         {label, url: "/path?query", title?, width?, height?, resizable?}  [null]
//   plugin:window|close, minimize, title, is_minimized, is_maximized {label?}  (default: the caller)
//   plugin:window|get_all_windows {}   [[labels]]
//   plugin:event|listen {event, handler?}  [id: handler when given]
//   plugin:event|unlisten {event, eventId | id}
//   plugin:event|emit {event, payload?}    plugin:event|emit_to {target, event, payload?}
// An event reaches the windows that listen to it. The desktop host calls
// window.__QWL_DELIVER_EVENT__(event, payload) in the page; the loopback host
// sends it on the window's event stream, named by the event. A permitted
// command this shell does not serve answers "Command {} not found".
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/app.h"
#include "lib/dispatch.h"
#include "shell/modules/backends.h"
#include "shell/modules/event.h"
#include "shell/modules/fs_scope.h"
#include "shell/modules/permissions.h"
#include "shell/common/window_events.h"
#include "updater/updater.h"

namespace qwl::shell {

using Done = std::function<void(Reply)>;

struct ShellBackends {
    DialogBackend* dialogs = nullptr;
    WindowBackend* windows = nullptr;
    OpenerBackend* opener = nullptr;
    ProcessBackend* process = nullptr;
    const updater::Settings* updater = nullptr;  // none: the updater's commands are not served
};

struct UpdaterState;

class ShellBridge {
public:
    ShellBridge(App& app, BaseFolders folders, WindowEvents& sinks, ShellBackends backends,
                const Authority& authority = Authority::application());
    ~ShellBridge();
    ShellBridge(const ShellBridge&) = delete;
    ShellBridge& operator=(const ShellBridge&) = delete;

    // Serves one request. `done` is called exactly once, at once for most
    // commands and later for dialogs. Nothing escapes as an exception.
    void call(std::string_view name, std::string_view body, const CallContext& caller, Done done);

    FsScope& fs_scope() { return scope_; }
    EventModule& events() { return events_; }

    // A window has gone: its event listeners and its own project go with it.
    void window_gone(const std::string& label);

private:
    Status check_written_path(std::string_view name, std::string_view body) const;
    void module_call(std::string_view name, const Call& call, Done done);
    Reply fs(std::string_view command, const Call& call);
    void dialog(std::string_view command, const Call& call, Done done);
    Reply opener(std::string_view command, const Call& call);
    Reply window(std::string_view command, const Call& call);
    Reply event(std::string_view command, const Call& call);
    Reply process(std::string_view command, const Call& call, Done& done);
    void updater(std::string_view command, const Call& call, Done done);

    App& app_;
    FsScope scope_;
    EventModule events_;
    ShellBackends backends_;
    const Authority& authority_;
    std::shared_ptr<UpdaterState> updater_;
};

}  // namespace qwl::shell
