// The EPUB export: the front end's HTML of every page and chapter, the
// project's cover and pictures, the metadata and the stylesheet become the
// bytes of one EPUB 3 file. Nothing is written to disk and nothing of the
// project changes; the open-project lock is held for the whole export.
#pragma once

#include <string>
#include <string_view>

#include "db/app_state.h"
#include "epub/request.h"
#include "util/json.h"
#include "util/result.h"

namespace qwl::epub {

inline constexpr const char* kNothingToExport = "Nothing to export: the book has no chapters or pages";
inline constexpr const char* kUntitled = "Untitled";

Result<Bytes> export_epub_impl(db::AppState& state, EpubExportRequest request);

// The XHTML content document around one section, with `title` escaped.
std::string xhtml_escape(std::string_view title, std::string_view section);

// The epub:type of a matter page's section by its role ("bodymatter" for any
// role not in the table).
std::string_view page_role_epub_type(std::string_view role);

// The section id of a matter page: "page-" and the role, with every character
// other than an ASCII letter, digit, "-" or "_" written "-".
std::string page_section_id(std::string_view role);

}  // namespace qwl::epub
