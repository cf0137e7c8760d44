// The EPUB reader: container.xml names the package document, whose manifest
// and spine give the reading order; each spine document's block elements
// become blocks and its inline formatting elements set the run flags.
#include "import/archive.h"
#include "import/readers.h"
#include "import/unicode_text.h"

namespace qwl::import {

// Turns an EPUB into one list of blocks in reading order. read_epub_blocks goes from the container
// to the package path, from the package to manifest and spine, and from each spine id to a
// document that parse_html_document appends to the shared list. Within a document, text gathers as
// runs whose flags come from counters of open inline elements, and block tags decide where the
// gathered text is cut. One Reading serves every document, so the limits hold for the whole book.
std::optional<std::string> find_package_path(std::string_view container) {
    // Searched as text, as the format's own container always writes it: the
    // first `full-path=`, then a quote character, then the path up to the
    // same character.
    constexpr std::string_view key = "full-path=";
    std::size_t at = container.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t q = at + key.size();
    // At the very end there is no quote; a byte outside ASCII cannot be one.
    if (q >= container.size() || static_cast<unsigned char>(container[q]) >= 0x80) return std::nullopt;
    char quote = container[q];
    std::size_t end = container.find(quote, q + 1);
    if (end == std::string_view::npos) return std::nullopt;
    // The quotes are left out: full-path="OEBPS/content.opf" gives OEBPS/content.opf. An empty
    // pair of quotes gives an empty path, not nullopt.
    return std::string(container.substr(q + 1, end - q - 1));
}

namespace {

// True for the bare name or the name behind any prefix: "item" and "opf:item" match "item", while
// "myitem" and "itemref" do not. The size test comes first so that the index of the colon cannot
// fall below zero.
bool named(std::string_view qname, std::string_view local) {
    if (qname == local) return true;
    return qname.size() > local.size() && qname.substr(qname.size() - local.size()) == local &&
           qname[qname.size() - local.size() - 1] == ':';
}

}  // namespace

// Collects the manifest as id to href and the spine as a list of ids, without checking one against
// the other; keep_mapped_strings does that later. Unlike a fault in a content document, any XML
// fault here is an error for the whole package.
Result<Package> parse_package(std::string_view opf_text, const ReadLimits& limits) {
    Package pkg;
    bool in_spine = false;
    xml::Reader reader(opf_text, false, limits.max_depth);
    for (;;) {
        const xml::Event& ev = reader.next();
        if (ev.kind == xml::EventKind::eof) break;
        if (ev.kind == xml::EventKind::error) {
            if (reader.too_deep()) return err(too_deep_message(limits.max_depth));
            return err("opf parse: " + reader.error_text());
        }
        // Items and itemrefs count whether they are self-closed or written with a separate end
        // tag.
        bool opening = ev.kind == xml::EventKind::start || ev.kind == xml::EventKind::empty;
        if (opening && named(ev.name, "item")) {
            std::string id = xml_attr_value(ev.attrs, "id").value_or("");
            std::string href = xml_attr_value(ev.attrs, "href").value_or("");
            // When two items share an id, the later href replaces the earlier one.
            if (!id.empty() && !href.empty()) pkg.manifest[std::move(id)] = std::move(href);
        } else if (named(ev.name, "spine")) {
            if (opening) in_spine = true;
            else if (ev.kind == xml::EventKind::end) in_spine = false;
        } else if (opening && in_spine && named(ev.name, "itemref")) {
            if (auto idref = xml_attr_value(ev.attrs, "idref")) pkg.spine.push_back(std::move(*idref));
        }
    }
    return pkg;
}

// Turns spine ids into hrefs. Order and repeats are kept, and an id the manifest lacks is dropped
// without an error.
std::vector<std::string> keep_mapped_strings(const std::vector<std::string>& spine,
                                             const std::unordered_map<std::string, std::string>& manifest) {
    std::vector<std::string> out;
    out.reserve(spine.size());
    for (const std::string& id : spine) {
        if (auto it = manifest.find(id); it != manifest.end()) out.push_back(it->second);
    }
    return out;
}

// Called with +1 at a start tag and -1 at an end tag. Counters rather than flags keep text bold
// through nesting: b, then strong inside it, goes 1, 2, 1, 0. The index order must match the one
// parse_html_document uses to set the run flags; other names change nothing.
void count_run_property(std::string_view local, int step, RunCounters& c) {
    int k = -1;
    if (local == "b" || local == "strong") k = 0;
    else if (local == "i" || local == "em") k = 1;
    else if (local == "u") k = 2;
    else if (local == "s" || local == "del" || local == "strike") k = 3;
    else if (local == "sup") k = 4;
    else if (local == "sub") k = 5;
    // Not clamped: a stray end tag makes a counter negative until starts
    // outnumber it again. Saturate only to keep the arithmetic defined.
    if (k >= 0) {
        std::int64_t v = static_cast<std::int64_t>(c[k]) + step;
        if (v >= INT32_MIN && v <= INT32_MAX) c[k] = static_cast<std::int32_t>(v);
    }
}

namespace {

// Both the count made ahead of parsing and the parsing itself use this list, so an element added
// here also counts against max_blocks, even where it ends up giving no block.
bool is_block_element(std::string_view l) {
    return l == "p" || l == "h1" || l == "h2" || l == "h3" || l == "h4" || l == "h5" || l == "h6" || l == "li" ||
           l == "div" || l == "blockquote";
}

struct HtmlState {
    Blocks& blocks;
    Reading& reading;
    std::vector<TextRun> runs;
    // The same text as in runs, unformatted. It also shows whether anything but white space is
    // waiting to become a block.
    std::string raw;

