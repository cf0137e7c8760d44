/*
 * Builds the policy text for one page by searching its HTML for inline scripts.
 * content_security_policy hands the page to inline_scripts, turns each returned text into a hash
 * source with csp_hash_source, and joins these into script-src. The search is plain text matching
 * with no HTML tree behind it, and the functions share no state. The page must be in its final
 * form before it goes in, since a browser refuses an inline script whose text matches no listed
 * hash.
 */
#include "shell/common/content_policy.h"

#include <glib.h>

#include <cctype>

namespace qwl::shell {

namespace {

// std::tolower is undefined for negative values other than EOF, so a byte above 127 has to become
// unsigned first.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Position of `needle` in `hay` at or after `from`, ASCII letters compared
// without case; npos when absent.
std::size_t find_ci(std::string_view hay, std::string_view needle, std::size_t from) {
    if (needle.size() > hay.size()) return std::string_view::npos;
    // The bound keeps hay[i + k] inside the text, and a `from` past the end simply finds nothing.
    for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && lower(hay[i + k]) == lower(needle[k])) ++k;
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

// Whether the attribute text of a start tag names a `src` attribute.
bool has_src_attribute(std::string_view attrs) {
    // Each round reads one attribute name and then skips its value, so "src" inside a value does
    // not count: in ` data-x="src" async` the names compared are "data-x" and "async".
    std::size_t i = 0;
    while (i < attrs.size()) {
        while (i < attrs.size() && (std::isspace(static_cast<unsigned char>(attrs[i])) || attrs[i] == '/')) ++i;
        std::size_t start = i;
        while (i < attrs.size() && !std::isspace(static_cast<unsigned char>(attrs[i])) && attrs[i] != '=' &&
               attrs[i] != '/')
            ++i;
        std::string name;
        for (std::size_t k = start; k < i; ++k) name.push_back(lower(attrs[k]));
        if (name == "src") return true;
        while (i < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[i]))) ++i;
        if (i < attrs.size() && attrs[i] == '=') {
            ++i;
            while (i < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[i]))) ++i;
            if (i < attrs.size() && (attrs[i] == '"' || attrs[i] == '\'')) {
                // A quoted value runs to the same quote character, so spaces and the other kind of
                // quote stay part of it.
                char q = attrs[i++];
                while (i < attrs.size() && attrs[i] != q) ++i;
                if (i < attrs.size()) ++i;
            } else {
                while (i < attrs.size() && !std::isspace(static_cast<unsigned char>(attrs[i]))) ++i;
            }
        }
        if (start == i) ++i;  // stray character: move on
    }
    return false;
}

}  // namespace

std::vector<std::string> inline_scripts(std::string_view html) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    for (;;) {
        // For `<script>a</script>` open is 0, close_tag is 7 and end is 9, so one character from
        // position 8 is taken and the search resumes at 17.
        std::size_t open = find_ci(html, "<script", pos);
        if (open == std::string_view::npos) break;
        std::size_t after_name = open + 7;
        // "<scripts>" or "<script-x>" are other elements.
        if (after_name < html.size() && !std::isspace(static_cast<unsigned char>(html[after_name])) &&
            html[after_name] != '>' && html[after_name] != '/') {
            pos = after_name;
            continue;
        }
        std::size_t close_tag = html.find('>', after_name);
        if (close_tag == std::string_view::npos) break;
        std::size_t end = find_ci(html, "</script", close_tag + 1);
        // A script with no end tag yields no text and ends the scan.
        if (end == std::string_view::npos) break;
        if (!has_src_attribute(html.substr(after_name, close_tag - after_name)))
            out.emplace_back(html.substr(close_tag + 1, end - close_tag - 1));
        pos = end + 8;
    }
    return out;
}

std::string csp_hash_source(std::string_view text) {
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    // The length is passed explicitly because a string_view need not end in a zero byte.
    g_checksum_update(sum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
    guint8 digest[32];
    // Goes in as the size of the buffer and comes back as the number of bytes written, 32 for
    // SHA-256.
    gsize len = sizeof digest;
    g_checksum_get_digest(sum, digest, &len);
    g_checksum_free(sum);
    gchar* b64 = g_base64_encode(digest, len);
    std::string out = "'sha256-" + std::string(b64) + "'";
    g_free(b64);
    return out;
}

std::string content_security_policy(std::string_view html, const std::vector<std::string>& scheme_sources) {
    std::string schemes;
    // Each source brings its own leading space, so an empty list leaves the directives below well
    // formed.
    for (const auto& s : scheme_sources) schemes += " " + s;
    std::string scripts = "'self'";
    for (const auto& s : inline_scripts(html)) scripts += " " + csp_hash_source(s);
    return "default-src 'self'; "
           "script-src " + scripts + "; "
           "style-src 'self' 'unsafe-inline'; "
           "img-src 'self' data: blob:" + schemes + "; "
           "font-src 'self' data:; "
           "connect-src 'self'" + schemes + "; "
           "media-src 'self' data: blob:; "
           "frame-src 'self' blob:; "
           "worker-src 'self' blob:; "
           "object-src 'none'; "
           "base-uri 'none'; "
           "form-action 'none'; "
           "frame-ancestors 'self'";
}

}  // namespace qwl::shell
