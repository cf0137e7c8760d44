// The `qwl` scheme: pages of the last compiled document as SVG for the print
// preview. Each request renders its page afresh from the cached document and
// forbids the web view to keep a copy, so a page shown after a new compile is
// always current. The responses carry no cross-origin grant: only the
// application's own pages load them.
#include <cstdio>
#include <exception>

#include "format/engine/compile.h"
#include "format/preview/preview_scheme.h"
#include "lib/schemes.h"

namespace qwl::format {

SchemeResponse preview_scheme_handler(App& app, const SchemeRequest& request) {
    std::string_view path = request.path.empty() ? std::string_view("/") : std::string_view(request.path);
    auto index = preview_page_index(path);
    SchemeResponse r;
    if (!index) {
        r.status = 404;
        r.headers = {{"Content-Type", "text/plain"}};
        r.body = "Not found";
        return r;
    }
    auto* state = app.states.try_get<FormatState>();
    try {
        auto svg = state ? render_page_svg(*state, *index) : Result<std::string>(err("No compiled document"));
        if (svg.ok()) {
            r.status = 200;
            r.headers = {{"Content-Type", "image/svg+xml"},
                         {"Cache-Control", "no-store, no-cache, must-revalidate"}};
            r.body = std::move(svg).take();
            return r;
        }
        std::fprintf(stderr, "[qwl://] render error for page %llu: %s\n", static_cast<unsigned long long>(*index),
                     svg.error().c_str());
        r.status = 500;
        r.headers = {{"Content-Type", "text/plain"}};
        r.body = svg.error();
    } catch (const std::exception&) {
        std::fprintf(stderr, "[qwl://] PANIC in render_page_svg for page %llu\n",
                     static_cast<unsigned long long>(*index));
        r.status = 500;
        r.headers = {{"Content-Type", "text/plain"}};
        r.body = "Internal error: page render panicked";
    }
    return r;
}

}  // namespace qwl::format