    Status add_run(TextRun run) {
        QWL_TRY(reading.count_run());
        runs.push_back(std::move(run));
        return {};
    }

    // Ends the gathered text and empties both buffers, whether or not a block results. Text that
    // comes out empty adds nothing, so an end tag with nothing gathered is harmless.
    Status push_block(std::string_view tag) {
        ImportBlock b;
        b.runs = normalize_run_whitespace(runs);
        b.text = runs_to_text(b.runs, raw);
        runs.clear();
        raw.clear();
        if (b.text.empty()) return {};
        if (tag == "h1" || tag == "h2" || tag == "h3") {
            // tag[1] is the level digit, so "h2" gives "Heading2". The tags h4 to h6 take the
            // other branch and become "Normal".
            b.style = std::string("Heading") + tag[1];
            b.is_heading = true;
        } else {
            b.style = tag == "blockquote" ? "Quote" : "Normal";
        }
        return reading.add_block(blocks, std::move(b));
    }
};

}  // namespace

// Applies default limits through a Reading of its own, whose warnings are not passed on.
Status parse_html_document(std::string_view xml_text, Blocks& blocks) {
    Reading reading;
    return parse_html_document(xml_text, blocks, reading);
}

Status parse_html_document(std::string_view xml_text, Blocks& blocks, Reading& reading) {
    // Block elements counted first, against what the documents before this
    // one left of the bound, before anything is built for them.
    const std::size_t max_blocks = reading.limits().max_blocks;
    // The min keeps the unsigned subtraction from wrapping when the list is already past the
    // limit. With a limit of 500,000 and 499,990 blocks present, room is 10.
    const std::size_t room = max_blocks - std::min(max_blocks, blocks.size());
    std::size_t elements = 0;
    for_each_tag_name(xml_text, [&](std::string_view name) {
        if (is_block_element(xml::local_name(name))) ++elements;
        return elements <= room;
    });
    if (elements > room) return err(too_many_blocks_message(max_blocks));

    // An index, not a reference, because the vector may move its elements as it grows.
    std::size_t first = blocks.size();
    HtmlState st{blocks, reading, {}, {}};
    // The block element that opened last and has not been closed by a block end tag; empty while
    // text stands outside any block.
    std::optional<std::string> block_tag;
    bool skip = false;
    // The head's text (its title: pandoc writes the file name there) is no
    // part of the book's text.
    int head_depth = 0;
    RunCounters counters{};
    std::string decoded;

    xml::Reader reader(xml_text, false, reading.limits().max_depth);
    for (;;) {
        const xml::Event& ev = reader.next();
        if (ev.kind == xml::EventKind::eof) break;
        if (ev.kind == xml::EventKind::error) {
            // Nesting past the bound is refused; other faults end the document.
            if (reader.too_deep()) return reading.parse_error(reader);
            break;
        }
        std::string_view local = xml::local_name(ev.name);
        switch (ev.kind) {
        case xml::EventKind::start:
            if (is_block_element(local)) {
                // Text standing before this element with no block open becomes a paragraph of its
                // own.
                if (!block_tag && !trim_white_space(st.raw).empty()) QWL_TRY(st.push_block("p"));
                block_tag = std::string(local);
                st.raw.clear();
                st.runs.clear();
            } else if (local == "style" || local == "script") {
                skip = true;
            } else {
                if (local == "head") ++head_depth;
                count_run_property(local, +1, counters);
            }
            break;
        case xml::EventKind::end:
            if (is_block_element(local)) {
                // With a p inside a div, the p's end tag adds the block and clears block_tag; the
                // div's end tag then uses "p" and finds only what followed the inner element.
                QWL_TRY(st.push_block(block_tag ? *block_tag : "p"));
                block_tag.reset();
            } else if (local == "style" || local == "script") {
                skip = false;
            } else {
                // The guard ignores a stray end tag. At -1, the next real head would only reach 0
                // and its title would pass for book text.
                if (local == "head" && head_depth > 0) --head_depth;
                count_run_property(local, -1, counters);
            }
            break;
        case xml::EventKind::empty:
            if (local == "br") {
                st.raw.push_back(' ');
                QWL_TRY(st.add_run(TextRun{" "}));
            }
            break;
        case xml::EventKind::text: {
            if (skip || head_depth > 0) break;
            decoded.clear();
            reading.resolve_text(ev.text, decoded, xhtml_entity);
            st.raw += decoded;
            TextRun r;
            r.text = decoded;
            // Flags are fixed when the text arrives, and a counter at zero or below means off.
            // Each text event makes its own run and counts against max_runs, white space between
            // blocks included.
            r.bold = counters[0] > 0, r.italic = counters[1] > 0, r.underline = counters[2] > 0;
            r.strike = counters[3] > 0, r.superscript = counters[4] > 0, r.subscript = counters[5] > 0;
            QWL_TRY(st.add_run(std::move(r)));
            break;
        }
        default:
            break;
        }
    }
    // Reached at the end and also after an XML fault, so text gathered in an unclosed block is
    // kept.
    if (!trim_white_space(st.raw).empty()) QWL_TRY(st.push_block(block_tag ? *block_tag : "p"));
    // The first block from each document starts a new page, which is what the "page_break" method
    // looks for. A document that added no blocks marks nothing.
    if (blocks.size() > first) blocks[first].page_break_before = true;
    return {};
}

Result<Blocks> read_epub_blocks(const std::string& path, zip::Limits limits, Reading& reading) {
    zip::Reader archive = QWL_TRY(open_archive(path, "epub", limits));
    EntryFailure failure;
    std::optional<std::string> container = read_zip_entry(archive, "META-INF/container.xml", failure);
    if (!container) return err(failure.message);
    std::optional<std::string> opf_path = find_package_path(*container);
    if (!opf_path) return err("could not locate OPF in container.xml");
    std::string folder;
    // Hrefs are relative to the package's folder: "OEBPS/content.opf" gives "OEBPS", and a path
    // without a slash leaves folder empty.
    if (std::size_t slash = opf_path->rfind('/'); slash != std::string::npos) folder = opf_path->substr(0, slash);
    std::optional<std::string> opf = read_zip_entry(archive, *opf_path, failure);
    if (!opf) return err(failure.message);
    Package pkg = QWL_TRY(parse_package(*opf, reading.limits()));

    Blocks blocks;
    for (const std::string& href : keep_mapped_strings(pkg.spine, pkg.manifest)) {
        std::string doc_path = folder.empty() ? href : folder + "/" + href;
        std::optional<std::string> doc = read_zip_entry(archive, doc_path, failure);
        if (!doc) {
            // A missing or broken document costs only itself; a cap reached
            // ends the import (a spine may name one document endlessly).
            if (failure.too_large) return err(failure.message);
            continue;
        }
        QWL_TRY(parse_html_document(*doc, blocks, reading));
    }
    return blocks;
}

}  // namespace qwl::import
