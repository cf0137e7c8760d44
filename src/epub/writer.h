// Our EPUB 3 book writer. It builds the archive in memory in the container
// layout readers expect: "mimetype" first and stored, the container and
// display-option files under META-INF/, then everything the book adds under
// OEBPS/ in the order added, then the package document and both navigation
// documents when the book is generated.
//
//     EpubWriter w;                       // writes the fixed first entries
//     w.set_title("A Book"); w.add_language("en");
//     QWL_TRY(w.add_content("chapter_00.xhtml", xhtml, "One", "bodymatter"));
//     Bytes epub = QWL_TRY(w.generate());
//
// The package document opens its language element with
// `<dc:language id="epub-creator-0">`, the id its first creator also carries;
// the archive finishing step rewrites it to a plain `<dc:language>`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/clock.h"
#include "util/json.h"
#include "util/result.h"
#include "util/zip_writer.h"

namespace qwl::epub {

class EpubWriter {
public:
    EpubWriter();

    void set_title(std::string title) { title_ = std::move(title); }
    void add_language(std::string language) { languages_.push_back(std::move(language)); }
    void set_author(std::string author) { author_ = std::move(author); }
    void add_description(std::string description) { descriptions_.push_back(std::move(description)); }
    // The book's unique identifier, written as given (a URN).
    void set_identifier(std::string identifier) { identifier_ = std::move(identifier); }
    // The package's modification time (dcterms:modified), to the second.
    void set_modified(clock::TimePoint when) { modified_ = when; }

    // OEBPS/stylesheet.css.
    Status set_stylesheet(std::string_view css);
    // Paths are relative to OEBPS/. The cover is marked as the cover image.
    Status add_cover_image(std::string_view path, std::string_view content, std::string_view mime);
    Status add_resource(std::string_view path, std::string_view content, std::string_view mime);
    // A content document in reading order. `title` labels its contents entry
    // (none when empty) and its landmark; `landmark` is its landmark type.
    Status add_content(std::string_view file, std::string_view xhtml, std::string_view title,
                       std::string_view landmark);

    // Writes OEBPS/content.opf, OEBPS/toc.ncx and OEBPS/nav.xhtml and returns
    // the archive's bytes. The writer is spent afterwards.
    Result<Bytes> generate();

private:
    struct Item {
        std::string id;
        std::string href;
        std::string mime;
        std::string properties;
    };
    struct Document {
        std::string href;
        std::string title;
        std::string landmark;
    };

    Status add_item(std::string_view path, std::string_view content, std::string_view mime, std::string properties,
                    zip::Method method);
    std::string package_document() const;
    std::string ncx_document() const;
    std::string nav_document() const;
    // The contents entries: documents with a title, or the first document under
    // the book's title when none has one.
    std::vector<std::pair<std::string, std::string>> contents() const;

    zip::Writer zip_;
    Status setup_;
    std::string title_;
    std::vector<std::string> languages_;
    std::string author_;
    std::vector<std::string> descriptions_;
    std::string identifier_;
    clock::TimePoint modified_{};
    std::vector<Item> items_;
    std::vector<Document> documents_;
    std::string cover_id_;
};

// Text for XML content and double-quoted attribute values.
std::string xml_escape(std::string_view text);

}  // namespace qwl::epub
