// The command dispatcher: one entry for every call a page makes to the
// application's own commands. It matches the exact name, decodes the
// arguments strictly by their camelCase keys, injects process-wide states and
// answers with JSON text, a raw byte body (export_epub only) or an error text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/app.h"
#include "util/json.h"

namespace qwl {

// Who is calling: hosts fill this in; the page cannot claim it.
struct CallContext {
    std::string window_label = "main";
    bool app_origin = true;
};

// The argument side of a call: a decoded JSON value, or a raw byte body.
struct CallArgs {
    const JsonIn* json = nullptr;   // null with raw_bytes=false: no value at all
    bool raw_bytes = false;
};

struct Reply {
    enum class Kind { Json, Bytes, Error };
    Kind kind = Kind::Json;
    std::string text;   // Json: compact JSON text; Error: the message (not quoted)
    Bytes bytes;        // Bytes: the raw body

    static Reply json(std::string t) { return Reply{Kind::Json, std::move(t), {}}; }
    static Reply error(std::string t) { return Reply{Kind::Error, std::move(t), {}}; }
    static Reply raw(Bytes b) { return Reply{Kind::Bytes, {}, std::move(b)}; }
    bool ok() const { return kind != Kind::Error; }
};

struct Call {
    std::string_view name;
    CallArgs args;
    App& app;
    const CallContext& ctx;
};

// The text a body error or an unknown name becomes on the wire.
inline std::string command_not_found(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

// Returns no reply when the name is not one of the application's commands.
std::optional<Reply> dispatch_command(std::string_view name, const CallArgs& args, App& app, const CallContext& ctx);

// Host entry: `body` is the request body. A body that is not JSON counts as a
// raw byte payload. An unknown name answers "Command {} not found".
Reply dispatch_body(std::string_view name, std::string_view body, App& app, const CallContext& ctx);

// Same for an already decoded argument value.
Reply dispatch_json(std::string_view name, const JsonIn& args, App& app, const CallContext& ctx);

// The command names in table order (generated).
const std::vector<std::string_view>& command_names();

}  // namespace qwl
