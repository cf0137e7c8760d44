// libFuzzer target over the XML tokenizer and the import readers. The first
// byte picks what the rest is fed to: the tokenizer with reference resolution,
// the DOCX, ODT or XHTML document readers, the style and package readers, or
// the whole EPUB/DOCX/ODT path through an archive held in memory (which the
// EPUB structural check also reads).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "epub/validate.h"
#include "import/import.h"
#include "import/readers.h"
#include "util/xml_pull.h"
#include "util/zip_reader.h"

using namespace qwl;

namespace {

void tokenize(std::string_view doc) {
    xml::Reader r(doc);
    std::string out;
    for (int guard = 0; guard < 1'000'000; ++guard) {
        const xml::Event& e = r.next();
        if (e.kind == xml::EventKind::eof || e.kind == xml::EventKind::error) break;
        if (e.kind == xml::EventKind::text) {
            out.clear();
            xml::unescape(e.text, out, import::xhtml_entity);
            out.clear();
            std::vector<std::string_view> left_out;
            xml::unescape_keeping_text(e.text, out, import::xhtml_entity, left_out);
        }
        if (e.kind == xml::EventKind::start || e.kind == xml::EventKind::empty) {
            xml::for_each_attr(e.attrs, [&](std::string_view, std::string_view v) { out.assign(v); });
            import::xml_attr_value(e.attrs, "w:val");
        }
    }
}

void archive(std::string_view bytes) {
    (void)epub::validate_epub_bytes(bytes);
    qwl::zip::OpenError oe;
    qwl::zip::Limits limits;
    limits.max_entry = 1 << 20;
    limits.max_total = 4 << 20;
    auto za = qwl::zip::Reader::open_memory(bytes, oe, limits);
    if (!za) return;
    for (const std::string& name : std::vector<std::string>(za->names())) {
        import::EntryFailure f;
        auto text = import::read_zip_entry(*za, name, f);
        if (!text) continue;
        (void)import::parse_docx_document(*text);
        auto styles = import::parse_odt_styles(*text);
        (void)import::parse_odt_content(*text, styles);
        import::Blocks blocks;
        (void)import::parse_html_document(*text, blocks);
        if (auto path = import::find_package_path(*text)) (void)za->contains(*path);
        (void)import::parse_package(*text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 6) {
    case 0:
        tokenize(rest);
        break;
    case 1: {
        // Small bounds, so that inputs reach them and their refusals run too.
        import::Reading reading(import::ReadLimits{64, 256, 16});
        auto blocks = import::parse_docx_document(rest, reading);
        if (blocks.ok()) {
            for (const char* m : {"heading", "page_break", "pattern", "blank_lines"}) {
                (void)import::detect_chapter_breaks(*blocks, m);
            }
            (void)import::to_json(import::ImportResult{*blocks, {}, "x", "docx", reading.warnings()});
        }
        break;
    }
    case 2: {
        auto styles = import::parse_odt_styles(rest);
        (void)import::parse_odt_content(rest, styles);
        break;
    }
    case 3: {
        import::Blocks blocks;
        import::Reading reading(import::ReadLimits{64, 256, 16});
        (void)import::parse_html_document(rest, blocks, reading);
        (void)import::detect_chapter_breaks(blocks, "pattern");
        break;
    }
    case 4:
        (void)import::parse_package(rest);
        (void)import::find_package_path(rest);
        break;
    default:
        archive(rest);
        break;
    }
    return 0;
}
