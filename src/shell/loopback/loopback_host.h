// The loopback host: the application's core behind an HTTP server on
// 127.0.0.1, so the real front end runs in an ordinary browser under tests.
// It speaks the same wire protocol as the desktop host (POST /__ipc/<command>,
// the shell's module commands "plugin:<module>|<command>" included, checked
// against the same permission table) and adds what a browser page cannot get
// otherwise: the custom schemes under /__scheme/<scheme>/, window events as
// server-sent events, and dialog answers that the test scripts
// (/__test/dialog-answers). Windows a page opens, URLs it opens, exit and
// restart are recorded rather than done: GET /__test/host-actions lists them,
// a new window with the address at which the test opens its page. The
// calling window's label is the X-Qwl-Window header the page sends, which
// only a test host may trust. Every request must carry the host's random
// token (header X-Qwl-Token; for page loads also the cookie qwl_token), name
// this host in Host, and come from its own origin when it names one. Pages
// are served with the application's Content-Security-Policy.
//
// Every connection carries one request: each answer says "Connection: close"
// and the host closes the connection once it is written, so a client that
// walks away leaves nothing open behind it. A request whose Content-Length
// is malformed (400) or over the body limit (413) is answered as soon as its
// headers are in, without reading the body; a connection that has not
// delivered a whole request within the request timeout is closed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "assets/asset_table.h"
#include "lib/app.h"
#include "shell/common/scripted_dialogs.h"
#include "shell/common/window_events.h"
#include "updater/updater.h"
#include "util/result.h"

namespace qwl::shell {

struct LoopbackOptions {
    int port = 0;                              // 0: any free port
    std::string token;                         // required on every request
    std::size_t max_body = 256u * 1024 * 1024; // larger request bodies get 413
    unsigned request_timeout = 30;             // seconds a connection has to deliver a whole request
    updater::Settings updater;                 // the updater module's endpoint, key and download page
};

class LoopbackHost {
public:
    LoopbackHost(App& app, std::shared_ptr<const AssetTable> assets, LoopbackOptions options);
    ~LoopbackHost();
    LoopbackHost(const LoopbackHost&) = delete;
    LoopbackHost& operator=(const LoopbackHost&) = delete;

    // Starts listening on 127.0.0.1 (requests are served by the thread-default
    // GLib main loop). Returns the port.
    Result<int> start();
    // "http://127.0.0.1:PORT/"
    std::string base_url() const;

    WindowEvents& events();
    ScriptedDialogs& dialogs();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// A fresh random token: 32 bytes from the system's random source, as hex.
std::string random_token();

}  // namespace qwl::shell
