// What a host tells the page about itself before any of the page's scripts
// run: where to send commands, where the custom schemes are served, the
// token to send, and which window the document is. The page reads it as
// `window.__QWL_HOST__` (frontend/src/lib/host.ts). Shared by every host:
// the loopback host puts it into the index page it serves, the desktop host
// can run the same script at document start.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qwl::shell {

struct HostDescriptor {
    std::string kind;                        // "desktop" or "loopback"
    std::string ipc_base;                    // commands go to <ipc_base>/__ipc/<name>; "" = the page's origin
    std::optional<std::string> scheme_base;  // schemes at <scheme_base>/<scheme><path>; none = platform URLs
    std::optional<std::string> token;        // sent as X-Qwl-Token
    std::string label = "main";              // the window's label
    std::optional<std::string> events_url;   // server-sent window events (loopback host)
    std::optional<std::string> download_page;  // where the installer can be fetched by hand
};

// {"kind":..,"ipcBase":..,"schemeBase":..,"token":..,"label":..,"eventsUrl":..,"downloadPage":..}
std::string host_descriptor_json(const HostDescriptor& d);

// "window.__QWL_HOST__=<json>;" with "<" escaped, safe inside a script element.
std::string host_descriptor_script(const HostDescriptor& d);

// The page with <script>…</script> placed right after its opening <head>
// (or first, when it has none).
std::string inject_host_descriptor(std::string_view html, const HostDescriptor& d);

}  // namespace qwl::shell
