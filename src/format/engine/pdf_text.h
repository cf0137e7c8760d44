// Reads the pages of a PDF as the engine writes it (classic cross-reference
// table, Flate-compressed content streams) far enough to know each page's size
// and where its text runs sit: the baseline and start of every text-showing
// operator, with the text and graphics matrices applied, including the content
// of form XObjects the page draws.
#pragma once

#include <string_view>
#include <vector>

#include "format/engine/format_state.h"
#include "util/result.h"

namespace qwl::format {

Result<std::vector<CompiledPage>> pdf_pages(std::string_view pdf);

}  // namespace qwl::format
