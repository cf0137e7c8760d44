// Reading ZIP archives (word-processor packages, EPUB books) through libzip.
// Entries are looked up by their exact stored name and read whole into memory,
// with caps on one entry's size and on everything one reader reads, so that a
// hostile archive (a deflate bomb, a package that names one entry a hundred
// thousand times) ends in an error instead of exhausting memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct zip;

namespace qwl::zip {

struct Limits {
    std::uint64_t max_entry = 128ull << 20;  // bytes of one entry, uncompressed
    std::uint64_t max_total = 256ull << 20;  // bytes of all entries read through one Reader
};

struct OpenError {
    enum class Kind {
        open_failed,  // the file itself could not be opened; message is the system's
        not_zip,      // the file opened but is no readable archive; message is libzip's
    };
    Kind kind;
    std::string message;
};

struct EntryError {
    enum class Kind {
        missing,     // no entry of that name, or libzip cannot open it
        unreadable,  // reading or decompressing failed
        too_large,   // a cap was reached; message is kEntryTooLarge
    };
    Kind kind;
    std::string message;
};

inline constexpr std::string_view kEntryTooLarge = "entry too large";
// The open failure for a pipe, a device or a socket (a folder gets the
// system's own "Is a directory").
inline constexpr const char* kNotRegularFile = "not a regular file";

class Reader {
public:
    Reader(Reader&& other) noexcept;
    Reader& operator=(Reader&& other) noexcept;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader();

    // Opens `path` with open(2) first, so a file that cannot be opened and a
    // file that is no archive give different errors; anything but a regular
    // file is refused at once as one that cannot be opened. The descriptor is
    // closed on every path (by libzip once it owns it).
    static std::optional<Reader> open_file(const std::string& path, OpenError& error, Limits limits = {});
    // Reads an archive held in memory; `bytes` must outlive the Reader.
    static std::optional<Reader> open_memory(std::string_view bytes, OpenError& error, Limits limits = {});

    bool contains(std::string_view name) const;
    // Entry names as stored, in archive order.
    const std::vector<std::string>& names() const { return names_; }
    // The entry's bytes, whole.
    std::optional<std::string> read(std::string_view name, EntryError& error);
    // The same for the entry at `index` (archive order), so that entries
    // sharing a name stay apart.
    std::optional<std::string> read_index(std::uint64_t index, EntryError& error);
    // Whether the entry at `index` is stored without compression.
    bool is_stored(std::uint64_t index) const;
    // The Unix file mode the archive records for the entry (type and
    // permission bits), when it was made on a Unix system.
    std::optional<std::uint32_t> unix_mode(std::uint64_t index) const;
    // Bytes read so far through this Reader (counted against max_total).
    std::uint64_t total_read() const { return total_; }

private:
    friend class Writer;  // copies entries raw from the open archive
    Reader(::zip* archive, Limits limits);

    ::zip* archive_ = nullptr;
    Limits limits_;
    std::uint64_t total_ = 0;
    std::vector<std::string> names_;
    std::unordered_map<std::string_view, std::uint64_t> index_;  // views into names_
};

}  // namespace qwl::zip
