/*
 * Brings Typst packages from the registry into a cache folder and finds which ones a text names. A
 * batch starts from the markup's import lines and then scans the sources of each prepared package,
 * so dependencies are fetched too. A package already whole is answered from disk; otherwise its
 * archive is downloaded into memory, unpacked in a temporary folder and renamed into place. The
 * file list, written last by the unpacking, is what later marks the folder as whole. Preparation
 * runs under one mutex, taken by the public methods before they call prepare_locked.
 */
#include "format/engine/packages.h"

#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <set>

#include <fmt/format.h>

#include "util/log.h"

namespace qwl::format {

namespace fs = std::filesystem;

namespace {

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Accepts exactly three dotted groups of digits: "0.1.0" passes, "1.2" has too few parts and
// "1.2." ends in an empty one. At most 9 digits a group keeps each within a 32-bit integer.
bool valid_version(std::string_view v) {
    int parts = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t start = i;
        while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
        if (i == start || i - start > 9) return false;
        ++parts;
        if (i == v.size()) break;
        if (v[i] != '.') return false;
        ++i;
    }
    return parts == 3;
}

// Two draws of 8 hexadecimal digits each give 16, so that temporary folders of different processes
// hardly ever share a name.
std::string random_suffix() {
    std::random_device rd;
    return fmt::format("{:08x}{:08x}", rd(), rd());
}

// True when `p` lies strictly inside `root` once both are made canonical (links
// resolved), so a deletion can never reach outside the cache.
bool strictly_inside(const fs::path& p, const fs::path& root) {
    std::error_code ec;
    auto cp = fs::weakly_canonical(p, ec);
    if (ec) return false;
    auto cr = fs::weakly_canonical(root, ec);
    if (ec) return false;
    auto rel = cp.lexically_relative(cr);
    // The root itself gives "." and anything outside begins with ".."; both are refused, as is a
    // path with no relation to the root.
    return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

// A list that cannot be opened reads as empty, which package_whole takes as "not whole".
std::vector<std::string> read_manifest(const fs::path& dir) {
    std::vector<std::string> files;
    std::ifstream in(dir / kPackageManifest);
    if (!in) return files;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) files.push_back(line);
    return files;
}

// A package folder is whole when its list of files exists and every file on it
// is still there.
bool package_whole(const fs::path& dir) {
    std::error_code ec;
    // is_directory follows links, so a link to a folder needs the second test to be refused.
    if (!fs::is_directory(dir, ec) || fs::is_symlink(dir, ec)) return false;
    auto files = read_manifest(dir);
    if (files.empty()) return false;
    for (const auto& f : files)
        if (!fs::is_regular_file(dir / f, ec)) return false;
    return true;
}

// Write callback for libcurl. Answering fewer bytes than it was given makes the transfer end with
// CURLE_WRITE_ERROR, which download reports as "archive too large". A body of exactly the cap
// still passes.
size_t collect(char* data, size_t size, size_t n, void* user) {
    auto* ctx = static_cast<std::pair<std::string*, std::size_t>*>(user);
    std::size_t len = size * n;
    if (ctx->first->size() + len > ctx->second) return 0;  // over the cap: abort the transfer
    ctx->first->append(data, len);
    return len;
}

// Refuses absolute paths, "..", empty components and anything that is not a
// plain relative path; answers the cleaned relative path.
std::optional<fs::path> safe_entry_path(std::string_view raw) {
    std::string s(raw);
    while (s.rfind("./", 0) == 0) s.erase(0, 2);
    // A line feed is refused because the file list holds one path a line: such a name would be
    // read back as two files, and the package would never count as whole.
    if (s.empty() || s.front() == '/' || s.find('\\') != std::string::npos || s.find('\0') != std::string::npos || s.find('\n') != std::string::npos)
        return std::nullopt;
    fs::path out;
    std::size_t start = 0;
    while (start <= s.size()) {
        auto slash = s.find('/', start);
        std::string part = s.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") return std::nullopt;
        // Empty and "." parts are dropped, so "src//./lib.typ" becomes "src/lib.typ". A name made
        // only of such parts ends up empty and is refused below.
        if (!part.empty() && part != ".") out /= part;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace

Result<PackageSpec> parse_package_spec(std::string_view text) {
    if (text.empty() || text.front() != '@') return err("package specification must start with '@'");
    auto slash = text.find('/');
    auto colon = text.find(':');
    if (slash == std::string_view::npos || colon == std::string_view::npos || colon < slash)
        return err(fmt::format("package specification {} is not of the form @namespace/name:version", text));
    // In "@preview/abc:1.2.0" the slash is at 8 and the colon at 12, which gives "preview", the 3
    // characters from 9, and "1.2.0".
    PackageSpec spec{std::string(text.substr(1, slash - 1)), std::string(text.substr(slash + 1, colon - slash - 1)),
                     std::string(text.substr(colon + 1))};
    // The three parts later become folder names and a piece of the URL, so the checks from here on
    // admit no slash and no ".." in them.
    if (spec.ns != "preview") return err(fmt::format("package namespace {} is not the public registry", spec.ns));
    if (spec.name.empty() || spec.name.size() > 64 || spec.name.front() == '-' || spec.name.front() == '_')
        return err(fmt::format("package name {} is not valid", spec.name));
    for (char c : spec.name)
        if (!is_name_char(c)) return err(fmt::format("package name {} is not valid", spec.name));
    if (!valid_version(spec.version)) return err(fmt::format("package version {} is not valid", spec.version));
    return spec;
}

// Matches anywhere in the text, not just at a line's start, because an import inside a package's
// source may be indented or follow other code. Candidates that do not parse are passed over;
// duplicates keep their first place.
std::vector<PackageSpec> find_package_specs(std::string_view text) {
    static constexpr std::string_view kPrefix = "@preview/";
    std::vector<PackageSpec> out;
    for (std::size_t at = text.find(kPrefix); at != std::string_view::npos; at = text.find(kPrefix, at + 1)) {
        std::size_t end = at + kPrefix.size();
        while (end < text.size() && is_name_char(text[end])) ++end;
        if (end >= text.size() || text[end] != ':') continue;
        ++end;
        while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.')) ++end;
        auto spec = parse_package_spec(text.substr(at, end - at));
        if (!spec.ok()) continue;
        bool seen = false;
        for (const auto& s : out) seen = seen || s == spec.value();
        if (!seen) out.push_back(std::move(spec).take());
    }
    return out;
}

// Unlike find_package_specs, counts only lines that begin with the import, so a package merely
// mentioned in the book's prose is not fetched.
std::vector<PackageSpec> find_import_specs(std::string_view markup) {
    static constexpr std::string_view kImport = "#import \"";
    std::vector<PackageSpec> out;
    for (std::size_t at = 0; at < markup.size();) {
        const std::size_t end = std::min(markup.find('\n', at), markup.size());
        const std::string_view line = markup.substr(at, end - at);
        at = end + 1;
        if (line.substr(0, kImport.size()) != kImport) continue;
        const std::size_t close = line.find('"', kImport.size());
        if (close == std::string_view::npos) continue;
        // The whole text between the quotes must be a specification. The import of a bundled
        // module, "/qwl/dropcap.typ", lacks the "@" and is passed over here.
        auto spec = parse_package_spec(line.substr(kImport.size(), close - kImport.size()));
        if (!spec.ok()) continue;
        bool seen = false;
        for (const auto& s : out) seen = seen || s == spec.value();
        if (!seen) out.push_back(std::move(spec).take());
    }
    return out;
}

// An empty variable counts as unset. Trailing slashes are cut because download adds its own after
// the registry.
std::string package_registry_from_env() {
    const char* v = std::getenv("QWL_TYPST_REGISTRY");
    std::string r = (v && *v) ? v : "https://packages.typst.org";
    while (!r.empty() && r.back() == '/') r.pop_back();
    return r;
}

PackageStorage::PackageStorage(std::optional<fs::path> cache_root, std::string registry, std::string user_agent,
                               PackageLimits limits)
    : root_(std::move(cache_root)), registry_(std::move(registry)), user_agent_(std::move(user_agent)),
      limits_(limits) {}

Result<fs::path> PackageStorage::prepare(const PackageSpec& spec) {
    std::lock_guard lock(mutex_);
    return prepare_locked(spec);
}

std::vector<std::pair<PackageSpec, std::string>> PackageStorage::prepare_all(std::string_view markup) {
    std::vector<std::pair<PackageSpec, std::string>> failures;
    std::vector<PackageSpec> queue = find_import_specs(markup);
    std::set<std::string> done;
    // Taken once for the whole walk, which is why the loop calls prepare_locked: prepare would
    // lock the same mutex again.
    std::lock_guard lock(mutex_);
    // Packages import packages; a book never needs many, so the walk is capped.
    for (std::size_t i = 0; i < queue.size() && done.size() < 64; ++i) {
        // Marking a package before preparing it ends circular imports and keeps repeats from using
        // up the cap; a package that fails still counts towards it.
        if (!done.insert(queue[i].text()).second) continue;
        auto dir = prepare_locked(queue[i]);
        if (!dir.ok()) {
            // One failure does not stop the walk; the caller gets the rest prepared and a reason
            // for each that is not.
            failures.emplace_back(queue[i], dir.error());
            continue;
        }
        for (const auto& f : read_manifest(dir.value())) {
            if (fs::path(f).extension() != ".typ") continue;
            std::ifstream in(dir.value() / f, std::ios::binary);
            std::string src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The queue grows while it is walked, so the outer loop goes by index; push_back may
            // move the elements and would invalidate iterators.
            for (auto& s : find_package_specs(src)) queue.push_back(std::move(s));
        }
    }
    return failures;
}

// The caller must hold mutex_.
Result<fs::path> PackageStorage::prepare_locked(const PackageSpec& spec) {
    if (!root_) return err(fmt::format("failed to prepare package {} (no folder for packages)", spec.text()));
    fs::path dir = *root_ / spec.ns / spec.name / spec.version;
    if (package_whole(dir)) return dir;
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone is also noticed here
    // and refused below.
    if (fs::exists(fs::symlink_status(dir, ec))) {
        // A damaged copy is removed, but never anything outside the cache.
        if (fs::is_symlink(dir, ec) || !strictly_inside(dir, *root_))
            return err(fmt::format("failed to prepare package {} (its folder is not inside the package cache)",
                                   spec.text()));
        log::info("app_lib::format", "[format] package {} is incomplete; downloading it again", spec.text());
        fs::remove_all(dir, ec);
    }
    // Fetched before the temporary folder is made, so a failed download leaves none behind.
    auto archive = QWL_TRY(download(spec));
    fs::path parent = *root_ / spec.ns / spec.name;
    fs::create_directories(parent, ec);
    if (ec) return err(fmt::format("failed to prepare package {} ({})", spec.text(), ec.message()));
    // Lies beside the final folder so that the rename stays within one file system, and a
    // half-unpacked package is never seen under its real name.
    fs::path tmp = parent / (".tmp-" + spec.version + "-" + random_suffix());
    // create_directory answers false without an error when the name is already taken; that too is
    // a failure, so nothing is unpacked into a folder made by someone else.
    if (!fs::create_directory(tmp, ec) || ec)
        return err(fmt::format("failed to prepare package {} ({})", spec.text(), ec.message()));
    if (auto s = unpack(archive, tmp); !s.ok()) {
        fs::remove_all(tmp, ec);
        return err(fmt::format("failed to unpack package {} ({})", spec.text(), s.error()));
    }
    fs::rename(tmp, dir, ec);
    // The rename also fails when another process has meanwhile put its own filled folder there.
    // That copy is used if it is whole. The cleanup has its own error code so that ec still holds
    // the rename's reason.
    if (ec) {
        std::error_code ignored;
        fs::remove_all(tmp, ignored);
        if (!package_whole(dir)) return err(fmt::format("failed to prepare package {} ({})", spec.text(), ec.message()));
    }
    return dir;
}

Result<std::string> PackageStorage::download(const PackageSpec& spec) {
    static std::once_flag curl_init;
    // libcurl's global setup has to come before its other calls; the static flag makes it run
    // once, whichever storage object downloads first.
    std::call_once(curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // For "@preview/abc:1.2.0" this is the registry followed by "/preview/abc-1.2.0.tar.gz".
    std::string url = fmt::format("{}/{}/{}-{}.tar.gz", registry_, spec.ns, spec.name, spec.version);
    CURL* curl = curl_easy_init();
    if (!curl) return err(fmt::format("failed to download package {} (no downloader)", spec.text()));
    std::string body;
    // libcurl keeps plain pointers to this pair and to errbuf, so both must live until the
    // transfer is over.
    std::pair<std::string*, std::size_t> ctx{&body, limits_.max_archive};
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent_.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ctx);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // The first request may use plain http, but a redirect is followed only to https.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, limits_.timeout_seconds);
    // Keeps libcurl from using signals for its timeouts, which is unsuitable in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Counts attempts, so a failed transfer is included.
    ++downloads_;
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
        std::string why = rc == CURLE_WRITE_ERROR ? "archive too large" : (*errbuf ? errbuf : curl_easy_strerror(rc));
        return err(fmt::format("failed to download package {} ({})", spec.text(), why));
    }
    // libcurl reports success for an HTTP error status here, since failing on errors is not
    // switched on. Without these tests the body of an error page would go to unpack as an archive.
    if (status == 404) return err(fmt::format("failed to download package {} (not found in the registry)", spec.text()));
    if (status != 200) return err(fmt::format("failed to download package {} (HTTP status {})", spec.text(), status));
    log::info("app_lib::format", "[format] downloaded package {} ({}KB)", spec.text(), body.size() / 1024);
    return body;
}

Status PackageStorage::unpack(const std::string& data, const fs::path& into) {
    struct archive* a = archive_read_new();
    // Only gzip and tar are switched on, so libarchive recognises no other compression or
    // container.
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    if (archive_read_open_memory(a, data.data(), data.size()) != ARCHIVE_OK) {
        // The error text belongs to the archive object and must be copied before that is freed.
        std::string why = archive_error_string(a) ? archive_error_string(a) : "not an archive";
        archive_read_free(a);
        return err(why);
    }
    std::vector<std::string> files;
    std::size_t total = 0;
    std::string problem;
    struct archive_entry* e = nullptr;
    int rc;
    while ((rc = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
        const char* raw = archive_entry_pathname(e);
        std::string name = raw ? raw : "";
        if (files.size() >= limits_.max_entries) {
            problem = "too many entries";
            break;
        }
        auto rel = safe_entry_path(name);
        if (!rel) {
            // An entry for the archive's root has no path left after cleaning; it is skipped, not
            // treated as an escape.
            if (name == "." || name == "./") continue;
            problem = fmt::format("entry {} leaves the package folder", name);
            break;
        }
        // A link could lead later entries out of the package folder, so one is enough to refuse
        // the whole archive.
        if (archive_entry_hardlink(e) || archive_entry_symlink(e)) {
            problem = fmt::format("entry {} is a link", name);
            break;
        }
        auto type = archive_entry_filetype(e);
        fs::path target = into / *rel;
        std::error_code ec;
        if (type == AE_IFDIR) {
            fs::create_directories(target, ec);
            if (ec) { problem = ec.message(); break; }
            continue;
        }
        if (type != AE_IFREG) {
            problem = fmt::format("entry {} is not a plain file", name);
            break;
        }
        auto size = archive_entry_size(e);
        // Judged by the declared size, before a byte is written. A file of exactly max_file
        // passes, provided the running total stays within max_total.
        if (size < 0 || static_cast<std::size_t>(size) > limits_.max_file ||
            total + static_cast<std::size_t>(size) > limits_.max_total) {
            problem = fmt::format("entry {} is too large", name);
            break;
        }
        fs::create_directories(target.parent_path(), ec);
        if (ec) { problem = ec.message(); break; }
        // Every folder on the way was made here, so a link cannot be among them.
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (!out) { problem = fmt::format("cannot write {}", rel->string()); break; }
        const void* buf;
        size_t len;
        la_int64_t off;
        std::size_t written = 0;
        int r;
        while ((r = archive_read_data_block(a, &buf, &len, &off)) == ARCHIVE_OK) {
            written += len;
            if (written > static_cast<std::size_t>(size)) break;
            out.write(static_cast<const char*>(buf), static_cast<std::streamsize>(len));
        }
        // Breaking off on surplus data leaves r at ARCHIVE_OK, while a file read to its end leaves
        // ARCHIVE_EOF; a read error gives some other code.
        if (r != ARCHIVE_EOF || written > static_cast<std::size_t>(size)) {
            problem = fmt::format("entry {} is damaged", name);
            break;
        }
        // Closing flushes the buffer, so a full disk shows in the test below instead of going
        // unnoticed in the destructor.
        out.close();
        if (!out) { problem = fmt::format("cannot write {}", rel->string()); break; }
        total += written;
        files.push_back(rel->generic_string());
    }
    // A loop that ran through ends with ARCHIVE_EOF; any other code, a warning included, refuses
    // the archive. A problem noted in the loop keeps its own message.
    if (problem.empty() && rc != ARCHIVE_EOF)
        problem = archive_error_string(a) ? archive_error_string(a) : "damaged archive";
    archive_read_free(a);
    if (!problem.empty()) return err(problem);
    // An archive of folders alone is refused, because an empty list could never mark a package as
    // whole.
    if (files.empty()) return err("empty archive");
    // Written after every file is closed, so a folder whose unpacking broke off has no list from
    // here. If this write fails, the caller deletes the temporary folder.
    std::ofstream m(into / kPackageManifest, std::ios::trunc);
    for (const auto& f : files) m << f << '\n';
    m.close();
    if (!m) return err("cannot write the package's file list");
    return {};
}

}  // namespace qwl::format
