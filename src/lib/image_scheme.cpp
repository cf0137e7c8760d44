// The `qwl-image` scheme: stored pictures by id, with the content hash as
// entity tag so the web view can keep a copy and revalidate it cheaply.
//
// What reaches a response header is checked first: the stored MIME type is
// sent only when it is a plain image type, the entity tag only when the stored
// hash is a clean token, and cross-origin access is granted to the calling
// page's origin only when the host vouches that the page is the application's
// own. A request without an Origin header (an <img> load) needs no grant.
#include <cstdio>
#include <exception>

#include "db/app_state.h"
#include "db/images.h"
#include "lib/schemes.h"
#include "util/log.h"

namespace qwl::images {
namespace {

constexpr const char* kSchemeLog = "app_lib";
constexpr const char* kNoProject = "no project open";
constexpr const char* kPoisoned = "db mutex poisoned";
constexpr const char* kPanicked = "Internal error: image lookup panicked";

struct Found {
    std::string hash;
    db::StoredImage image;
};

struct Lookup {
    std::optional<Found> found;  // none: no row
};

Result<Lookup> look_up(App& app, std::int64_t id) {
    auto* state = app.states.try_get<db::AppState>();
    if (!state) return err(kNoProject);
    auto lock = state->conn.lock();
    if (!lock.ok()) return err(kPoisoned);
    auto& slot = *lock.value();
    if (!slot) return err(kNoProject);
    Lookup out;
    auto hash = QWL_TRY(db::read_image_hash(*slot, id));
    auto image = QWL_TRY(db::read_image_blob(*slot, id));
    if (hash && image) out.found = Found{std::move(*hash), std::move(*image)};
    return out;
}

bool tab_or_printable(std::string_view v) {
    for (unsigned char c : v)
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
    return true;
}

// Characters an entity tag may hold between its quotes.
bool etag_safe(std::string_view v) {
    if (v.empty()) return false;
    for (unsigned char c : v)
        if (c < 0x21 || c > 0x7E || c == '"') return false;
    return true;
}

bool token_char(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
}

// The origin to grant, when the request names one and the host says the page
// that asks is the application's own.
std::optional<std::string> granted_origin(const SchemeRequest& request) {
    if (!request.caller.app_origin) return std::nullopt;
    auto origin = request.header("Origin");
    if (!origin || origin->empty() || *origin == "null") return std::nullopt;
    for (unsigned char c : *origin)
        if (c < 0x21 || c > 0x7E) return std::nullopt;
    return std::string(*origin);
}

void add_grant(SchemeResponse& r, const std::optional<std::string>& origin) {
    if (origin) {
        r.headers.emplace_back("Access-Control-Allow-Origin", *origin);
        r.headers.emplace_back("Vary", "Origin");
    }
}

void add_nosniff(SchemeResponse& r) { r.headers.emplace_back("X-Content-Type-Options", "nosniff"); }

SchemeResponse plain(int status, std::string body, const std::optional<std::string>& origin) {
    SchemeResponse r;
    r.status = status;
    r.headers.emplace_back("Content-Type", "text/plain");
    add_grant(r, origin);
    add_nosniff(r);
    r.body = std::move(body);
    return r;
}

}  // namespace

std::string served_content_type(std::string_view mime) {
    constexpr std::string_view kPrefix = "image/";
    bool image = mime.size() > kPrefix.size();
    for (std::size_t i = 0; image && i < kPrefix.size(); ++i) {
        char c = mime[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        image = c == kPrefix[i];
    }
    for (std::size_t i = kPrefix.size(); image && i < mime.size(); ++i) image = token_char(mime[i]);
    return image ? std::string(mime) : std::string("application/octet-stream");
}

SchemeResponse not_found_response() { return plain(404, "Not found", std::nullopt); }

SchemeResponse image_scheme_handler(App& app, const SchemeRequest& request) {
    const auto origin = granted_origin(request);
    std::string_view path = request.path.empty() ? std::string_view("/") : std::string_view(request.path);
    std::string_view segment = path.substr(path.rfind('/') + 1);
    auto id = db::parse_image_id(segment);
    if (!id) return plain(404, "Not found", origin);

    std::optional<std::string> condition;
    if (auto v = request.header("if-none-match"); v && tab_or_printable(*v)) condition = std::string(*v);

    std::optional<Result<Lookup>> lookup;
    try {
        lookup.emplace(look_up(app, *id));
    } catch (...) {
        std::fprintf(stderr, "[qwl-image://] PANIC for id %lld\n", static_cast<long long>(*id));
        return plain(500, kPanicked, origin);
    }
    if (!lookup->ok()) {
        std::fprintf(stderr, "[qwl-image://] lookup error for id %lld: %s\n", static_cast<long long>(*id),
                     lookup->error().c_str());
        return plain(500, lookup->error(), origin);
    }
    auto& found = lookup->value().found;
    if (!found) {
        log::info(kSchemeLog, "[qwl-image] id={} NOT FOUND (no row)", *id);
        return plain(404, "Not found", origin);
    }

    // A hash that could not sit in a header (a hand-edited file) gives no tag.
    std::optional<std::string> etag;
    if (etag_safe(found->hash)) etag = "\"" + found->hash + "\"";

    SchemeResponse r;
    if (etag && condition && *condition == *etag) {
        r.status = 304;
        r.headers.emplace_back("ETag", *etag);
        r.headers.emplace_back("Cache-Control", "no-cache");
        add_grant(r, origin);
        add_nosniff(r);
        return r;
    }
    r.status = 200;
    r.headers.emplace_back("Content-Type", served_content_type(found->image.mime));
    r.headers.emplace_back("Cache-Control", "no-cache");
    add_grant(r, origin);
    if (etag) r.headers.emplace_back("ETag", *etag);
    add_nosniff(r);
    // Opened as a page, an uploaded SVG must not run scripts or load anything.
    r.headers.emplace_back("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; sandbox");
    r.body.assign(reinterpret_cast<const char*>(found->image.data.data()), found->image.data.size());
    return r;
}

}  // namespace qwl::images
