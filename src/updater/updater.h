// The self-update module: asks the update endpoint for its manifest, offers
// a version only when it is newer than the running one, downloads the
// package, refuses it unless its minisign signature verifies against the
// configured public key, and installs it (install.h). Everything here is
// synchronous; the hosts run it on a worker thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "updater/fetch.h"
#include "updater/manifest.h"
#include "util/json.h"
#include "util/result.h"

namespace qwl::updater {

struct Settings {
    std::string endpoint;       // the manifest's HTTPS address; empty: there is nothing to check
    std::string pubkey;         // minisign public key, one line of Base64
    std::string download_page;  // where a writer can fetch the installer by hand
    std::string current_version;
    FetchOptions fetch;
};

// The settings the program was built with (endpoint, key, download page);
// `current_version` is the running program's.
Settings built_in_settings(std::string current_version);

// An offer when the manifest names a newer version than the running one;
// nothing when it does not, or when no endpoint is set.
Result<std::optional<Offer>> check(const Settings& s);

// The record a page receives for an offer; `rid` identifies it later.
Json update_record(const Offer& o, const std::string& current_version, std::uint64_t rid);

struct Progress {
    std::function<void(std::optional<std::uint64_t>)> started;
    std::function<void(std::uint64_t)> chunk;
    std::function<void()> finished;  // downloaded and verified; installing follows
};

// Downloads the offer's package next to the installation at `root`,
// verifies it and installs it. The download is removed in every case.
Status download_and_install(const Settings& s, const Offer& o, const std::filesystem::path& root,
                            const Progress& progress);

// The installation the running program belongs to, or a clear error.
Result<std::filesystem::path> running_install_root();

}  // namespace qwl::updater
