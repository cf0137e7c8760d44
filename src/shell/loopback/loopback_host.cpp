// The loopback host over libsoup's server. Requests arrive on the GLib main
// loop one at a time, like the desktop host's, so a command body runs exactly
// as it would behind a window.
#include "shell/loopback/loopback_host.h"

#include "shell/common/content_policy.h"
#include "shell/common/host_descriptor.h"
#include "shell/common/loopback_backends.h"
#include "shell/modules/bridge.h"

#include <sys/random.h>

#include <cstring>
#include <map>
#include <vector>

#include <libsoup/soup.h>

#include "assets/asset_table.h"
#include "lib/dispatch.h"
#include "lib/schemes.h"
#include "util/json.h"
#include "util/log.h"

namespace qwl::shell {

namespace {

constexpr const char* kLogTarget = "app_lib::loopback";
constexpr std::string_view kIpcPrefix = "/__ipc/";
constexpr std::string_view kSchemePrefix = "/__scheme/";
constexpr const char* kTokenHeader = "X-Qwl-Token";
constexpr const char* kWindowHeader = "X-Qwl-Window";
constexpr const char* kTokenCookie = "qwl_token";
constexpr guint kKeepAliveSeconds = 15;
constexpr int kListenBacklog = 128;

bool equal_ci(std::string_view a, std::string_view b) {
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Compares without stopping at the first difference, so the time taken does
// not tell how much of a guess was right.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string header(SoupServerMessage* msg, const char* name) {
    const char* v = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), name);
    return v ? std::string(v) : std::string();
}

bool has_header(SoupServerMessage* msg, const char* name) {
    return soup_message_headers_get_one(soup_server_message_get_request_headers(msg), name) != nullptr;
}

std::string cookie_value(SoupServerMessage* msg, std::string_view name) {
    std::string all = header(msg, "Cookie");
    std::string_view rest = all;
    while (!rest.empty()) {
        std::size_t semi = rest.find(';');
        std::string_view part = rest.substr(0, semi);
        rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        std::size_t eq = part.find('=');
        if (eq != std::string_view::npos && part.substr(0, eq) == name) return std::string(part.substr(eq + 1));
    }
    return {};
}

std::string query_param(GUri* uri, const char* name) {
    const char* q = g_uri_get_query(uri);
    if (!q) return {};
    GHashTable* params = g_uri_parse_params(q, -1, "&", G_URI_PARAMS_NONE, nullptr);
    if (!params) return {};
    const char* v = static_cast<const char*>(g_hash_table_lookup(params, name));
    std::string out = v ? v : "";
    g_hash_table_unref(params);
    return out;
}

void respond(SoupServerMessage* msg, int status, const char* content_type, std::string_view body) {
    soup_server_message_set_status(msg, static_cast<guint>(status), nullptr);
    SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(h, "Cache-Control", "no-store");
    soup_message_headers_replace(h, "X-Content-Type-Options", "nosniff");
    soup_server_message_set_response(msg, content_type, SOUP_MEMORY_COPY, body.data(), body.size());
}

// Refusals and failures carry their reason as a JSON string, as command
// errors do, so the page's client can pass any of them on unchanged.
void respond_error(SoupServerMessage* msg, int status, std::string_view message) {
    std::string body;
    write_json_string(message, body);
    respond(msg, status, "application/json", body);
}

std::string request_body(SoupServerMessage* msg) {
    SoupMessageBody* body = soup_server_message_get_request_body(msg);
    GBytes* bytes = soup_message_body_flatten(body);
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string out(data ? data : "", size);
    g_bytes_unref(bytes);
    return out;
}

// One server-sent event stream: a paused message whose chunks are appended
// as events arrive.
struct EventStream {
    SoupServerMessage* msg;
    std::uint64_t subscription = 0;
    guint keep_alive = 0;
    bool open = true;
};

}  // namespace

