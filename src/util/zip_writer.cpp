// Archive writing over libzip into a growing memory buffer.
#include "util/zip_writer.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include <zip.h>

namespace qwl::zip {
namespace {

// 1980-01-01 00:00:00 in DOS form: the date packs (year - 1980) << 9 |
// month << 5 | day; the time is zero.
constexpr zip_uint16_t kDosTime = 0;
constexpr zip_uint16_t kDosDate = (1 << 5) | 1;
// A regular file, rw-r--r--, in the high half of the external attributes.
constexpr zip_uint32_t kUnixFileAttributes = (S_IFREG | 0644u) << 16;

// The end-of-central-directory record of an archive without entries.
constexpr char kEmptyArchive[22] = {'P', 'K', 5, 6};

}  // namespace

Writer::Writer() {
    zip_error_t ze;
    zip_error_init(&ze);
    buffer_ = zip_source_buffer_create(nullptr, 0, 0, &ze);
    if (buffer_) {
        // The archive frees its source on close; keeping a reference lets the
        // written bytes be read back afterwards.
        zip_source_keep(buffer_);
        archive_ = zip_open_from_source(buffer_, ZIP_TRUNCATE, &ze);
        if (!archive_) {
            setup_error_ = zip_error_strerror(&ze);
            zip_source_free(buffer_);
            zip_source_free(buffer_);
            buffer_ = nullptr;
        }
    } else {
        setup_error_ = zip_error_strerror(&ze);
    }
    zip_error_fini(&ze);
}

Writer::~Writer() {
    if (archive_) zip_discard(archive_);
    if (buffer_) zip_source_free(buffer_);
}

Status Writer::fail_with_archive_error() { return err(zip_strerror(archive_)); }

Status Writer::add(std::string_view name, std::string_view data, Method method) {
    if (!archive_) return err(setup_error_);
    zip_source_t* src = nullptr;
    if (data.empty()) {
        src = zip_source_buffer(archive_, nullptr, 0, 0);
    } else {
        // libzip reads the source only when the archive is closed: it gets a
        // copy of its own, freed with the source.
        void* copy = std::malloc(data.size());
        if (!copy) return err("out of memory");
        std::memcpy(copy, data.data(), data.size());
        src = zip_source_buffer(archive_, copy, data.size(), 1);
        if (!src) std::free(copy);
    }
    if (!src) return fail_with_archive_error();
    std::string owned_name(name);
    zip_int64_t index = zip_file_add(archive_, owned_name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(src);
        return fail_with_archive_error();
    }
    ++entries_;
    auto at = static_cast<zip_uint64_t>(index);
    // Deflate at zlib's own default level (6): libzip's default is the
    // slowest level, for a few percent on text.
    zip_int32_t cm = method == Method::store ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    zip_uint32_t level = method == Method::store ? 0 : 6;
    if (zip_set_file_compression(archive_, at, cm, level) < 0 || zip_file_set_dostime(archive_, at, kDosTime, kDosDate, 0) < 0 ||
        zip_file_set_external_attributes(archive_, at, 0, ZIP_OPSYS_UNIX, kUnixFileAttributes) < 0)
        return fail_with_archive_error();
    return {};
}

Status Writer::copy_raw(Reader& from, std::uint64_t index) {
    if (!archive_) return err(setup_error_);
    if (index >= from.names().size()) return err("no such entry");
    zip_source_t* src = zip_source_zip(archive_, from.archive_, index, ZIP_FL_COMPRESSED, 0, -1);
    if (!src) return fail_with_archive_error();
    const std::string& name = from.names()[index];
    zip_int64_t at = zip_file_add(archive_, name.c_str(), src, ZIP_FL_ENC_RAW);
    if (at < 0) {
        zip_source_free(src);
        return fail_with_archive_error();
    }
    ++entries_;
    // libzip would compress a stored entry again under its default method:
    // naming the original method keeps the data as it is.
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(from.archive_, index, 0, &st) == 0 && (st.valid & ZIP_STAT_COMP_METHOD))
        zip_set_file_compression(archive_, static_cast<zip_uint64_t>(at), st.comp_method, 0);
    // The date and the attributes are the original entry's, not libzip's
    // defaults for a new one.
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(from.archive_, index, 0, &opsys, &attributes) == 0)
        zip_file_set_external_attributes(archive_, static_cast<zip_uint64_t>(at), 0, opsys, attributes);
    return {};
}

Result<Bytes> Writer::finish() {
    if (!archive_) return err(setup_error_);
    if (zip_close(archive_) < 0) {
        std::string text = zip_strerror(archive_);
        return err(text);
    }
    archive_ = nullptr;
    if (entries_ == 0) return Bytes(kEmptyArchive, kEmptyArchive + sizeof kEmptyArchive);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(buffer_, &st) < 0 || !(st.valid & ZIP_STAT_SIZE))
        return err(zip_error_strerror(zip_source_error(buffer_)));
    if (zip_source_open(buffer_) < 0) return err(zip_error_strerror(zip_source_error(buffer_)));
    Bytes out(static_cast<std::size_t>(st.size));
    zip_int64_t n = out.empty() ? 0 : zip_source_read(buffer_, out.data(), out.size());
    zip_source_close(buffer_);
    if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) return err(zip_error_strerror(zip_source_error(buffer_)));
    return out;
}

}  // namespace qwl::zip
