// Checks of file paths from pages. See file_paths.h.
#include "util/file_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace qwl::files {

namespace fs = std::filesystem;

Status check_file_path(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return err(kPathHasNul);
    // Checked before the slash: "file:" never starts an absolute path, but the
    // message should say what the caller did.
    if (path.rfind("file:", 0) == 0) return err(kPathIsUri);
    if (path.empty() || path[0] != '/') return err(kPathNotAbsolute);
    return {};
}

std::string printable_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '\0') out += "\\0";
        else out.push_back(c);
    }
    return out;
}

fs::path resolved_or_normal(const fs::path& p) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : r;
}

bool strictly_below(const fs::path& p, const fs::path& folder) {
    auto pi = p.begin();
    for (auto fi = folder.begin(); fi != folder.end(); ++fi, ++pi)
        if (pi == p.end() || *pi != *fi) return false;
    return pi != p.end();
}

bool is_sqlite_database(const std::string& path) {
    // Opened without waiting, so a pipe named like a database cannot hold the
    // caller up; only a regular file is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    char head[16] = {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool read = regular && ::pread(fd, head, sizeof head, 0) == ssize_t(sizeof head);
    ::close(fd);
    return read && std::memcmp(head, "SQLite format 3", 16) == 0;
}

}  // namespace qwl::files
