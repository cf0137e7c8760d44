// Check, download, verification and installation in order.
#include "updater/updater.h"

#include <unistd.h>

#include <fmt/format.h>

#include "updater/install.h"
#include "updater/minisign.h"
#include "updater/semver.h"

namespace qwl::updater {

namespace fs = std::filesystem;

Result<std::optional<Offer>> check(const Settings& s) {
    // No endpoint is an ordinary "no offer", not an error.
    if (s.endpoint.empty()) return std::optional<Offer>();
    auto text = fetch_text(s.endpoint, s.fetch);
    if (!text) return std::move(text).take_error();
    auto offer = parse_manifest(*text);
    if (!offer) return std::move(offer).take_error();
    auto running = parse_version(s.current_version);
    // Dereferenced below without a test, because parse_manifest has already refused an offer whose
    // version does not parse.
    auto offered = parse_version(offer->version);
    if (!running) return err("the running version is not a semantic version: " + s.current_version);
    // Equal precedence is no offer either, so 1.2.0+b2 is not offered to a running 1.2.0+b1.
    if (compare_versions(*offered, *running) <= 0) return std::optional<Offer>();
    return std::optional<Offer>(std::move(offer).take());
}

Json update_record(const Offer& o, const std::string& current_version, std::uint64_t rid) {
    Json j;
    j["rid"] = rid;
    j["currentVersion"] = current_version;
    j["version"] = o.version;
    j["date"] = o.pub_date ? Json(*o.pub_date) : Json(nullptr);
    j["body"] = o.notes ? Json(*o.notes) : Json(nullptr);
    // The manifest crosses over as text and whole, so the page also gets fields the updater
    // ignores.
    j["rawJson"] = Json::parse(o.raw.dump());
    return j;
}

Status download_and_install(const Settings& s, const Offer& o, const fs::path& root, const Progress& progress) {
    // Nothing is fetched when the result could not be installed anyway, and
    // the key is read before the download so a bad setting fails at once.
    if (auto st = check_installable(root); !st.ok()) return st;
    auto key = parse_public_key(s.pubkey);
    if (!key) return std::move(key).take_error();
    // The process id keeps two running programs from writing to the same download.
    const fs::path download = root / fmt::format(".{}-{}.download-{}", kLinkName, o.version, ::getpid());
    struct Remove {
        fs::path p;
        // Runs on every return below, including a failed fetch or check. The error code keeps a
        // file that cannot be removed from throwing out of the destructor.
        ~Remove() {
            std::error_code ec;
            fs::remove(p, ec);
        }
    } remove{download};
    DownloadCallbacks callbacks{progress.started, progress.chunk};
    if (auto st = fetch_to_file(o.url, s.fetch, download, callbacks); !st.ok()) return st;
    // Must stay between the fetch and install_package, which expects a verified package and does
    // not get the signature.
    if (auto st = verify_file(download, o.signature, *key); !st.ok()) return st;
    if (progress.finished) progress.finished();
    return install_package(download, o.version, root);
}

Result<fs::path> running_install_root() {
    std::error_code ec;
    // The kernel gives the executable's real path, so this names the versioned folder even when
    // the program was started through the link.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return err("cannot install the update: the program's path is unknown");
    auto root = install_root_of(exe);
    if (!root)
        return err("this installation cannot be updated in place: " + exe.parent_path().string() +
                   " is not a versioned folder behind a link");
    return *root;
}

}  // namespace qwl::updater
