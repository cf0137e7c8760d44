/*
 * Fills the application context from compiled-in constants, taking over the asset table and
 * panicking if the version text does not pass the strict three-number parser.
 */
#include "lib/context.h"

#include <charconv>

#include "lib/panic.h"

namespace qwl {

// The parts are written to out as they are read, so a false result can leave it half filled:
// "1.2.x" sets major 1 and minor 2 before failing.
bool parse_semver(const std::string& text, SemVer& out) {
    const char* p = text.data();
    const char* end = p + text.size();
    int* parts[3] = {&out.major, &out.minor, &out.patch};
    for (int i = 0; i < 3; ++i) {
        if (p == end || *p < '0' || *p > '9') return false;
        if (*p == '0' && p + 1 < end && p[1] >= '0' && p[1] <= '9') return false;  // no leading zeros
        auto r = std::from_chars(p, end, *parts[i]);
        if (r.ec != std::errc()) return false;
        p = r.ptr;
        if (i < 2) {
            if (p == end || *p != '.') return false;
            ++p;
        }
    }
    // Trailing text is refused, so "1.2.3-beta" fails.
    return p == end;
}

Context build_app_context(std::shared_ptr<const AssetTable> assets) {
    Context c;
    c.product_name = kProductName;
    c.version_text = kAppVersion;
    if (!parse_semver(c.version_text, c.version)) panic("invalid application version in the configuration");
    c.identifier = kAppIdentifier;
    c.description = kAppDescription;
    c.main_window = WindowConfig{"main", "index.html", kProductName, 1280, 800, true, false};
    c.assets = std::move(assets);
    return c;
}

}  // namespace qwl
