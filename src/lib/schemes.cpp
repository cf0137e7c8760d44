/*
 * Finds the handler for a custom scheme in a fixed table and runs it, answering 404 when no entry
 * matches exactly.
 */
#include "lib/schemes.h"

#include <strings.h>

namespace qwl {

// Sizes are compared first, as strncasecmp alone would also accept a longer name with the same
// beginning. The returned view points into this request's headers, so it must not outlive them; an
// empty value is still a found header.
std::optional<std::string_view> SchemeRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (k.size() == name.size() && strncasecmp(k.data(), name.data(), name.size()) == 0) return std::string_view(v);
    return std::nullopt;
}

SchemeResponse SchemeResponse::text(int status, std::string body) {
    SchemeResponse r;
    r.status = status;
    r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    r.body = std::move(body);
    return r;
}

const std::vector<SchemeEntry>& app_schemes() {
    static const std::vector<SchemeEntry> schemes = {
        {"qwl", &format::preview_scheme_handler},      // typeset preview pages
        {"qwl-image", &images::image_scheme_handler},  // images of the open project
    };
    return schemes;
}

SchemeResponse handle_scheme_request(App& app, std::string_view scheme, const SchemeRequest& request) {
    for (const auto& entry : app_schemes())
        if (entry.scheme == scheme) return entry.handler(app, request);
    return SchemeResponse::text(404, "Not Found");
}

}  // namespace qwl
