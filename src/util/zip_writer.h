// Writing ZIP archives into memory through libzip. Every entry the writer
// creates is dated 1980-01-01 00:00 (the earliest DOS time, so that the same
// content always gives the same bytes) and marked as a regular Unix file with
// mode 0644. Entries of an archive being read can be copied raw: their
// compressed data, CRC-32, sizes, date and attributes pass through untouched.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/json.h"
#include "util/result.h"
#include "util/zip_reader.h"

struct zip;
struct zip_source;

namespace qwl::zip {

enum class Method { store, deflate };

class Writer {
public:
    Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer();

    // False (with the reason in error()) when libzip could not set up the
    // in-memory archive; every later call then fails with the same text.
    bool ok() const { return archive_ != nullptr; }
    const std::string& error() const { return setup_error_; }

    // Starts an entry `name` holding `data` (copied). The error is libzip's text.
    Status add(std::string_view name, std::string_view data, Method method);
    // Copies entry `index` of `from` under the same name without decompressing
    // it. `from` must stay open until finish().
    Status copy_raw(Reader& from, std::uint64_t index);
    // Writes the central directory and hands back the archive's bytes. An
    // archive without entries is the 22-byte end record alone.
    Result<Bytes> finish();

private:
    Status fail_with_archive_error();

    ::zip* archive_ = nullptr;
    zip_source* buffer_ = nullptr;
    std::string setup_error_;
    std::uint64_t entries_ = 0;
};

}  // namespace qwl::zip
