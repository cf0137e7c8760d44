// export_epub step by step: cover, writer and metadata, image passes,
// resources, content documents, generation and finishing, each phase timed
// for one closing log line.
#include "epub/export.h"

#include <chrono>

#include <fmt/format.h>

#include "db/covers.h"
#include "db/images.h"
#include "db/project.h"
#include "db/settings.h"
#include "epub/archive.h"
#include "epub/images.h"
#include "epub/writer.h"
#include "images/sha256.h"
#include "util/clock.h"
#include "util/log.h"

namespace qwl::epub {
namespace {

using Steady = std::chrono::steady_clock;

std::string_view as_text(const Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// A name-based identifier: the same title, author and language give the same
// book identity on every export, so a reading system sees a new export of a
// book as that book again. Formatted as a version-8 UUID from SHA-256.
std::string book_identifier(const EpubExportRequest& r) {
    // Newlines keep the fields apart, so title "ab" with author "c" hashes differently from "a"
    // with "bc". Changing this text, even its prefix, changes the identity of every book. The
    // language goes in as requested: an empty one is hashed as empty although the book is then
    // written as "en".
    std::string key = "quirewell-book\n" + r.title + "\n" + r.author + "\n" + r.language;
    auto hex = images::sha256_hex(images::ByteView(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
    // A failed hash does not stop the export; the identifier is then built from zeros.
    std::string h = hex.ok() ? hex.value() : std::string(64, '0');
    h[12] = '8';
    static const char variant[] = "89ab";
    // The digit at index 16 opens the fourth group and must be 8, 9, a or b in a UUID. Its low two
    // bits pick which: "e" is 14, 14 & 3 is 2, giving "a"; "7" gives 3, hence "b".
    h[16] = variant[(h[16] >= 'a' ? h[16] - 'a' + 10 : h[16] - '0') & 3];
    // Only the first 32 of the 64 hex digits are used, grouped 8-4-4-4-12.
    return "urn:uuid:" + h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" +
           h.substr(20, 12);
}

// Counts from zero and pads to at least two digits: 0 gives chapter_00.xhtml, 100 gives
// chapter_100.xhtml.
std::string index_name(const char* stem, std::size_t j) { return fmt::format("{}_{:02}.xhtml", stem, j); }

// The role reaches the attributes only through the two mapping functions, so its raw text never
// lands in the markup. The HTML is inserted as it is.
std::string page_section(std::string_view role, std::string_view html) {
    std::string s = fmt::format("<section epub:type=\"{}\" id=\"{}\">\n", page_role_epub_type(role), page_section_id(role));
    s.append(html).append("\n</section>");
    return s;
}

std::string chapter_section(std::size_t number, std::string_view html) {
    std::string s = fmt::format("<section epub:type=\"chapter\" id=\"chapter-{}\">\n", number);
    s.append(html).append("\n</section>");
    return s;
}

}  // namespace

std::string_view page_role_epub_type(std::string_view role) {
    static const std::pair<std::string_view, std::string_view> table[] = {
        {"title", "titlepage"},     {"toc", "toc"},
        {"preface", "preface"},     {"epigraph", "epigraph"},
        {"foreword", "foreword"},   {"prologue", "prologue"},
        {"epilogue", "epilogue"},   {"glossary", "glossary"},
        {"copyright", "copyright-page"}, {"afterword", "afterword"},
        {"dedication", "dedication"}, {"bibliography", "bibliography"},
        {"acknowledgments", "acknowledgments"},
    };
    for (const auto& [r, t] : table)
        if (r == role) return t;
    return "bodymatter";
}

// A multi-byte UTF-8 character becomes a single "-", because its continuation bytes are skipped:
// "my rôle" gives "page-my-r-le". Pages sharing a role share an id, which works because each
// section sits in a document of its own.
std::string page_section_id(std::string_view role) {
    std::string id = "page-";
    for (std::size_t i = 0; i < role.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(role[i]);
        if ((c & 0xC0) == 0x80) continue;  // the rest of a character already written as "-"
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        id.push_back(keep ? static_cast<char>(c) : '-');
    }
    return id;
}

std::string xhtml_escape(std::string_view title, std::string_view section) {
    const std::string escaped = xml_escape(title);
    std::string doc;
    // The extra 400 bytes cover the fixed markup, so the appends below need no reallocation.
    doc.reserve(section.size() + escaped.size() + 400);
    doc += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    doc += "<!DOCTYPE html>\n";
    doc += "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">\n";
    doc += "<head>\n";
    doc += "  <meta charset=\"UTF-8\" />\n";
    doc += "  <title>" + escaped + "</title>\n";
    doc += "  <link rel=\"stylesheet\" type=\"text/css\" href=\"stylesheet.css\" />\n";
    doc += "</head>\n";
    doc += "<body>\n";
    doc += "<div class=\"ebook-body\">\n";
    // Unlike the title, the section is not escaped, so it must already be well-formed XHTML.
    doc.append(section);
    doc += "\n</div>\n";
    doc += "</body>\n";
    doc += "</html>";
    return doc;
}

Result<Bytes> export_epub_impl(db::AppState& state, EpubExportRequest request) {
    const auto start = Steady::now();
    return db::with_project(state, [&](sql::Database& db) -> Result<Bytes> {
        // Each phase's duration is the time since the previous mark.
        auto last = start;
        // The first interval begins before with_project is entered, so the cover phase also
        // includes any wait for the project.
        auto mark = [&]() {
            auto now = Steady::now();
            double ms = std::chrono::duration<double, std::milli>(now - last).count();
            last = now;
            return ms;
        };

        if (request.chapters.empty() && request.front_pages.empty() && request.back_pages.empty())
            return err(kNothingToExport);

        // Cover: anything wrong with it leaves the book without one.
        std::optional<db::StoredImage> cover;
        // An unset or unreadable setting, an id that does not parse and a missing or unreadable
        // picture all fall through here silently.
        if (auto setting = db::get_book_setting_value(db, db::kCoverImageKey); setting.ok() && setting.value()) {
            if (auto id = db::parse_image_id(*setting.value())) {
                if (auto image = db::read_image_blob(db, *id); image.ok() && image.value())
                    cover = std::move(*image.value());
            }
        }
        const double cover_ms = mark();

        // A book needs a title: an empty one is written "Untitled".
        if (request.title.empty()) request.title = kUntitled;
        EpubWriter writer;
        writer.set_identifier(book_identifier(request));
        writer.set_modified(clock::now());
        writer.set_title(request.title);
        writer.add_language(request.language.empty() ? std::string("en") : request.language);
        if (!request.author.empty()) writer.set_author(request.author);
        if (!request.description.empty()) writer.add_description(request.description);
        QWL_TRY(writer.set_stylesheet(request.css));

        const std::optional<ImageCompression> level = parse_compression_level(request.compression_level);
        StoredImageEntries stored;
        if (cover) {
            Bytes bytes = std::move(cover->data);
            std::string mime = std::move(cover->mime);
            if (level) {
                PreparedImage p = prepare_epub_image(std::move(bytes), std::move(mime), *level);
                bytes = std::move(p.bytes);
                mime = std::move(p.mime);
            }
            // The extension is chosen after preparation, which may change the media type: an
            // opaque WebP cover at "balanced" normally becomes JPEG and is named cover.jpg.
            std::string path = "cover." + std::string(epub_image_ext(mime));
            // The writer gets a path relative to OEBPS/ and no bytes. The real bytes wait in
            // `stored` under the full entry name, where fix_epub_archive looks them up, so both
            // names must agree.
            QWL_TRY(writer.add_cover_image(path, {}, mime));
            stored.emplace("OEBPS/" + path, StoredImageEntry{std::move(bytes), std::move(mime)});
        }
        const double setup_ms = mark();

        // One table serves all three passes, so a picture used on a front page and again in a
        // chapter is read once. The cover is kept outside it: a cover that also appears in the
        // text is embedded a second time under images/.
        EmbeddedImages images;
        std::vector<std::string> front, chapters, back;
        front.reserve(request.front_pages.size());
        for (const auto& p : request.front_pages) front.push_back(rewrite_epub_image_sources(p.html, images, level, db));
        const double front_ms = mark();
        chapters.reserve(request.chapters.size());
        for (const auto& c : request.chapters) chapters.push_back(rewrite_epub_image_sources(c.html, images, level, db));
        const double chapter_ms = mark();
        back.reserve(request.back_pages.size());
        for (const auto& p : request.back_pages) back.push_back(rewrite_epub_image_sources(p.html, images, level, db));
        const double back_ms = mark();

        std::uint64_t image_bytes = 0;
        // Taken before take_entries empties the table. The cover is not counted, neither here nor
        // in image_bytes.
        const std::size_t image_count = images.entries().size();
        for (auto& e : images.take_entries()) {
            image_bytes += e.bytes.size();
            QWL_TRY(writer.add_resource(e.path, {}, e.mime));
            stored.emplace("OEBPS/" + e.path, StoredImageEntry{std::move(e.bytes), std::move(e.mime)});
        }
        const double resources_ms = mark();

        // A document without a title shows the book's title in its head.
        auto add_document = [&](const std::string& file, const std::string& title, const std::string& section,
                                std::string_view landmark) -> Status {
            // Only the head falls back to the book's title; the writer still receives the
            // document's own title, even when empty.
            std::string doc = xhtml_escape(title.empty() ? request.title : title, section);
            return writer.add_content(file, doc, title, landmark);
        };
        for (std::size_t j = 0; j < request.front_pages.size(); ++j) {
            const auto& p = request.front_pages[j];
            // Landmarks are coarser than the section types: a preface keeps epub:type "preface"
            // but is filed under "bodymatter".
            std::string_view landmark = p.role == "title" ? "titlepage" : p.role == "toc" ? "toc" : "bodymatter";
            QWL_TRY(add_document(index_name("front", j), p.title, page_section(p.role, front[j]), landmark));
        }
        for (std::size_t j = 0; j < request.chapters.size(); ++j) {
            // File names count from zero and section ids from one, so chapter_00.xhtml holds
            // "chapter-1". The rewritten HTML is matched to its chapter by index.
            QWL_TRY(add_document(index_name("chapter", j), request.chapters[j].title, chapter_section(j + 1, chapters[j]),
                                 "bodymatter"));
        }
        for (std::size_t j = 0; j < request.back_pages.size(); ++j) {
            const auto& p = request.back_pages[j];
            QWL_TRY(add_document(index_name("back", j), p.title, page_section(p.role, back[j]), "bodymatter"));
        }
        const double content_ms = mark();

        Bytes archive = QWL_TRY(writer.generate());
        const double generate_ms = mark();
        // Runs last because it needs the complete archive, whose picture entries are still empty
        // until this step.
        Bytes finished = QWL_TRY(fix_epub_archive(std::move(archive), stored));
        const double fix_ms = mark();

        if (log::enabled(log::Level::Info)) {
            // `last` was set by the final mark, so the total is the sum of the nine phases.
            double total = std::chrono::duration<double, std::milli>(last - start).count();
            log::info("app_lib::epub",
                      "[epub] timing: cover_load={:.0f}ms setup={:.0f}ms front_images={:.0f}ms chapter_images={:.0f}ms "
                      "back_images={:.0f}ms add_resources={:.0f}ms add_content={:.0f}ms generate={:.0f}ms fix_opf={:.0f}ms "
                      "total={:.0f}ms | {} images ({:.1f}MB)",
                      cover_ms, setup_ms, front_ms, chapter_ms, back_ms, resources_ms, content_ms, generate_ms, fix_ms,
                      total, image_count, double(image_bytes) / 1024.0 / 1024.0);
        }
        return finished;
    });
}

}  // namespace qwl::epub
