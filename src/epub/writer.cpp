// The EPUB writer: fixed container entries, book files as they are added, and
// the package and navigation documents from templates.
#include "epub/writer.h"

#include <ctime>

#include <fmt/format.h>

namespace qwl::epub {
namespace {

// Builds an EPUB in memory: the constructor writes the fixed entries, add_item writes each book
// file and records it, and generate turns the records into the package and navigation documents.
// Every book file goes through add_item, which keeps the manifest in step with the archive.
// Content documents are recorded a second time, with title and landmark, for the two tables of
// contents. A setup failure is kept in setup_ and returned by the later calls that write. Metadata
// setters only fill members, so they may come in any order but must come before generate.
constexpr std::string_view kMimetype = "application/epub+zip";

// The rootfile path is where a reading system looks for the package document, so it must match the
// name under which generate adds it.
constexpr std::string_view kContainer =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "  <rootfiles>\n"
    "    <rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\" />\n"
    "  </rootfiles>\n"
    "</container>\n";
// Pins the exact byte length of the text: an edit that changes the length stops the build until
// the number is changed with it.
static_assert(kContainer.size() == 253);

// Asks reading systems that honour it to keep the book's own fonts.
constexpr std::string_view kDisplayOptions =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<display_options>\n"
    "  <platform name=\"*\">\n"
    "    <option name=\"specified-fonts\">true</option>\n"
    "  </platform>\n"
    "</display_options>\n";
static_assert(kDisplayOptions.size() == 161);

// gmtime_r breaks the time down in UTC, which is what makes the literal Z at the end true. With a
// four-digit year the result has 20 characters, well within the buffer.
std::string utc_stamp(clock::TimePoint t) {
    std::time_t secs = static_cast<std::time_t>(clock::unix_seconds(t));
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

}  // namespace

// Works in one pass over the input, so the ampersands it writes are not escaped again. Text that
// is already escaped would be escaped twice, so callers pass raw text. Apostrophes stay as they
// are, which is why attribute values built from the result must stand in double quotes.
std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// A constructor can't return a Status, so the first failure is kept in setup_ and the remaining
// entries are skipped. The mimetype entry must stay first and uncompressed, because readers
// recognise an EPUB by finding those bytes at a fixed place near the start of the file.
EpubWriter::EpubWriter() {
    if (!zip_.ok()) {
        setup_ = err(zip_.error());
        return;
    }
    setup_ = zip_.add("mimetype", kMimetype, zip::Method::store);
    if (setup_.ok()) setup_ = zip_.add("META-INF/container.xml", kContainer, zip::Method::deflate);
    if (setup_.ok())
        setup_ = zip_.add("META-INF/com.apple.ibooks.display-options.xml", kDisplayOptions, zip::Method::deflate);
}

Status EpubWriter::add_item(std::string_view path, std::string_view content, std::string_view mime,
                            std::string properties, zip::Method method) {
    if (!setup_.ok()) return err(setup_.error());
    // The entry is written before it is recorded, so a failed write leaves no manifest item that
    // points to nothing.
    if (auto s = zip_.add("OEBPS/" + std::string(path), content, method); !s.ok()) return s;
    // Ids come from the number of items so far: the first is "item-1", the next "item-2". Items
    // are never removed, so an id can't repeat, nor can it clash with the fixed ids "nav" and
    // "ncx".
    items_.push_back(Item{"item-" + std::to_string(items_.size() + 1), std::string(path), std::string(mime),
                          std::move(properties)});
    return {};
}

Status EpubWriter::set_stylesheet(std::string_view css) {
    return add_item("stylesheet.css", css, "text/css", "", zip::Method::deflate);
}

Status EpubWriter::add_cover_image(std::string_view path, std::string_view content, std::string_view mime) {
    if (auto s = add_item(path, content, mime, "cover-image", zip::Method::store); !s.ok()) return s;
    // add_item has just appended the cover, so the last item is the right one. Its id is kept for
    // the cover entry in the package metadata.
    cover_id_ = items_.back().id;
    return {};
}

Status EpubWriter::add_resource(std::string_view path, std::string_view content, std::string_view mime) {
    return add_item(path, content, mime, "", zip::Method::store);
}

Status EpubWriter::add_content(std::string_view file, std::string_view xhtml, std::string_view title,
                               std::string_view landmark) {
    // The media type does more than describe the file: package_document puts each item of this
    // type in the spine. The order of these calls is therefore the reading order.
    if (auto s = add_item(file, xhtml, "application/xhtml+xml", "", zip::Method::deflate); !s.ok()) return s;
    documents_.push_back(Document{std::string(file), std::string(title), std::string(landmark)});
    return {};
}

// Both navigation documents take their entries from here, which keeps their lists the same. With
// three documents of which only the second has a title, the result is that one entry. With no
// documents at all it is empty.
std::vector<std::pair<std::string, std::string>> EpubWriter::contents() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& d : documents_)
        if (!d.title.empty()) out.emplace_back(d.href, d.title);
    // A navigation document needs at least one entry: the book's start.
    if (out.empty() && !documents_.empty()) out.emplace_back(documents_.front().href, title_);
    return out;
}

