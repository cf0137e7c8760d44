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
//
// The module commands are rows of the command table (src/lib/command_table.json);
// the generated dispatch (module_commands_gen.cpp) matches the name and calls
// the `serve` overload of its argument reader, after `serves` said the host
// backs the module.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/app.h"
#include "lib/dispatch.h"
#include "module_commands_gen.h"
#include "shell/modules/backends.h"
#include "shell/modules/event.h"
#include "shell/modules/fs_scope.h"
#include "shell/modules/permissions.h"
#include "shell/common/window_events.h"
#include "updater/updater.h"

namespace qwl::shell {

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

    // Whether this host backs `module` (a host without windows serves no
    // window command). Asked by the generated dispatch before every command.
    bool serves(std::string_view module) const;

    // One handler per module command of the table, called by the generated
    // dispatch; a handler that answers later takes `done` and calls it once.
    Reply serve(const AppVersionArgs& a);
    Reply serve(const AppNameArgs& a);
    Reply serve(const AppIdentifierArgs& a);
    Reply serve(const FsReadTextFileArgs& a);         // fs.cpp
    Reply serve(const FsWriteTextFileArgs& a);
    Reply serve(const FsReadFileArgs& a);
    Reply serve(const FsWriteFileArgs& a);
    Reply serve(const FsReadDirArgs& a);
    Reply serve(const FsExistsArgs& a);
    void serve(const DialogOpenArgs& a, Done done);     // dialog.cpp
    void serve(const DialogSaveArgs& a, Done done);
    void serve(const DialogMessageArgs& a, Done done);
    Reply serve(const OpenerOpenUrlArgs& a);            // opener.cpp
    Reply serve(const OpenerRevealItemInDirArgs& a);
    void serve(const ProcessExitArgs& a, Done done);
    Reply serve(const ProcessRestartArgs& a);
    void serve(const UpdaterCheckArgs& a, Done done);   // updater.cpp
    void serve(const UpdaterDownloadAndInstallArgs& a, Done done);
    Reply serve(const WebviewCreateWebviewWindowArgs& a);
    Reply serve(const WindowCreateArgs& a);
    Reply serve(const WindowCloseArgs& a);
    Reply serve(const WindowMinimizeArgs& a);
    Reply serve(const WindowTitleArgs& a);
    Reply serve(const WindowIsMinimizedArgs& a);
    Reply serve(const WindowIsMaximizedArgs& a);
    Reply serve(const WindowGetAllWindowsArgs& a);
    Reply serve(const EventListenArgs& a);
    Reply serve(const EventUnlistenArgs& a);
    Reply serve(const EventEmitArgs& a);
    Reply serve(const EventEmitToArgs& a);

private:
    Status check_written_path(std::string_view name, std::string_view body) const;
    // A permitted name that is no row of the table.
    Reply unserved(const Call& call);
    // A path a file-system command may touch, and as its texts show it.
    struct FsTarget {
        std::filesystem::path path;
        std::string shown;
    };
    template <class Args>
    Result<FsTarget> fs_target(const Args& a, bool writes);
    template <class Args>
    Reply create_window(const Args& a);
    template <class Args>
    Result<std::string> window_named(const Args& a);
    template <class Args>
    Result<std::string> event_named(const Args& a);
    std::shared_ptr<UpdaterState> updater_state();

    App& app_;
    FsScope scope_;
    EventModule events_;
    ShellBackends backends_;
    const Authority& authority_;
    std::shared_ptr<UpdaterState> updater_;
};

}  // namespace qwl::shell