struct LoopbackHost::Impl {
    App& app;
    std::shared_ptr<const AssetTable> assets;
    LoopbackOptions options;
    SoupServer* server = nullptr;
    GSocketService* service = nullptr;
    int port = 0;
    // The connections libsoup is serving for us, by the client's address and
    // port (unique among open connections), each held until it is closed.
    std::map<std::string, GSocketConnection*> connections;
    WindowEvents events;
    ScriptedDialogs dialogs;
    std::map<SoupServerMessage*, std::unique_ptr<EventStream>> streams;
    std::map<SoupServerMessage*, guint> deadlines;  // requests not yet read whole
    HostRecord record;
    LoopbackDialogs dialog_backend{dialogs};
    LoopbackWindows window_backend{record};
    LoopbackOpener opener_backend{record};
    LoopbackProcess process_backend{record};
    ShellBridge bridge;

    Impl(App& a, std::shared_ptr<const AssetTable> t, LoopbackOptions o)
        : app(a),
          assets(std::move(t)),
          options(std::move(o)),
          bridge(a, system_base_folders(a.paths), events,
                 ShellBackends{&dialog_backend, &window_backend, &opener_backend, &process_backend, &options.updater}) {}

    ~Impl() {
        for (auto& [msg, s] : streams) {
            events.unsubscribe(s->subscription);
            if (s->keep_alive) g_source_remove(s->keep_alive);
        }
        for (auto& [msg, timer] : deadlines) g_source_remove(timer);
        if (service) {
            g_socket_service_stop(service);
            g_socket_listener_close(G_SOCKET_LISTENER(service));
            g_object_unref(service);
        }
        for (auto& [key, conn] : connections) g_object_unref(conn);
        connections.clear();
        if (server) {
            soup_server_disconnect(server);
            g_object_unref(server);
        }
    }

    // ---- checks that run before any body is read ------------------------------

    bool allowed_host(std::string_view host) const {
        std::string port_text = ":" + std::to_string(port);
        return host == "127.0.0.1" + port_text || equal_ci(host, "localhost" + port_text);
    }

    bool allowed_origin(std::string_view origin) const {
        std::string port_text = ":" + std::to_string(port);
        return origin == "http://127.0.0.1" + port_text || equal_ci(origin, "http://localhost" + port_text);
    }

    // Page loads, scheme requests and the event stream may prove the token
    // with the cookie; calls that act (POST) only with the header, which
    // another site's page cannot set on a request to this host.
    bool token_ok(SoupServerMessage* msg) const {
        if (has_header(msg, kTokenHeader)) return same_secret(header(msg, kTokenHeader), options.token);
        std::string method = soup_server_message_get_method(msg);
        if (method != "GET" && method != "HEAD") return false;
        std::string cookie = cookie_value(msg, kTokenCookie);
        return !cookie.empty() && same_secret(cookie, options.token);
    }

    // ---- connections ------------------------------------------------------------

    // The host accepts its connections itself and hands each to libsoup as a
    // stream. libsoup's own listener lost a little memory with every socket
    // it accepted (the socket object outlived its connection), so memory
    // grew for as long as clients kept connecting.

    static std::string address_key(GSocketAddress* address) {
        if (!G_IS_INET_SOCKET_ADDRESS(address)) return {};
        auto* inet = G_INET_SOCKET_ADDRESS(address);
        gchar* text = g_inet_address_to_string(g_inet_socket_address_get_address(inet));
        std::string key = std::string(text) + ":" + std::to_string(g_inet_socket_address_get_port(inet));
        g_free(text);
        return key;
    }

    static bool closed(GSocketConnection* conn) {
        return g_io_stream_is_closed(G_IO_STREAM(conn)) || g_socket_is_closed(g_socket_connection_get_socket(conn));
    }

