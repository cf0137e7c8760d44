// The Content-Security-Policy every page of the application is served with:
// scripts only from the application's own origin (and the inline scripts of
// that very page, by their hashes), data only from the own origin and the
// application's schemes, no plugins, no remote code, no framing by others.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qwl::shell {

// `html`: the page exactly as served, whose inline scripts are admitted by
// hash. `scheme_sources`: extra sources for images and fetched data
// ("qwl-image:"), empty when the schemes are served on the page's own origin.
// Frames show only the application's own pages (and blobs it made).
std::string content_security_policy(std::string_view html, const std::vector<std::string>& scheme_sources);

// The text of every inline <script> element of `html` (those without src).
std::vector<std::string> inline_scripts(std::string_view html);

// "'sha256-<base64>'" of `text`.
std::string csp_hash_source(std::string_view text);

}  // namespace qwl::shell
