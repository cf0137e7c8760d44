#include "lib/dispatch.h"

#include "lib/panic.h"
#include "util/json_parse.h"
#include "util/log.h"

namespace qwl {

namespace {

// A body that fails with a fatal error must not take the whole application
// down with it: the crash record is written (by `panic`, or here for a stray
// exception), the states it held are marked poisoned, and the caller gets the
// failure as an ordinary error text.
std::optional<Reply> guarded_dispatch(std::string_view name, const CallArgs& args, App& app,
                                      const CallContext& ctx) {
    try {
        return dispatch_command(name, args, app, ctx);
    } catch (const PanicUnwind& p) {
        return Reply::error(p.message);
    } catch (const std::exception& e) {
        write_panic_log(e.what(), std::source_location::current());
        log::error("app_lib", "command {} failed: {}", name, e.what());
        return Reply::error(e.what());
    }
}

}  // namespace

Reply dispatch_json(std::string_view name, const JsonIn& args, App& app, const CallContext& ctx) {
    CallArgs a{&args, false};
    auto r = guarded_dispatch(name, a, app, ctx);
    if (!r) return Reply::error(command_not_found(name));
    return std::move(*r);
}

Reply dispatch_body(std::string_view name, std::string_view body, App& app, const CallContext& ctx) {
    std::optional<JsonIn> parsed = parse_call_body(body);
    CallArgs a;
    if (!parsed) {
        // Not JSON at all: treat it as the raw byte body some hosts can carry.
        a.raw_bytes = !body.empty();
    } else {
        a.json = &*parsed;
    }
    auto r = guarded_dispatch(name, a, app, ctx);
    if (!r) return Reply::error(command_not_found(name));
    return std::move(*r);
}

}  // namespace qwl
