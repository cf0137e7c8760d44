// The readers' inner steps, each over text already read from the archive, so
// that they can be checked one by one without building archives.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "import/import.h"

namespace qwl::import {

// ---- the quick count ---------------------------------------------------------------

// Calls `tag(qualified_name)` for every start and empty-element tag of the
// raw text, and stops early once it returns false. A pass over the text
// alone, building nothing: the readers count a part's paragraphs with it
// before reading them, so a file of a million paragraphs is refused for the
// cost of a scan instead of the memory of a million blocks. Markup inside
// comments or CDATA counts too; the count is an upper bound.
template <class Fn>
void for_each_tag_name(std::string_view xml, Fn&& tag) {
    for (std::size_t at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at + 1)) {
        std::size_t end = at + 1;
        while (end < xml.size()) {
            const char c = xml[end];
            if (c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r') break;
            ++end;
        }
        std::string_view name = xml.substr(at + 1, end - at - 1);
        if (name.empty() || name[0] == '!' || name[0] == '?') continue;
        if (!tag(name)) return;
    }
}

// ---- DOCX ------------------------------------------------------------------------

bool docx_run_toggle(std::string_view attrs);
void apply_docx_run_property(std::string_view name, std::string_view attrs, TextRun& flags);
// The blocks of a word/document.xml text; malformed XML fails with
// "xml parse error at {}: {}", a bound of `reading` passed with its refusal.
Result<Blocks> parse_docx_document(std::string_view xml_text, Reading& reading);
// The same within the default bounds, its notes dropped.
Result<Blocks> parse_docx_document(std::string_view xml_text);

// ---- ODT -------------------------------------------------------------------------

struct StyleFlags {
    bool bold = false, italic = false, underline = false, strike = false, superscript = false, subscript = false;

    StyleFlags& operator|=(const StyleFlags& o) {
        bold |= o.bold, italic |= o.italic, underline |= o.underline, strike |= o.strike;
        superscript |= o.superscript, subscript |= o.subscript;
        return *this;
    }
    bool operator==(const StyleFlags&) const = default;
};

struct OdtStyleTable {
    std::unordered_map<std::string, StyleFlags> flags;
    std::unordered_map<std::string, std::string> parent;
    std::unordered_set<std::string> page_break;

    // Entries of `other` replace entries of the same name.
    void merge(const OdtStyleTable& other);
};

OdtStyleTable parse_odt_styles(std::string_view xml_text);
StyleFlags resolve_style_flags(const OdtStyleTable& table, std::string_view name, int depth = 0);
// "bold" or a whole number above 599 with at most one leading '+'.
bool odt_weight_is_bold(std::string_view value);
// Applies style:text-position's first token to the flags.
void apply_odt_text_position(std::string_view value, StyleFlags& flags);
// 1, 2 or 3 from text:outline-level.
int odt_heading_level(const std::optional<std::string_view>& value);
// The blocks of content.xml; malformed XML fails with "xml parse error at {}: {}",
// a bound of `reading` passed with its refusal.
Result<Blocks> parse_odt_content(std::string_view xml_text, const OdtStyleTable& styles, Reading& reading);
Result<Blocks> parse_odt_content(std::string_view xml_text, const OdtStyleTable& styles);

// ---- EPUB ------------------------------------------------------------------------

// The package document path from container.xml, or nothing.
std::optional<std::string> find_package_path(std::string_view container);

struct Package {
    std::unordered_map<std::string, std::string> manifest;  // id -> href
    std::vector<std::string> spine;                         // idrefs in order
};
// Fails with "opf parse: {}", or with the refusal of nesting deeper than
// `limits` allow.
Result<Package> parse_package(std::string_view opf_text, const ReadLimits& limits = {});
std::vector<std::string> keep_mapped_strings(const std::vector<std::string>& spine,
                                             const std::unordered_map<std::string, std::string>& manifest);

using RunCounters = std::array<std::int32_t, 6>;  // bold, italic, underline, strike, sup, sub
void count_run_property(std::string_view local, int step, RunCounters& counters);
// Appends one spine document's blocks. Tolerant: a parse error ends the
// document and keeps what was read before it. Only a bound of `reading`
// passed is an error.
Status parse_html_document(std::string_view xml_text, Blocks& blocks, Reading& reading);
Status parse_html_document(std::string_view xml_text, Blocks& blocks);
// The XHTML named entities (HTML 4's set and apos).
std::optional<std::string_view> xhtml_entity(std::string_view name);

}  // namespace qwl::import
