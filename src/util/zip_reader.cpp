// Archive reading over libzip: open by descriptor, exact-name index, capped
// whole-entry reads.
#include "util/zip_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <zip.h>

namespace qwl::zip {

namespace {

std::string libzip_message(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    return text;
}

std::string libzip_message(zip_error_t* e) { return zip_error_strerror(e); }

// A large entry is first touched page by page as it is inflated; backed by
// huge pages where the kernel offers them, that is a few hundred faults
// fewer per megabyte (advice only: elsewhere nothing changes).
void back_with_huge_pages(std::string& buffer) {
    constexpr std::size_t kFrom = std::size_t(4) << 20;
    if (buffer.capacity() < kFrom) return;
    static const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
    const auto start = (begin + page - 1) & ~(page - 1);
    const auto end = begin + buffer.capacity();
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace

Reader::Reader(::zip* archive, Limits limits) : archive_(archive), limits_(limits) {
    zip_int64_t n = zip_get_num_entries(archive_, 0);
    names_.reserve(n > 0 ? static_cast<std::size_t>(n) : 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        names_.emplace_back(name ? name : "");
    }
    // The first entry of a duplicated name wins, as a lookup by name in the
    // archive library would find it.
    for (std::size_t i = 0; i < names_.size(); ++i) index_.emplace(names_[i], i);
}

Reader::Reader(Reader&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)),
      limits_(other.limits_),
      total_(other.total_),
      names_(std::move(other.names_)),
      index_(std::move(other.index_)) {}

Reader& Reader::operator=(Reader&& other) noexcept {
    if (this != &other) {
        if (archive_) zip_discard(archive_);
        archive_ = std::exchange(other.archive_, nullptr);
        limits_ = other.limits_;
        total_ = other.total_;
        names_ = std::move(other.names_);
        index_ = std::move(other.index_);
    }
    return *this;
}

Reader::~Reader() {
    if (archive_) zip_discard(archive_);  // read-only: nothing to write back; closes the descriptor
}

std::optional<Reader> Reader::open_file(const std::string& path, OpenError& error, Limits limits) {
    // Opened without waiting: a pipe named like an archive would otherwise
    // hold the open until some writer came, and a device would be read
    // without end. Only a regular file is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = {OpenError::Kind::open_failed, std::strerror(errno)};
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = errno;
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        error = {OpenError::Kind::open_failed,
                 folder ? std::strerror(EISDIR) : st.st_mode ? std::string(kNotRegularFile) : std::strerror(e)};
        return std::nullopt;
    }
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // libzip reads an empty file as an empty archive (so that one can be
    // created); for reading, an empty file is simply no archive.
    if (st.st_size == 0) {
        ::close(fd);
        error = {OpenError::Kind::not_zip, libzip_message(ZIP_ER_NOZIP)};
        return std::nullopt;
    }
    int code = 0;
    ::zip* za = zip_fdopen(fd, ZIP_RDONLY, &code);
    if (!za) {
        ::close(fd);  // zip_fdopen leaves the descriptor open when it fails
        error = {OpenError::Kind::not_zip, libzip_message(code)};
        return std::nullopt;
    }
    return Reader(za, limits);
}

std::optional<Reader> Reader::open_memory(std::string_view bytes, OpenError& error, Limits limits) {
    if (bytes.empty()) {
        error = {OpenError::Kind::not_zip, libzip_message(ZIP_ER_NOZIP)};
        return std::nullopt;
    }
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &ze);
    if (!src) {
        error = {OpenError::Kind::not_zip, libzip_message(&ze)};
        zip_error_fini(&ze);
        return std::nullopt;
    }
    ::zip* za = zip_open_from_source(src, ZIP_RDONLY, &ze);
    if (!za) {
        zip_source_free(src);
        error = {OpenError::Kind::not_zip, libzip_message(&ze)};
        zip_error_fini(&ze);
        return std::nullopt;
    }
    zip_error_fini(&ze);
    return Reader(za, limits);
}

bool Reader::contains(std::string_view name) const { return index_.count(name) != 0; }

bool Reader::is_stored(std::uint64_t index) const {
    zip_stat_t st;
    zip_stat_init(&st);
    return zip_stat_index(archive_, index, 0, &st) == 0 && (st.valid & ZIP_STAT_COMP_METHOD) &&
           st.comp_method == ZIP_CM_STORE;
}

std::optional<std::uint32_t> Reader::unix_mode(std::uint64_t index) const {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive_, index, 0, &opsys, &attributes) != 0 || opsys != ZIP_OPSYS_UNIX)
        return std::nullopt;
    return attributes >> 16;
}

std::optional<std::string> Reader::read(std::string_view name, EntryError& error) {
    auto it = index_.find(name);
    if (it == index_.end()) {
        error = {EntryError::Kind::missing, libzip_message(ZIP_ER_NOENT)};
        return std::nullopt;
    }
    return read_index(it->second, error);
}

std::optional<std::string> Reader::read_index(std::uint64_t index, EntryError& error) {
    if (index >= names_.size()) {
        error = {EntryError::Kind::missing, libzip_message(ZIP_ER_NOENT)};
        return std::nullopt;
    }
    std::uint64_t budget = std::min(limits_.max_entry, limits_.max_total - std::min(total_, limits_.max_total));

    zip_stat_t st;
    zip_stat_init(&st);
    std::uint64_t declared = 0;
    if (zip_stat_index(archive_, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) declared = st.size;
    if (declared > budget) {
        error = {EntryError::Kind::too_large, std::string(kEntryTooLarge)};
        return std::nullopt;
    }

    zip_file_t* f = zip_fopen_index(archive_, index, 0);
    if (!f) {
        error = {EntryError::Kind::missing, zip_strerror(archive_)};
        return std::nullopt;
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(declared));
    back_with_huge_pages(out);
    // The declared size may lie; the cap is enforced on what actually comes out.
    char buf[64 * 1024];
    for (;;) {
        zip_int64_t n = zip_fread(f, buf, sizeof buf);
        if (n < 0) {
            error = {EntryError::Kind::unreadable, zip_file_strerror(f)};
            zip_fclose(f);
            return std::nullopt;
        }
        if (n == 0) break;
        if (out.size() + static_cast<std::uint64_t>(n) > budget) {
            zip_fclose(f);
            error = {EntryError::Kind::too_large, std::string(kEntryTooLarge)};
            return std::nullopt;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    zip_fclose(f);
    total_ += out.size();
    return out;
}

}  // namespace qwl::zip
