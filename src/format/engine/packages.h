// Typst packages of the public registry ("@preview/<name>:<version>"), kept in
// a cache folder. The engine itself never downloads: before a compile the back
// end finds the package specifications in the markup (and in the packages it
// prepares), downloads what is missing with its own downloader, checks every
// entry of the archive and unpacks it into a temporary folder that is then
// renamed into place. The engine reads the prepared folders from disk.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace qwl::format {

struct PackageSpec {
    std::string ns;  // "preview"
    std::string name;
    std::string version;

    std::string text() const { return "@" + ns + "/" + name + ":" + version; }
    bool operator==(const PackageSpec&) const = default;
};

// "@preview/droplet:0.3.1" -> spec. Names are lower-case letters, digits, "-"
// and "_" (starting with a letter or digit, at most 64); the version is three
// decimal numbers. Anything else is refused with a reason.
Result<PackageSpec> parse_package_spec(std::string_view text);

// Every valid "@preview/<name>:<version>" written in the text, each once, in
// order of first appearance. Read in the sources of prepared packages, which
// import one another from code as well as from markup.
std::vector<PackageSpec> find_package_specs(std::string_view text);

// The registry packages the book's markup imports: only the lines that begin
// with `#import "@preview/<name>:<version>"`, the form the generator writes.
// A package name anywhere else (a font family or a colour from a profile, a
// writer's text) names nothing to fetch.
std::vector<PackageSpec> find_import_specs(std::string_view markup);

struct PackageLimits {
    std::size_t max_archive = 64u << 20;   // compressed download
    std::size_t max_file = 64u << 20;      // one unpacked file
    std::size_t max_total = 256u << 20;    // all unpacked files
    std::size_t max_entries = 10'000;
    long timeout_seconds = 60;
};

class PackageStorage {
public:
    // `cache_root` empty: there is no folder for packages and every package
    // that is not prepared fails. `registry` is the address the archives are
    // fetched from ("<registry>/preview/<name>-<version>.tar.gz").
    PackageStorage(std::optional<std::filesystem::path> cache_root, std::string registry, std::string user_agent,
                   PackageLimits limits = {});

    const std::optional<std::filesystem::path>& cache_root() const { return root_; }
    const std::string& registry() const { return registry_; }
    const std::string& user_agent() const { return user_agent_; }

    // The package's folder, downloading and unpacking it first when it is
    // missing or damaged (a file of its list gone). Thread-safe: downloads are
    // serialised.
    Result<std::filesystem::path> prepare(const PackageSpec& spec);

    // Prepares every package the import lines of `markup` name and, in turn,
    // the packages those name. Answers the failures as (spec, message), in
    // order.
    std::vector<std::pair<PackageSpec, std::string>> prepare_all(std::string_view markup);

    // Archives fetched so far (tests count them).
    int downloads() const { return downloads_.load(); }

private:
    Result<std::filesystem::path> prepare_locked(const PackageSpec& spec);
    Result<std::string> download(const PackageSpec& spec);
    Status unpack(const std::string& archive, const std::filesystem::path& into);

    std::optional<std::filesystem::path> root_;
    std::string registry_;
    std::string user_agent_;
    PackageLimits limits_;
    std::mutex mutex_;
    std::atomic<int> downloads_{0};
};

// Name of the list of unpacked files kept in each package folder.
inline constexpr const char* kPackageManifest = ".qwl-files";

// The default registry address, or the value of QWL_TYPST_REGISTRY.
std::string package_registry_from_env();

}  // namespace qwl::format
