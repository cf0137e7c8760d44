// Unpacking a package beside the running program and switching the link.
#include "updater/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "util/zip_reader.h"

namespace qwl::updater {

namespace fs = std::filesystem;

namespace {

// Installs a version as a folder of its own beside the current one, then repoints a symbolic link
// at it. install_package drives the order: check the root, unpack into a hidden staging folder,
// compare the version file, sync, rename the folder to its final name and replace the link last.
// Until that last rename the link still names the old version, so a failure at an earlier step
// leaves it in use. The Cleanup object tracks the folder to delete on each early return. The path
// helpers work out the root and the link from the location of the executable.
std::string sys_error() { return std::strerror(errno); }

// For a directory, fsync makes its entries durable, meaning the names created or renamed in it;
// file contents need their own sync.
Status sync_path(const fs::path& p, bool directory) {
    int fd = ::open(p.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return err("cannot sync " + p.string() + ": " + sys_error());
    int rc = ::fsync(fd);
    ::close(fd);
    if (rc != 0) return err("cannot sync " + p.string() + ": " + sys_error());
    return {};
}

// A stored name is taken only when it is relative and stays inside the
// package's folder: no "/" at the start, no "..", no "." segment tricks, no
// backslashes or control characters.
bool safe_relative(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view seg = name.substr(start, end - start);
        if (seg == ".." || seg == ".") return false;
        // An empty last segment is allowed because directory entries end in a slash: "a/b/" splits
        // into "a", "b" and an empty segment that ends at the name's size.
        if (seg.empty() && end != name.size()) return false;  // "a//b"
        start = end + 1;
    }
    for (char c : name)
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

// O_EXCL makes an existing target an error, so a package that lists the same file twice fails
// instead of overwriting the first copy.
Status write_file(const fs::path& p, const std::string& bytes, mode_t mode) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return err("cannot write " + p.string() + ": " + sys_error());
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved before close, which may change errno.
            std::string why = sys_error();
            ::close(fd);
            return err("cannot write " + p.string() + ": " + why);
        }
        done += static_cast<std::size_t>(n);
    }
    // The umask must not narrow the package's permissions.
    bool ok = ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    std::string why = ok ? "" : sys_error();
    // A close failure counts only when nothing failed before it, so the first error is the one
    // reported.
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = sys_error();
    }
    if (!ok) return err("cannot write " + p.string() + ": " + why);
    return {};
}

std::string trimmed(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}

// Removes the staging folder unless the install went through.
struct Cleanup {
    // The folder to delete, or empty for none. install_package changes it once the staging folder
    // has been renamed.
    fs::path path;
    bool keep = false;
    ~Cleanup() {
        if (keep || path.empty()) return;
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Writes the entries below staging with the package's top folder stripped: for version 1.2.0, an
// entry "bin/x" inside that folder lands at staging/bin/x. A failure midway leaves a partial tree,
// which the caller's Cleanup removes.
Status unpack(const fs::path& package, const std::string& version, const fs::path& staging) {
    zip::OpenError open_error;
    zip::Limits limits;
    limits.max_entry = 1ull << 30;
    limits.max_total = 2ull << 30;
    auto archive = zip::Reader::open_file(package.string(), open_error, limits);
    if (!archive) return err("the update package is not a readable ZIP archive: " + open_error.message);
    const std::string top = std::string(kLinkName) + "-" + version + "/";
    const auto& names = archive->names();
    if (names.size() > 100000) return err("the update package has too many entries");
    std::error_code ec;
    // Also fails when the folder already exists, so entries are never mixed into older content;
    // the caller clears the path first.
    if (!fs::create_directory(staging, ec)) return err("cannot create " + staging.string() + ": " + ec.message());
    for (std::uint64_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        if (!safe_relative(name)) return err("the update package holds an unsafe entry name: " + name);
        // The second test admits the top folder's own entry when it is stored without the final
        // slash.
        if (name.compare(0, top.size(), top) != 0 && name + "/" != top)
            return err(fmt::format("the update package holds {} outside its folder {}", name, top));
        std::string rel = name.size() > top.size() ? name.substr(top.size()) : std::string();
        auto mode = archive->unix_mode(i);
        // Type 0 means that the archive recorded no Unix type; the trailing slash alone then tells
        // a directory from a file.
        std::uint32_t type = mode ? (*mode & S_IFMT) : 0;
        bool directory = name.back() == '/' || type == S_IFDIR;
        if (type != 0 && type != S_IFREG && type != S_IFDIR)
            return err("the update package holds a link or special file: " + name);
        if (!rel.empty() && rel.back() == '/') rel.pop_back();
        fs::path target = rel.empty() ? staging : staging / rel;
        if (directory) {
            fs::create_directories(target, ec);
            if (ec) return err("cannot create " + target.string() + ": " + ec.message());
            continue;
        }
        // Archives may leave out directory entries, so a file's parents are created on demand.
        fs::create_directories(target.parent_path(), ec);
        if (ec) return err("cannot create " + target.parent_path().string() + ": " + ec.message());
        zip::EntryError entry_error;
        auto bytes = archive->read_index(i, entry_error);
        if (!bytes) return err("cannot read " + name + " from the update package: " + entry_error.message);
        // Only the owner-group-other read/write/execute bits are kept.
        mode_t file_mode = mode ? static_cast<mode_t>(*mode & 0755) : 0644;
        if (file_mode == 0) file_mode = 0644;
        // The owner can always read and write the result. A stored 0775 becomes 0755 through the
        // mask, and 0444 becomes 0644 through the added owner bits.
        if (auto s = write_file(target, *bytes, file_mode | S_IRUSR | S_IWUSR); !s.ok()) return s;
    }
    return {};
}

// Syncs directories only, because write_file has already synced each file. The top folder comes
// last.
Status sync_tree(const fs::path& dir) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_directory())
            if (auto s = sync_path(it->path(), true); !s.ok()) return s;
    // An iteration error ends the loop early, so it has to be told apart here from a normal end.
    if (ec) return err("cannot sync " + dir.string() + ": " + ec.message());
    return sync_path(dir, true);
}

}  // namespace