std::string EpubWriter::package_document() const {
    std::string s;
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s += "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"book-id\">\n";
    s += "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
    // The id must equal the package's unique-identifier attribute, and ncx_document repeats the
    // same value as dtb:uid. Values go in as format arguments, so braces in a title or description
    // are plain text.
    s += fmt::format("    <dc:identifier id=\"book-id\">{}</dc:identifier>\n", xml_escape(identifier_));
    s += fmt::format("    <dc:title>{}</dc:title>\n", xml_escape(title_));
    for (const auto& lang : languages_)
        s += fmt::format("    <dc:language id=\"epub-creator-0\">{}</dc:language>\n", xml_escape(lang));
    // The role entry refers to the creator element by its id, so the two are written together or
    // left out together.
    if (!author_.empty()) {
        s += fmt::format("    <dc:creator id=\"epub-creator-0\">{}</dc:creator>\n", xml_escape(author_));
        s += "    <meta refines=\"#epub-creator-0\" property=\"role\" scheme=\"marc:relators\">aut</meta>\n";
    }
    for (const auto& d : descriptions_) s += fmt::format("    <dc:description>{}</dc:description>\n", xml_escape(d));
    s += fmt::format("    <meta property=\"dcterms:modified\">{}</meta>\n", utc_stamp(modified_));
    // This is the older way to name the cover, by manifest id; the cover-image property on the
    // item itself is the EPUB 3 way. Both are written.
    if (!cover_id_.empty()) s += fmt::format("    <meta name=\"cover\" content=\"{}\" />\n", cover_id_);
    s += "  </metadata>\n";
    s += "  <manifest>\n";
    // The two navigation files are listed by hand because generate adds them straight to the zip,
    // past items_. For the same reason the spine loop below does not see them.
    s += "    <item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\" />\n";
    s += "    <item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\" />\n";
    for (const auto& it : items_) {
        s += fmt::format("    <item id=\"{}\" href=\"{}\" media-type=\"{}\"", it.id, xml_escape(it.href),
                         xml_escape(it.mime));
        // The properties are written without escaping, which holds as long as callers pass fixed
        // words such as "cover-image".
        if (!it.properties.empty()) s += fmt::format(" properties=\"{}\"", it.properties);
        s += " />\n";
    }
    s += "  </manifest>\n";
    s += "  <spine toc=\"ncx\">\n";
    // Only XHTML items enter the spine, so the stylesheet and images are left out. An XHTML file
    // added through add_resource would be included as well.
    for (const auto& it : items_)
        if (it.mime == "application/xhtml+xml") s += fmt::format("    <itemref idref=\"{}\" />\n", it.id);
    s += "  </spine>\n";
    s += "</package>\n";
    return s;
}

std::string EpubWriter::ncx_document() const {
    std::string s;
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s += "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">\n";
    s += "  <head>\n";
    s += fmt::format("    <meta name=\"dtb:uid\" content=\"{}\" />\n", xml_escape(identifier_));
    s += "    <meta name=\"dtb:depth\" content=\"1\" />\n";
    s += "    <meta name=\"dtb:totalPageCount\" content=\"0\" />\n";
    s += "    <meta name=\"dtb:maxPageNumber\" content=\"0\" />\n";
    s += "  </head>\n";
    s += fmt::format("  <docTitle>\n    <text>{}</text>\n  </docTitle>\n", xml_escape(title_));
    s += "  <navMap>\n";
    // Raised before use, so numbering starts at 1: the first entry gets the id "navpoint-1" and
    // playOrder 1. The list is flat, which matches the depth of 1 given in the head.
    int order = 0;
    for (const auto& [href, title] : contents()) {
        ++order;
        s += fmt::format("    <navPoint id=\"navpoint-{0}\" playOrder=\"{0}\">\n", order);
        s += fmt::format("      <navLabel>\n        <text>{}</text>\n      </navLabel>\n", xml_escape(title));
        s += fmt::format("      <content src=\"{}\" />\n", xml_escape(href));
        s += "    </navPoint>\n";
    }
    s += "  </navMap>\n";
    s += "</ncx>\n";
    return s;
}

std::string EpubWriter::nav_document() const {
    std::string s;
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s += "<!DOCTYPE html>\n";
    s += "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">\n";
    s += "<head>\n";
    s += "  <meta charset=\"UTF-8\" />\n";
    s += fmt::format("  <title>{}</title>\n", xml_escape(title_));
    s += "</head>\n";
    s += "<body>\n";
    s += "  <nav epub:type=\"toc\" id=\"toc\">\n";
    s += "    <h1>Table Of Contents</h1>\n";
    s += "    <ol>\n";
    for (const auto& [href, title] : contents())
        s += fmt::format("      <li><a href=\"{}\">{}</a></li>\n", xml_escape(href), xml_escape(title));
    s += "    </ol>\n";
    s += "  </nav>\n";
    s += "  <nav epub:type=\"landmarks\" id=\"landmarks\" hidden=\"hidden\">\n";
    s += "    <h2>Landmarks</h2>\n";
    s += "    <ol>\n";
    // Landmarks list every content document, unlike the contents above, which pass over untitled
    // ones. An untitled page borrows the book's title so that its link still has text.
    for (const auto& d : documents_) {
        const std::string& label = d.title.empty() ? title_ : d.title;
        s += fmt::format("      <li><a epub:type=\"{}\" href=\"{}\">{}</a></li>\n", xml_escape(d.landmark),
                         xml_escape(d.href), xml_escape(label));
    }
    s += "    </ol>\n";
    s += "  </nav>\n";
    s += "</body>\n";
    s += "</html>\n";
    return s;
}

// Call this after all content is added, since the documents written here describe the items
// recorded so far. The first write that fails ends the run, and the archive is not finished.
Result<Bytes> EpubWriter::generate() {
    if (!setup_.ok()) return err(setup_.error());
    if (auto s = zip_.add("OEBPS/content.opf", package_document(), zip::Method::deflate); !s.ok())
        return std::move(s).take_error();
    if (auto s = zip_.add("OEBPS/toc.ncx", ncx_document(), zip::Method::deflate); !s.ok())
        return std::move(s).take_error();
    if (auto s = zip_.add("OEBPS/nav.xhtml", nav_document(), zip::Method::deflate); !s.ok())
        return std::move(s).take_error();
    return zip_.finish();
}

}  // namespace qwl::epub
