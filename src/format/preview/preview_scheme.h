// Page paths of the `qwl` scheme, which serves pages of the last compiled
// document as SVG for the print preview ("/preview/page/<N>.svg", N counting
// from 0). The scheme's handler lives with the other schemes (lib/schemes.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>


namespace qwl::format {

// N of "/preview/page/<N>.svg": an optional "+", ASCII digits (leading zeros
// allowed), no overflow of 64 bits, and the suffix in lower case. Anything else
// is no page path.
std::optional<std::uint64_t> preview_page_index(std::string_view path);

}  // namespace qwl::format
