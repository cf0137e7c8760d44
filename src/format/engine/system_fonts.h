// The font families installed on this computer, named as the typesetting
// engine names them: the typographic family of each face (the plain family
// where a face has none), lower-cased. Faces are found through fontconfig and
// their names read with FreeType, so the list does not depend on how the
// fontconfig configuration groups or renames families.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qwl::format {

struct SystemFonts {
    std::vector<std::string> families;  // sorted by bytes, unique
    std::size_t faces = 0;              // faces that could be read
};

// Every face of every font file fontconfig lists. A file FreeType cannot open
// is skipped.
SystemFonts discover_system_fonts();

// The family name of one face file, as above, or empty when it cannot be read.
std::string typographic_family_of(const std::string& file, long face_index);

}  // namespace qwl::format
