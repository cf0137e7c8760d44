// The application's custom URI schemes: "qwl" (typeset preview pages) and
// "qwl-image" (images of the open project). Every host serves them through
// the same handlers: the desktop host by registering the schemes with its web
// view, the loopback host under /__scheme/<scheme>/. Handlers run on the event
// loop's thread, one request at a time, and answer before they return.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/app.h"
#include "lib/dispatch.h"

namespace qwl {

struct SchemeRequest {
    std::string method = "GET";
    std::string path;   // after the host, starting with "/", still percent-encoded; no query
    std::string query;  // without the "?"; empty when none
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    CallContext caller;  // the window that asked, as the host knows it

    // The first header of that name (compared without regard to case).
    std::optional<std::string_view> header(std::string_view name) const;
};

struct SchemeResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // "Content-Type" goes here too
    std::string body;

    static SchemeResponse text(int status, std::string body);
};

using SchemeHandler = std::function<SchemeResponse(App&, const SchemeRequest&)>;

struct SchemeEntry {
    std::string_view scheme;
    SchemeHandler handler;
};

// The schemes in the order hosts register them: "qwl", then "qwl-image".
const std::vector<SchemeEntry>& app_schemes();

// Runs the handler of `scheme`; 404 for a scheme the application does not have.
SchemeResponse handle_scheme_request(App& app, std::string_view scheme, const SchemeRequest& request);

}  // namespace qwl

// ---- the handlers ------------------------------------------------------------
// They live here, not in the modules whose data they serve, because they reach
// the open project and the cached document through the application's states.

namespace qwl::format {

// "qwl": the page "/preview/page/<N>.svg" of the last compiled document; 404
// for any other path, 500 with the error text when the page cannot be drawn.
SchemeResponse preview_scheme_handler(App& app, const SchemeRequest& request);

}  // namespace qwl::format

namespace qwl::images {

// "qwl-image": serves the open project's image whose id is the last segment of
// the path: 200 with the stored bytes and the content hash as entity tag, 304
// when the request's If-None-Match is exactly that tag, 404 for a bad id or no
// row, 500 when there is no open project or the lookup fails.
SchemeResponse image_scheme_handler(App& app, const SchemeRequest& request);

// The 404 answer.
SchemeResponse not_found_response();

// The Content-Type the scheme sends for a stored MIME type: the type itself
// when it is a plain "image/<subtype>" of token characters, otherwise
// "application/octet-stream" (so no stored text can shape a header or make the
// web view treat the bytes as a page).
std::string served_content_type(std::string_view stored_mime);

}  // namespace qwl::images
