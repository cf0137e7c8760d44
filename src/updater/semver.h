// Semantic versions as update offers and the running program state them:
// MAJOR.MINOR.PATCH, an optional pre-release after "-" and optional build
// metadata after "+". An offer counts as newer by precedence only; build
// metadata never makes one version newer than another.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qwl::updater {

struct Version {
    unsigned long long major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;  // dot-separated identifiers; empty for a release
    std::string text;              // as given, build metadata included
};

// Nothing when `text` is not a semantic version. A leading "v" is accepted,
// as release manifests often write one.
std::optional<Version> parse_version(std::string_view text);

// <0, 0 or >0 by precedence: numeric fields, then a release above any of its
// pre-releases, then the pre-release identifiers in order (numeric ones
// compared as numbers and below alphanumeric ones, a shorter list below a
// longer one that starts with it).
int compare_versions(const Version& a, const Version& b);

}  // namespace qwl::updater
