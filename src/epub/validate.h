// A structural check of an EPUB file: the archive opens, its XHTML/HTML
// entries and package document are well-formed XML, the package document
// stands at OEBPS/content.opf with unique ids, its manifest names entries that
// exist and its spine names manifest items. Every problem is a finding; the
// check itself never fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace qwl::epub {

struct EpubIssue {
    std::string level;  // "error" or "warning"
    std::string code;
    std::string file;
    std::string message;
};

std::vector<EpubIssue> validate_epub_bytes(std::string_view bytes);

// None when `xml` reads to its end without error, else "line {n}: {reason}".
std::optional<std::string> check_xml_well_formed(std::string_view xml);

Json issues_json(const std::vector<EpubIssue>& issues);

}  // namespace qwl::epub
