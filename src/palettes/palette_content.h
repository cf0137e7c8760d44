// The built-in palette "The Writer's Palette" as constant tables, generated at
// build time from the text source in data/palette/ (tools/gen/gen_palette.py).
// Phrases of every section and group lie in one array in tree order; sections
// and groups point into it by range.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qwl::palettes::content {

struct Section {
    std::string_view name;
    std::uint32_t first_phrase;  // index into kPhrases
    std::uint32_t phrase_count;
};

struct Group {
    std::string_view name;
    std::string_view description;
    bool has_description;         // plain groups have none (stored as NULL)
    std::uint32_t first_section;  // index into kSections
    std::uint32_t section_count;
    std::uint32_t first_phrase;   // the group's own phrases, outside every section
    std::uint32_t phrase_count;
};

extern const std::string_view kPaletteName;
extern const std::string_view kPaletteDescription;
extern const std::span<const std::string_view> kPhrases;
extern const std::span<const Section> kSections;
extern const std::span<const Group> kGroups;

}  // namespace qwl::palettes::content
