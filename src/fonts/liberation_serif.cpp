// Access to the embedded faces; the bytes are linked in by cmake/modules/fonts.cmake.
#include "fonts/liberation_serif.h"

#include <cstddef>

extern "C" {
// Each face is marked by two symbols, its first byte and the position just past its last. No
// length is stored anywhere; it comes from subtracting the first address from the second.
extern const unsigned char qwl_font_liberation_serif_regular[];
extern const unsigned char qwl_font_liberation_serif_regular_end[];
extern const unsigned char qwl_font_liberation_serif_bold[];
extern const unsigned char qwl_font_liberation_serif_bold_end[];
extern const unsigned char qwl_font_liberation_serif_italic[];
extern const unsigned char qwl_font_liberation_serif_italic_end[];
extern const unsigned char qwl_font_liberation_serif_bolditalic[];
extern const unsigned char qwl_font_liberation_serif_bolditalic_end[];
}

namespace qwl::fonts {

namespace {
// Both pointers must belong to the same face, with `end` not before `begin`. The span points at
// the linked-in bytes themselves; nothing is copied.
std::span<const std::uint8_t> between(const unsigned char* begin, const unsigned char* end) {
    return {begin, static_cast<std::size_t>(end - begin)};
}
}  // namespace

std::span<const std::uint8_t> liberation_serif(SerifFace face) {
    switch (face) {
        case SerifFace::Regular: return between(qwl_font_liberation_serif_regular, qwl_font_liberation_serif_regular_end);
        case SerifFace::Bold: return between(qwl_font_liberation_serif_bold, qwl_font_liberation_serif_bold_end);
        case SerifFace::Italic: return between(qwl_font_liberation_serif_italic, qwl_font_liberation_serif_italic_end);
        case SerifFace::BoldItalic:
            return between(qwl_font_liberation_serif_bolditalic, qwl_font_liberation_serif_bolditalic_end);
    }
    // Reached only when `face` holds a number outside the four enumerators, for example after a
    // cast; the caller then gets an empty span.
    return {};
}

// Array positions match the enumerators' numbers, so index 2 is the italic face.
std::array<std::span<const std::uint8_t>, 4> liberation_serif_family() {
    return {liberation_serif(SerifFace::Regular), liberation_serif(SerifFace::Bold), liberation_serif(SerifFace::Italic),
            liberation_serif(SerifFace::BoldItalic)};
}

}  // namespace qwl::fonts