// For root/NAME-1.2.0/prog, where NAME is the link name, this gives root. Any other folder name,
// or a root without the link, gives nullopt, so a program run from elsewhere is not taken for an
// installation.
std::optional<fs::path> install_root_of(const fs::path& exe) {
    fs::path folder = exe.parent_path();
    std::string name = folder.filename().string();
    std::string prefix = std::string(kLinkName) + "-";
    if (name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    fs::path root = folder.parent_path();
    std::error_code ec;
    if (!fs::is_symlink(root / kLinkName, ec)) return std::nullopt;
    return root;
}

// The returned path goes through the link, so it leads to whichever version the link names when
// the path is used. Without a link, or when the linked folder lacks a program of that name, exe
// comes back unchanged.
fs::path program_through_link(const fs::path& exe) {
    auto root = install_root_of(exe);
    if (!root) return exe;
    fs::path through = *root / kLinkName / exe.filename();
    std::error_code ec;
    if (!fs::exists(through, ec)) return exe;
    return through;
}

Status check_installable(const fs::path& root) {
    std::error_code ec;
    if (!fs::is_symlink(root / kLinkName, ec))
        return err("this installation cannot be updated in place: " + (root / kLinkName).string() +
                   " is not a link to the program's folder");
    // Write permission on the root itself is what matters, since folders and links are created and
    // renamed directly in it.
    if (::access(root.c_str(), W_OK) != 0)
        return err("cannot install the update: " + root.string() + " is not writable (" + sys_error() + ")");
    return {};
}

Status install_package(const fs::path& package, const std::string& version, const fs::path& root) {
    if (auto s = check_installable(root); !s.ok()) return s;
    // The version becomes part of paths that are created and deleted below, so it must not be able
    // to point outside the root.
    if (version.empty() || version.find('/') != std::string::npos || version.find("..") != std::string::npos)
        return err("the offered version is not usable as a folder name: " + version);
    const std::string folder_name = std::string(kLinkName) + "-" + version;
    const fs::path final_dir = root / folder_name;
    std::error_code ec;
    fs::path current = fs::read_symlink(root / kLinkName, ec);
    // Only the last component of the link's target is compared, so relative and absolute links
    // both match. This also keeps the linked folder from being deleted when final_dir is cleared.
    if (!ec && current.filename() == folder_name)
        return err("version " + version + " is already the installed one");

    // Placed inside the root so that the later rename does not have to cross file systems. The
    // process id keeps two running updaters apart.
    Cleanup staging{root / fmt::format(".{}.partial-{}", folder_name, ::getpid())};
    fs::remove_all(staging.path, ec);
    if (auto s = unpack(package, version, staging.path); !s.ok()) return s;

    std::string found;
    {
        std::FILE* f = std::fopen((staging.path / kVersionFile).c_str(), "rb");
        if (!f) return err("the update package has no version file");
        char buf[256];
        std::size_t n = std::fread(buf, 1, sizeof buf, f);
        std::fclose(f);
        found = trimmed(std::string(buf, n));
    }
    // Trimming lets a version file that ends in a line feed match: "1.2.0\n" equals "1.2.0".
    if (found != version)
        return err(fmt::format("the update package holds version {} but {} was offered", found, version));
    // Done before the rename, so that the final name does not refer to a tree whose directory
    // entries are not yet on disk.
    if (auto s = sync_tree(staging.path); !s.ok()) return s;

    // A folder of that name left by an earlier attempt (never the running
    // one, checked above) is replaced.
    fs::remove_all(final_dir, ec);
    if (ec) return err("cannot replace " + final_dir.string() + ": " + ec.message());
    if (::rename(staging.path.c_str(), final_dir.c_str()) != 0)
        return err("cannot move the update into place: " + sys_error());
    staging.path = final_dir;  // removed again if the link cannot be switched

    // The link is built under a temporary name because symlink cannot replace an existing one. Its
    // target is the bare folder name, so it still resolves if the whole root is moved.
    const fs::path new_link = root / fmt::format(".{}.link-{}", kLinkName, ::getpid());
    fs::remove(new_link, ec);
    if (::symlink(folder_name.c_str(), new_link.c_str()) != 0)
        return err("cannot link the update: " + sys_error());
    // rename replaces the old link in one step; a program started meanwhile finds either the old
    // version or the new one.
    if (::rename(new_link.c_str(), (root / kLinkName).c_str()) != 0) {
        std::string why = sys_error();
        fs::remove(new_link, ec);
        return err("cannot switch to the update: " + why);
    }
    // From here on the link points at final_dir, so Cleanup must not delete it.
    staging.keep = true;
    (void)sync_path(root, true);  // the switch is done; a failed sync cannot undo it
    return {};
}

}  // namespace qwl::updater
