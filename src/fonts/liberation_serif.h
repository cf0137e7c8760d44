// The four Liberation Serif 2.1.5 faces compiled into the program (TrueType
// files, unchanged). They live in the program's read-only data for its whole
// run, so the spans never dangle.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace qwl::fonts {

enum class SerifFace { Regular = 0, Bold = 1, Italic = 2, BoldItalic = 3 };

// The bytes of one face.
std::span<const std::uint8_t> liberation_serif(SerifFace face);

// All four, in the order regular, bold, italic, bold italic.
std::array<std::span<const std::uint8_t>, 4> liberation_serif_family();

}  // namespace qwl::fonts
