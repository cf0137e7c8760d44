/*
 * Turns a HostDescriptor into JSON, then into a script statement, then into a script element
 * inside the page; each function builds on the one before it.
 */
#include "shell/common/host_descriptor.h"

#include <strings.h>

#include "util/json.h"

namespace qwl::shell {

std::string host_descriptor_json(const HostDescriptor& d) {
    Json j;
    j["kind"] = d.kind;
    j["ipcBase"] = d.ipc_base;
    // An unset optional is written as null, so the key is present either way.
    j["schemeBase"] = d.scheme_base ? Json(*d.scheme_base) : Json(nullptr);
    j["token"] = d.token ? Json(*d.token) : Json(nullptr);
    j["label"] = d.label;
    j["eventsUrl"] = d.events_url ? Json(*d.events_url) : Json(nullptr);
    j["downloadPage"] = d.download_page ? Json(*d.download_page) : Json(nullptr);
    return to_json_text(j);
}

std::string host_descriptor_script(const HostDescriptor& d) {
    // "<" is escaped so no value can close the script element early.
    std::string script = "window.__QWL_HOST__=";
    for (char c : host_descriptor_json(d)) {
        if (c == '<') script += "\\u003c";
        else script.push_back(c);
    }
    script += ";";
    return script;
}

std::string inject_host_descriptor(std::string_view html, const HostDescriptor& d) {
    std::string element = "<script>" + host_descriptor_script(d) + "</script>";
    std::string out(html);
    // Stays 0 when the search finds nothing, which puts the element first.
    std::size_t at = 0;
    for (std::size_t i = 0; i + 6 <= out.size(); ++i) {
        if (strncasecmp(out.data() + i, "<head>", 6) == 0) {
            at = i + 6;
            break;
        }
    }
    out.insert(at, element);
    return out;
}

}  // namespace qwl::shell
