// The update manifest the endpoint serves: the newest version, its notes and
// date, and per platform the package address and its minisign signature.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"
#include "util/result.h"

namespace qwl::updater {

// The platform entry this program looks up.
inline constexpr std::string_view kPlatformKey = "linux-x86_64";

struct Offer {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url;
    std::string signature;  // Base64 of the signature file's text
    JsonIn raw;             // the manifest as received
};

// Reads a manifest; fails when it is no JSON object, lacks a valid
// `version`, has no entry for `platform`, or the entry lacks `url` or
// `signature`.
Result<Offer> parse_manifest(std::string_view text, std::string_view platform = kPlatformKey);

}  // namespace qwl::updater
