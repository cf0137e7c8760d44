// Installing a verified package. The program lives in
// <root>/quirewell-<version>/ and is started through the link
// <root>/quirewell, which names that folder. A package is a ZIP of one such
// folder. It is unpacked beside the running one, written to disk, its
// `version` file compared with the offer, and only then is the link replaced,
// by one rename. Until that rename nothing the running program uses has
// changed, and every failure before it removes what was unpacked.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "util/result.h"

namespace qwl::updater {

inline constexpr const char* kLinkName = "quirewell";
inline constexpr const char* kVersionFile = "version";

// The folder holding the versioned folders and the link, when `exe` runs
// from <root>/quirewell-<version>/ and <root>/quirewell is a link to it.
std::optional<std::filesystem::path> install_root_of(const std::filesystem::path& exe);

// What a restart runs: the program of the same name through the link when
// there is one (after an update it names the new folder), else `exe`.
std::filesystem::path program_through_link(const std::filesystem::path& exe);

// Fails unless `root` holds the link and can be written to.
Status check_installable(const std::filesystem::path& root);

// Unpacks `package` (already verified) as <root>/quirewell-<version>/ and
// points the link at it.
Status install_package(const std::filesystem::path& package, const std::string& version,
                       const std::filesystem::path& root);

}  // namespace qwl::updater