    // Lets go of the connections libsoup has closed.
    void forget_closed() {
        for (auto it = connections.begin(); it != connections.end();) {
            if (closed(it->second)) {
                g_object_unref(it->second);
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    }

    void incoming(GSocketConnection* conn) {
        GSocketAddress* local = g_socket_connection_get_local_address(conn, nullptr);
        GSocketAddress* remote = g_socket_connection_get_remote_address(conn, nullptr);
        std::string key = remote ? address_key(remote) : std::string();
        // Known before libsoup sees it: libsoup may read a request already
        // waiting, and run its early checks, before handing the stream back.
        // libsoup keeps the connection's streams but not the connection
        // itself; held here, its socket stays reachable for the early
        // answers and the deadline until libsoup closes it.
        forget_closed();
        if (!key.empty()) {
            auto [it, fresh] = connections.try_emplace(key, conn);
            if (!fresh) g_object_unref(it->second);  // not released yet, though its address is in use again
            it->second = G_SOCKET_CONNECTION(g_object_ref(conn));
        }
        GError* error = nullptr;
        if (!local || !remote || key.empty() ||
            !soup_server_accept_iostream(server, G_IO_STREAM(conn), local, remote, &error)) {
            log::warn(kLogTarget, "dropped a connection: {}", error ? error->message : "no address");
            g_clear_error(&error);
            g_io_stream_close(G_IO_STREAM(conn), nullptr, nullptr);
            forget_closed();
        }
        if (local) g_object_unref(local);
        if (remote) g_object_unref(remote);
    }

    // The socket a request came on, while its connection is open.
    GSocket* socket_of(SoupServerMessage* msg) const {
        if (GSocket* socket = soup_server_message_get_socket(msg)) return socket;
        GSocketAddress* remote = soup_server_message_get_remote_address(msg);
        if (!remote) return nullptr;
        auto it = connections.find(address_key(remote));
        return it == connections.end() || closed(it->second) ? nullptr : g_socket_connection_get_socket(it->second);
    }

    // Each connection serves one request and is then closed by the host.
    // Left to idle between requests, a connection the client gave up on
    // stayed half-closed here for good (libsoup never noticed the client's
    // end), one descriptor each, until the host could accept no more. A
    // fresh connection per request costs little on the loopback interface.
    //
    // From its start a request has `request_timeout` seconds to arrive whole;
    // a connection that stays silent or stops half-way is shut down then, so
    // libsoup sees its end and lets it go. Once the request is in, the answer
    // may take as long as it takes (a dialog, an event stream).
    void request_started(SoupServerMessage* msg) {
        soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection", "close");
        struct Deadline {
            Impl* self;
            SoupServerMessage* msg;
        };
        auto* d = new Deadline{this, static_cast<SoupServerMessage*>(g_object_ref(msg))};
        guint timer = g_timeout_add_seconds_full(
            G_PRIORITY_DEFAULT, options.request_timeout,
            [](gpointer p) -> gboolean {
                auto* d = static_cast<Deadline*>(p);
                d->self->deadlines.erase(d->msg);
                if (GSocket* socket = d->self->socket_of(d->msg))
                    g_socket_shutdown(socket, TRUE, TRUE, nullptr);
                return G_SOURCE_REMOVE;
            },
            d,
            [](gpointer p) {
                auto* d = static_cast<Deadline*>(p);
                g_object_unref(d->msg);
                delete d;
            });
        deadlines[msg] = timer;
        auto done = G_CALLBACK(+[](SoupServerMessage* m, gpointer self) { static_cast<Impl*>(self)->request_in(m); });
        g_signal_connect(msg, "got-body", done, this);
        g_signal_connect(msg, "finished", done, this);
        g_signal_connect(msg, "disconnected", done, this);
    }

    // The request is whole (or its connection gone): no deadline any more.
    void request_in(SoupServerMessage* msg) {
        auto it = deadlines.find(msg);
        if (it == deadlines.end()) return;
        guint timer = it->second;
        deadlines.erase(it);
        g_source_remove(timer);
    }

    // ---- checks that run before any body is read ------------------------------

    // The declared body length: -1 without a Content-Length, -2 when the
    // header is not a plain decimal number (negative, signed, several values,
    // anything else), the number (saturated) otherwise.
    static long long declared_length(SoupServerMessage* msg) {
        if (!has_header(msg, "Content-Length")) return -1;
        std::string text = header(msg, "Content-Length");
        if (text.empty()) return -2;
        constexpr long long kSaturated = 1ll << 62;  // beyond any body limit
        long long v = 0;
        for (char c : text) {
            if (c < '0' || c > '9') return -2;
            v = v >= kSaturated / 10 ? kSaturated : v * 10 + (c - '0');
        }
        return v;
    }

    // libsoup writes an answer only once it has read the whole request body.
    // A request refused for its declared body gets its answer written here,
    // straight after its headers, and the sending side of the connection is
    // shut behind it; whatever body still comes is read and dropped until the
    // client goes away (or the request's deadline shuts the connection).
    void answer_at_once(SoupServerMessage* msg, int status, std::string_view reason) {
        std::string body;
        write_json_string(reason, body);
        std::string text = "HTTP/1.1 " + std::to_string(status) + " " + soup_status_get_phrase(guint(status)) +
                           "\r\nConnection: close\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff"
                           "\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body;
        soup_server_message_set_status(msg, guint(status), nullptr);
        GSocket* socket = socket_of(msg);
        if (!socket) return;
        // Nothing else was written on this connection yet: the few bytes fit.
        g_socket_send(socket, text.data(), text.size(), nullptr, nullptr);
        g_socket_shutdown(socket, FALSE, TRUE, nullptr);
    }

    // Returns false after answering the request with its refusal. A refused
    // request's body is never kept: read off and dropped as it arrives.
    bool admit(SoupServerMessage* msg) {
        long long length = declared_length(msg);
        auto refuse = [&](int status, std::string_view reason) {
            soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
            if (length == -1 || length == 0) respond_error(msg, status, reason);
            else answer_at_once(msg, status, reason);
            return false;
        };
        if (length == -2) return refuse(400, "Bad Content-Length");
        if (!allowed_host(header(msg, "Host"))) return refuse(403, "Forbidden: unknown host");
        if (has_header(msg, "Origin") && !allowed_origin(header(msg, "Origin")))
            return refuse(403, "Forbidden: foreign origin");
        if (!token_ok(msg)) return refuse(403, "Forbidden: missing or wrong token");
        SoupMessageHeaders* h = soup_server_message_get_request_headers(msg);
        if (soup_message_headers_get_encoding(h) == SOUP_ENCODING_CHUNKED)
            return refuse(411, "A request body needs a Content-Length");
        if (length > 0 && static_cast<unsigned long long>(length) > options.max_body)
            return refuse(413, "Request body too large");
        return true;
    }

    // ---- routes ---------------------------------------------------------------

    void handle(SoupServerMessage* msg, std::string_view path) {
        std::string method = soup_server_message_get_method(msg);
        // The early check has answered every refused request already.
        if (soup_server_message_get_status(msg) != SOUP_STATUS_NONE) return;

        if (path.substr(0, kIpcPrefix.size()) == kIpcPrefix) {
            if (method != "POST") return respond_error(msg, 405, "Method Not Allowed");
            return handle_ipc(msg, path.substr(kIpcPrefix.size()));
        }
        if (path.substr(0, kSchemePrefix.size()) == kSchemePrefix) return handle_scheme(msg, path.substr(kSchemePrefix.size()));
        if (path == "/__events") {
            if (method != "GET") return respond_error(msg, 405, "Method Not Allowed");
            return handle_events(msg);
        }
        if (path == "/__host/emit") {
            if (method != "POST") return respond_error(msg, 405, "Method Not Allowed");
            return handle_emit(msg);
        }
        if (path == "/__host/dialog") {
            if (method != "POST") return respond_error(msg, 405, "Method Not Allowed");
            return handle_dialog(msg);
        }
        if (path == "/__test/dialog-answers") return handle_dialog_answers(msg, method);
        if (path == "/__test/host-actions") {
            if (method != "GET") return respond_error(msg, 405, "Method Not Allowed");
            return respond(msg, 200, "application/json", to_json_text(record.all()));
        }
        if (path.substr(0, 3) == "/__") return respond_error(msg, 404, "Not Found");
        if (method != "GET" && method != "HEAD") return respond_error(msg, 405, "Method Not Allowed");
        handle_asset(msg, path);
    }

    // The label of the calling window: the header the page's client sends,
    // "main" when it sends none.
    bool caller(SoupServerMessage* msg, CallContext& ctx) {
        std::string label = has_header(msg, kWindowHeader) ? header(msg, kWindowHeader) : "main";
        if (!valid_window_label(label)) {
            respond_error(msg, 400, "Bad window label");
            return false;
        }
        ctx.window_label = label;
        ctx.app_origin = true;  // Host, Origin and token were checked
        return true;
    }

    // Application and module commands alike go through the shell's bridge.
    // A module command may answer later (a dialog): the message is paused
    // until it does.
    void handle_ipc(SoupServerMessage* msg, std::string_view encoded_name) {
        CallContext ctx;
        if (!caller(msg, ctx)) return;
        std::string name = percent_decode_lossy(encoded_name);
        auto state = std::make_shared<int>(0);  // 0 running, 1 answered, 2 paused
        g_object_ref(msg);
        bridge.call(name, request_body(msg), ctx, [msg, state](Reply reply) {
            send_reply(msg, reply);
            if (*state == 2) soup_server_message_unpause(msg);
            *state = 1;
            g_object_unref(msg);
        });
        if (*state == 0) {
            *state = 2;
            soup_server_message_pause(msg);
        }
    }

    static void send_reply(SoupServerMessage* msg, const Reply& reply) {
        switch (reply.kind) {
            case Reply::Kind::Json:
                return respond(msg, 200, "application/json", reply.text);
            case Reply::Kind::Bytes:
                return respond(msg, 200, "application/octet-stream",
                               std::string_view(reinterpret_cast<const char*>(reply.bytes.data()), reply.bytes.size()));
            case Reply::Kind::Error:
                return respond_error(msg, 400, reply.text);
        }
    }

    void handle_scheme(SoupServerMessage* msg, std::string_view rest) {
        std::size_t slash = rest.find('/');
        std::string scheme(rest.substr(0, slash));
        SchemeRequest req;
        if (!caller(msg, req.caller)) return;
        req.method = soup_server_message_get_method(msg);
        req.path = slash == std::string_view::npos ? std::string("/") : std::string(rest.substr(slash));
        const char* q = g_uri_get_query(soup_server_message_get_uri(msg));
        req.query = q ? q : "";
        SoupMessageHeadersIter it;
        const char *name, *value;
        soup_message_headers_iter_init(&it, soup_server_message_get_request_headers(msg));
        while (soup_message_headers_iter_next(&it, &name, &value)) req.headers.emplace_back(name, value);
        req.body = request_body(msg);
        SchemeResponse r = handle_scheme_request(app, scheme, req);
        soup_server_message_set_status(msg, static_cast<guint>(r.status), nullptr);
        SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
        std::string type = "application/octet-stream";
        for (const auto& [k, v] : r.headers) {
            if (equal_ci(k, "Content-Type")) type = v;
            else soup_message_headers_append(h, k.c_str(), v.c_str());
        }
        soup_server_message_set_response(msg, type.c_str(), SOUP_MEMORY_COPY, r.body.data(), r.body.size());
    }

    void handle_asset(SoupServerMessage* msg, std::string_view path) {
        GUri* uri = soup_server_message_get_uri(msg);
        std::string label = query_param(uri, "qwl_window");
        if (label.empty()) label = "main";
        if (!valid_window_label(label)) return respond_error(msg, 400, "Bad window label");
        auto served = serve_asset(*assets, path);
        if (!served.ok()) return respond_error(msg, 404, served.error());
        ServedAsset& a = served.value();
        if (a.key == "/index.html") a.body = inject_host_descriptor(a.body, descriptor(label));
        if (a.content_type.rfind("text/html", 0) == 0)
            soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Content-Security-Policy",
                                         content_security_policy(a.body, {}).c_str());
        respond(msg, 200, a.content_type.c_str(), a.body);
    }

    HostDescriptor descriptor(const std::string& label) const {
        HostDescriptor d;
        d.kind = "loopback";
        d.ipc_base = "";
        d.scheme_base = "/__scheme";
        d.token = options.token;
        d.label = label;
        d.events_url = "/__events?window=" + label;
        if (!options.updater.download_page.empty()) d.download_page = options.updater.download_page;
        return d;
    }

    // ---- window events ----------------------------------------------------------

    void handle_events(SoupServerMessage* msg) {
        std::string label = query_param(soup_server_message_get_uri(msg), "window");
        if (label.empty()) label = "main";
        if (!valid_window_label(label)) return respond_error(msg, 400, "Bad window label");

        soup_server_message_set_status(msg, 200, nullptr);
        SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
        soup_message_headers_replace(h, "Content-Type", "text/event-stream");
        soup_message_headers_replace(h, "Cache-Control", "no-store");
        soup_message_headers_set_encoding(h, SOUP_ENCODING_CHUNKED);
        soup_message_body_set_accumulate(soup_server_message_get_response_body(msg), FALSE);

        auto stream = std::make_unique<EventStream>();
        stream->msg = msg;
        EventStream* s = stream.get();
        s->subscription = events.subscribe(label, [this, s](const WindowEvent& e) {
            std::string chunk = "event: " + e.name + "\ndata: " + e.payload_json + "\n\n";
            write_stream(s, chunk);
        });
        s->keep_alive = g_timeout_add_seconds(
            kKeepAliveSeconds,
            [](gpointer p) -> gboolean {
                auto* s = static_cast<EventStream*>(p);
                static constexpr std::string_view ping = ": keep-alive\n\n";
                soup_message_body_append(soup_server_message_get_response_body(s->msg), SOUP_MEMORY_STATIC, ping.data(),
                                         ping.size());
                soup_server_message_unpause(s->msg);
                return G_SOURCE_CONTINUE;
            },
            s);
        g_signal_connect(msg, "finished", G_CALLBACK(+[](SoupServerMessage* m, gpointer self) {
                             static_cast<Impl*>(self)->close_stream(m);
                         }),
                         this);
        g_signal_connect(msg, "disconnected", G_CALLBACK(+[](SoupServerMessage* m, gpointer self) {
                             static_cast<Impl*>(self)->close_stream(m);
                         }),
                         this);
        streams.emplace(msg, std::move(stream));
        // Opening comment so the browser sees the stream as established.
        write_stream(s, ": connected\n\n");
    }

    void write_stream(EventStream* s, std::string_view chunk) {
        if (!s->open) return;
        soup_message_body_append(soup_server_message_get_response_body(s->msg), SOUP_MEMORY_COPY, chunk.data(), chunk.size());
        soup_server_message_unpause(s->msg);
    }

    void close_stream(SoupServerMessage* msg) {
        auto it = streams.find(msg);
        if (it == streams.end()) return;
        EventStream* s = it->second.get();
        s->open = false;
        events.unsubscribe(s->subscription);
        if (s->keep_alive) g_source_remove(s->keep_alive);
        streams.erase(it);
    }

    void handle_emit(SoupServerMessage* msg) {
        std::string body = request_body(msg);
        JsonIn in = JsonIn::parse(body, nullptr, false);
        if (in.is_discarded() || !in.is_object() || !in.contains("event") || !in["event"].is_string())
            return respond_error(msg, 400, "expected {\"event\": NAME, \"payload\": VALUE, \"target\": LABEL or null}");
        WindowEvent e{in["event"].get<std::string>(), in.contains("payload") ? in["payload"].dump() : "null"};
        std::size_t reached;
        if (in.contains("target") && in["target"].is_string()) reached = events.emit_to(in["target"].get<std::string>(), e);
        else reached = events.emit_all(e);
        respond(msg, 200, "application/json", std::to_string(reached));
    }

    // ---- scripted dialogs -------------------------------------------------------

    void handle_dialog(SoupServerMessage* msg) {
        JsonIn in = JsonIn::parse(request_body(msg), nullptr, false);
        if (in.is_discarded()) return respond_error(msg, 400, "expected a JSON dialog request");
        respond(msg, 200, "application/json", to_json_text(dialogs.answer(in)));
    }

    void handle_dialog_answers(SoupServerMessage* msg, const std::string& method) {
        if (method == "GET") {
            Json out;
            out["pending"] = dialogs.pending();
            out["asked"] = dialogs.asked();
            return respond(msg, 200, "application/json", to_json_text(out));
        }
        if (method != "POST" && method != "PUT") return respond_error(msg, 405, "Method Not Allowed");
        JsonIn in = JsonIn::parse(request_body(msg), nullptr, false);
        if (in.is_discarded() || !in.is_array()) return respond_error(msg, 400, "expected a JSON array of answers");
        dialogs.set_answers(in);
        respond(msg, 200, "application/json", "null");
    }
};

namespace {

void early_handler(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self) {
    static_cast<LoopbackHost::Impl*>(self)->admit(msg);
}

void main_handler(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
    auto* impl = static_cast<LoopbackHost::Impl*>(self);
    impl->handle(msg, path ? std::string_view(path) : std::string_view("/"));
}

}  // namespace

LoopbackHost::LoopbackHost(App& app, std::shared_ptr<const AssetTable> assets, LoopbackOptions options)
    : impl_(std::make_unique<Impl>(app, std::move(assets), std::move(options))) {}

LoopbackHost::~LoopbackHost() = default;

Result<int> LoopbackHost::start() {
    if (impl_->options.token.empty()) return err("the loopback host needs a token");
    if (!impl_->assets) return err("the loopback host needs the front end's asset table");
    impl_->server = soup_server_new("server-header", "", nullptr);
    g_signal_connect(impl_->server, "request-started",
                     G_CALLBACK(+[](SoupServer*, SoupServerMessage* msg, gpointer self) {
                         static_cast<LoopbackHost::Impl*>(self)->request_started(msg);
                     }),
                     impl_.get());
    soup_server_add_early_handler(impl_->server, nullptr, early_handler, impl_.get(), nullptr);
    soup_server_add_handler(impl_->server, nullptr, main_handler, impl_.get(), nullptr);
    impl_->service = g_socket_service_new();
    g_signal_connect(impl_->service, "incoming",
                     G_CALLBACK(+[](GSocketService*, GSocketConnection* conn, GObject*, gpointer self) -> gboolean {
                         static_cast<LoopbackHost::Impl*>(self)->incoming(conn);
                         return TRUE;
                     }),
                     impl_.get());
    // Room for a burst of clients connecting at once while the main loop is
    // busy with a command (the default queue holds ten, and connections
    // beyond it were reset).
    g_socket_listener_set_backlog(G_SOCKET_LISTENER(impl_->service), kListenBacklog);
    GSocketAddress* address = g_inet_socket_address_new_from_string("127.0.0.1", static_cast<guint>(impl_->options.port));
    GSocketAddress* bound = nullptr;
    GError* error = nullptr;
    gboolean listening = g_socket_listener_add_address(G_SOCKET_LISTENER(impl_->service), address, G_SOCKET_TYPE_STREAM,
                                                       G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &error);
    g_object_unref(address);
    if (!listening) {
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        return err("cannot listen on 127.0.0.1:" + std::to_string(impl_->options.port) + ": " + message);
    }
    impl_->port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
    if (impl_->port <= 0) return err("the loopback host could not tell its port");
    g_socket_service_start(impl_->service);
    log::info(kLogTarget, "serving on {}", base_url());
    return impl_->port;
}

std::string LoopbackHost::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port) + "/"; }

WindowEvents& LoopbackHost::events() { return impl_->events; }
ScriptedDialogs& LoopbackHost::dialogs() { return impl_->dialogs; }

std::string random_token() {
    unsigned char raw[32];
    std::size_t got = 0;
    while (got < sizeof raw) {
        ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof raw) return {};
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    return out;
}

}  // namespace qwl::shell
