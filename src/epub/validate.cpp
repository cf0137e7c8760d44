// The checks run in a fixed order; the package document is read three times,
// each pass with a fresh reader: well-formedness, ids, manifest and spine.
#include "epub/validate.h"

#include <algorithm>
#include <unordered_set>

#include "util/unicode.h"
#include "util/xml_pull.h"
#include "util/zip_reader.h"

namespace qwl::epub {
namespace {

// Opens the EPUB bytes as a zip and gathers findings in one list, in the order the checks meet
// them. A zip that won't open, a missing package document or a failed structure scan ends the run
// early, and what was found before is still returned. The same well-formedness check serves the
// content entries and the package document. The later passes collect views of ids, hrefs and
// idrefs, then look them up in sets built from the zip's names and the manifest. Those views own
// no text, so the archive and the package text must outlive the comparisons.
constexpr std::string_view kPackage = "OEBPS/content.opf";

// Every element must be closed by the end of the input.
xml::Reader reader_for(std::string_view doc) { return xml::Reader(doc, true); }

// The length test comes first because the subtraction would wrap round for a name shorter than the
// suffix. The match is case-sensitive, so "page.XHTML" does not end with ".xhtml".
bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

void add(std::vector<EpubIssue>& out, const char* level, const char* code, std::string file, std::string message) {
    out.push_back(EpubIssue{level, code, std::move(file), std::move(message)});
}

}  // namespace

std::optional<std::string> check_xml_well_formed(std::string_view xml) {
    auto reader = reader_for(xml);
    for (;;) {
        const xml::Event& ev = reader.next();
        if (ev.kind == xml::EventKind::eof) return std::nullopt;
        if (ev.kind == xml::EventKind::error) {
            std::size_t at = std::min(reader.error_position(), xml.size());
            std::size_t line = 1 + static_cast<std::size_t>(std::count(xml.begin(), xml.begin() + at, '\n'));
            return "line " + std::to_string(line) + ": " + reader.error_message();
        }
    }
}

std::vector<EpubIssue> validate_epub_bytes(std::string_view bytes) {
    std::vector<EpubIssue> issues;
    zip::OpenError open_error;
    auto archive = zip::Reader::open_memory(bytes, open_error);
    if (!archive) {
        add(issues, "error", "zip-open", "(root)", "Failed to open EPUB as zip: " + open_error.message);
        return issues;
    }

    const auto& names = archive->names();
    // The set holds views into the strings of names, which saves copying them but ties the set to
    // the archive's lifetime.
    std::unordered_set<std::string_view> entry_names(names.begin(), names.end());

    // Content entries are checked before the package document is looked for, so their findings are
    // reported even when it is missing.
    for (std::uint64_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        if (!ends_with(name, ".xhtml") && !ends_with(name, ".html")) continue;
        zip::EntryError entry_error;
        auto content = archive->read_index(i, entry_error);
        // An entry that can't be read is passed over without a finding, and the loop goes on to
        // the next one.
        if (!content) continue;
        if (auto problem = check_xml_well_formed(*content))
            add(issues, "error", "xhtml-parse-error", name, "XHTML is not well-formed XML: " + *problem);
    }

    zip::EntryError entry_error;
    auto opf = archive->read(kPackage, entry_error);
    if (!opf) {
        add(issues, "error", "opf-missing", std::string(kPackage), "content.opf not found in expected location");
        return issues;
    }
    // A parse error here does not stop the run. The two passes below meet the same error again, so
    // one malformed package gives opf-parse-error, then opf-id-scan, then the opf-structure-scan
    // warning that ends the check.
    if (auto problem = check_xml_well_formed(*opf))
        add(issues, "error", "opf-parse-error", std::string(kPackage), "content.opf is not well-formed XML: " + *problem);

    // Ids: every `id` attribute of every element, in document order.
    {
        std::vector<std::string_view> ids;
        auto reader = reader_for(*opf);
        bool failed = false;
        for (;;) {
            const xml::Event& ev = reader.next();
            if (ev.kind == xml::EventKind::eof) break;
            if (ev.kind == xml::EventKind::error) {
                add(issues, "error", "opf-id-scan", std::string(kPackage),
                    "Failed to scan ids in OPF: " + reader.error_message());
                failed = true;
                break;
            }
            // Attributes come with the opening tag or with a self-closing element; the other
            // events have no ids to collect.
            if (ev.kind != xml::EventKind::start && ev.kind != xml::EventKind::empty) continue;
            xml::for_each_attr(ev.attrs, [&](std::string_view name, std::string_view value) {
                if (name == "id" && unicode::valid_utf8(value)) ids.push_back(value);
            });
        }
        // Ids are compared only after a complete scan, so a broken package gives no duplicate
        // findings from its readable part. Each repeat after the first is reported: an id used
        // three times gives two findings.
        if (!failed) {
            std::unordered_set<std::string_view> seen;
            for (std::string_view id : ids)
                if (!seen.insert(id).second)
                    add(issues, "error", "opf-duplicate-id", std::string(kPackage),
                        "Duplicate id=\"" + std::string(id) + "\" in content.opf");
        }
    }

    // Manifest items (id and href) and spine references.
    struct Item {
        std::string_view id, href;
    };
    std::vector<Item> items;
    std::vector<std::string_view> spine;
    {
        auto reader = reader_for(*opf);
        bool in_manifest = false, in_spine = false;
        for (;;) {
            const xml::Event& ev = reader.next();
            if (ev.kind == xml::EventKind::eof) break;
            if (ev.kind == xml::EventKind::error) {
                add(issues, "warning", "opf-structure-scan", std::string(kPackage),
                    "Could not scan manifest/spine: " + reader.error_message());
                return issues;
            }
            // The flags follow the opening and closing tags, so item and itemref count only inside
            // their own section. A self-closing manifest or spine arrives as an empty event and
            // leaves its flag alone, which is right because it has no children.
            if (ev.kind == xml::EventKind::start || ev.kind == xml::EventKind::end) {
                bool open = ev.kind == xml::EventKind::start;
                if (ev.name == "manifest") in_manifest = open;
                else if (ev.name == "spine") in_spine = open;
            } else if (ev.kind == xml::EventKind::empty && ev.name == "item" && in_manifest) {
                Item item;
                xml::for_each_attr(ev.attrs, [&](std::string_view name, std::string_view value) {
                    // A value that isn't valid UTF-8 is treated as empty, and the test after this
                    // scan then drops the item, just as it drops one that lacks an id or href.
                    std::string_view v = unicode::valid_utf8(value) ? value : std::string_view();
                    if (name == "id") item.id = v;
                    else if (name == "href") item.href = v;
                });
                if (!item.id.empty() && !item.href.empty()) items.push_back(item);
            } else if (ev.kind == xml::EventKind::empty && ev.name == "itemref" && in_spine) {
                xml::for_each_attr(ev.attrs, [&](std::string_view name, std::string_view value) {
                    // Unlike a bad manifest item, an invalid idref is kept as an empty reference.
                    // No empty id enters the manifest list, so it is later reported as missing. An
                    // itemref without an idref attribute adds nothing.
                    if (name == "idref") spine.push_back(unicode::valid_utf8(value) ? value : std::string_view());
                });
            }
        }
    }

    std::string entry = "OEBPS/";
    for (const Item& item : items) {
        // Cuts the string back to the six characters of "OEBPS/" and reuses its buffer for the
        // next name. The href is appended as written, so "chapter_00.xhtml" is looked up as
        // "OEBPS/chapter_00.xhtml".
        entry.resize(6);
        entry.append(item.href);
        if (!entry_names.count(entry))
            add(issues, "error", "manifest-missing-file", std::string(kPackage),
                "Manifest item id=\"" + std::string(item.id) + "\" points to \"" + std::string(item.href) +
                    "\" which is not in the zip");
    }
    // Spine references are checked against the kept items only, so one that names a dropped item
    // is reported too.
    std::unordered_set<std::string_view> manifest_ids;
    for (const Item& item : items) manifest_ids.insert(item.id);
    for (std::string_view ref : spine)
        if (!manifest_ids.count(ref))
            add(issues, "error", "spine-missing-manifest-item", std::string(kPackage),
                "Spine references idref=\"" + std::string(ref) + "\" which is not in the manifest");
    return issues;
}

// Starting from an explicit array makes an empty list of findings come out as an empty JSON array.
Json issues_json(const std::vector<EpubIssue>& issues) {
    Json out = Json::array();
    for (const auto& i : issues)
        out.push_back(Json{{"level", i.level}, {"code", i.code}, {"file", i.file}, {"message", i.message}});
    return out;
}

}  // namespace qwl::epub
