// HTTPS transfers for the updater over libcurl. Only https:// addresses are
// fetched, certificates and host names are always verified, redirects stay on
// HTTPS, and a transfer that stalls is ended. Failures are worded so that a
// reader can tell a broken transfer ("download incomplete", "connection timed
// out", "connection …") from a refusal by the server.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace qwl::updater {

struct FetchOptions {
    std::optional<std::filesystem::path> ca_file;  // trusted roots instead of the system's
    long connect_timeout_seconds = 15;
    long stall_seconds = 20;            // no byte for this long ends the transfer
    std::uint64_t max_bytes = 1ull << 30;
};

// "update address must use https: {url}" unless the address is HTTPS.
Status require_https(std::string_view url);

// The body of a small document (the manifest).
Result<std::string> fetch_text(const std::string& url, const FetchOptions& o, std::uint64_t max_bytes = 1 << 20);

// Streams a download into `out`. `started` is called once with the announced
// length (nothing when the server does not say), `chunk` with each block's size.
struct DownloadCallbacks {
    std::function<void(std::optional<std::uint64_t>)> started;
    std::function<void(std::uint64_t)> chunk;
};
Status fetch_to_file(const std::string& url, const FetchOptions& o, const std::filesystem::path& out,
                     const DownloadCallbacks& callbacks);

}  // namespace qwl::updater
