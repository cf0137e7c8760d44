// Archive finishing: entry by entry, timed for the closing log line.
#include "epub/archive.h"

#include <chrono>

#include <fmt/format.h>

#include "util/log.h"
#include "import/unicode_text.h"
#include "util/zip_reader.h"
#include "util/zip_writer.h"

namespace qwl::epub {
namespace {

using Steady = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the system time cannot distort the figures.
double ms_since(Steady::time_point t) {
    return std::chrono::duration<double, std::milli>(Steady::now() - t).count();
}

constexpr std::string_view kPackageName = "OEBPS/content.opf";
constexpr std::string_view kTaggedLanguage = "<dc:language id=\"epub-creator-0\">";
constexpr std::string_view kPlainLanguage = "<dc:language>";

// Copies the text between matches and puts the plain tag in place of each tagged one:
// `<dc:language id="epub-creator-0">de</dc:language>` becomes `<dc:language>de</dc:language>`. The
// match is exact, so a tag with other attributes or spacing stays as it is. The result is never
// longer than the input, so the one reservation is enough.
std::string patch_language(std::string text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        std::size_t at = text.find(kTaggedLanguage, pos);
        if (at == std::string::npos) break;
        out.append(text, pos, at - pos).append(kPlainLanguage);
        pos = at + kTaggedLanguage.size();
    }
    // The rest after the last match; without a match `pos` is still 0 and the whole text is copied
    // unchanged.
    out.append(text, pos, std::string::npos);
    return out;
}

}  // namespace

// Rebuilds the archive in its existing entry order. An entry named in `stored` gets those bytes
// uncompressed, the package document gets its language tag patched, and the others are copied raw.
// The first failure ends the call with an error, so no partly written archive is returned.
Result<Bytes> fix_epub_archive(Bytes archive, const StoredImageEntries& stored) {
    const auto start = Steady::now();
    // No size caps: this is our own archive, just written in memory.
    zip::Limits unlimited{~0ull, ~0ull};
    zip::OpenError open_error;
    // A view, not a copy: `archive` must stay alive and unchanged while the input is being read.
    std::string_view input(reinterpret_cast<const char*>(archive.data()), archive.size());
    auto reader = zip::Reader::open_memory(input, open_error, unlimited);
    if (!reader) return err("zip read: " + open_error.message);
    const double open_ms = ms_since(start);

    double copy_ms = 0, stored_ms = 0, opf_ms = 0;
    std::size_t copied = 0, stored_count = 0;
    std::uint64_t stored_bytes = 0;

    zip::Writer writer;
    const auto& names = reader->names();
    for (std::uint64_t i = 0; i < names.size(); ++i) {
        const std::string name = names[i];
        const auto t = Steady::now();
        // The names come from the archive, so an image in `stored` that has no entry there is not
        // added.
        auto image = stored.empty() ? stored.end() : stored.find(name);
        if (image != stored.end()) {
            const Bytes& b = image->second.bytes;
            std::string_view data(reinterpret_cast<const char*>(b.data()), b.size());
            if (auto s = writer.add(name, data, zip::Method::store); !s.ok())
                return err(fmt::format("zip write start {}: {}", name, s.error()));
            stored_ms += ms_since(t);
            ++stored_count;
            stored_bytes += b.size();
        } else if (name == kPackageName) {
            zip::EntryError entry_error;
            auto content = reader->read_index(i, entry_error);
            if (!content) return err(fmt::format("zip read entry {}: {}", name, entry_error.message));
            std::string text = patch_language(import::repair_utf8(*content));
            // The patched text is written anew, so the method is chosen again: a stored entry
            // stays stored, any other is deflated.
            zip::Method method = reader->is_stored(i) ? zip::Method::store : zip::Method::deflate;
            if (auto s = writer.add(name, text, method); !s.ok())
                return err(fmt::format("zip write start {}: {}", name, s.error()));
            opf_ms += ms_since(t);
        } else {
            if (auto s = writer.copy_raw(*reader, i); !s.ok())
                return err(fmt::format("zip raw copy {}: {}", name, s.error()));
            copy_ms += ms_since(t);
            ++copied;
        }
    }

    const auto t = Steady::now();
    auto out = writer.finish();
    if (!out.ok()) return err("zip finish: " + out.error());
    const double finish_ms = ms_since(t);

    // Each entry's time, lookup included, goes to the branch that handled it. Sizes are divided by
    // 1024 twice, so 1572864 bytes show as 1.5MB.
    if (log::enabled(log::Level::Info))
        log::info("app_lib::epub",
                  "[epub] fix_opf breakdown: open={:.0f}ms raw_copy={:.0f}ms ({} entries) stored={:.0f}ms ({} entries, "
                  "{:.1f}MB) opf_patch={:.0f}ms finish={:.0f}ms",
                  open_ms, copy_ms, copied, stored_ms, stored_count, double(stored_bytes) / 1024.0 / 1024.0, opf_ms,
                  finish_ms);
    return out;
}

}  // namespace qwl::epub
