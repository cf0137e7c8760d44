// Whole-file replacement through a temporary file and a rename.
#include "util/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace qwl::files {
namespace {

// The process's file-creation mask, read without changing it (umask() can
// only be read by setting it, which would race with other threads).
mode_t current_umask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
    return 022;
}

}  // namespace

std::optional<ReplaceFailure> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                           const std::function<Status()>& before_rename) {
    namespace fs = std::filesystem;
    const fs::path dir = target.parent_path();
    std::string tmpl = ((dir.empty() ? fs::path(".") : dir) / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return ReplaceFailure{ReplaceStep::create, std::strerror(errno)};
    auto fail = [&](ReplaceStep step, std::string message) -> std::optional<ReplaceFailure> {
        if (fd >= 0) ::close(fd);
        ::unlink(tmpl.c_str());
        return ReplaceFailure{step, std::move(message)};
    };
    // mkstemp makes the file private; it gets the bits of the file it
    // replaces, or those of a new file.
    struct stat st {};
    const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~current_umask());
    (void)::fchmod(fd, mode);
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(ReplaceStep::write, std::strerror(n < 0 ? errno : EIO));
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail(ReplaceStep::write, std::strerror(errno));
    if (before_rename)
        if (auto s = before_rename(); !s.ok()) return fail(ReplaceStep::refused, std::move(s).error());
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail(ReplaceStep::write, std::strerror(errno));
    if (::rename(tmpl.c_str(), target.c_str()) != 0) return fail(ReplaceStep::rename, std::strerror(errno));
    return std::nullopt;
}

}  // namespace qwl::files
