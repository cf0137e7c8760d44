/*
 * Builds a list of lower-cased font family names by asking fontconfig for files and face numbers,
 * then opening each listed face with FreeType and reading its name table. Both public functions
 * take the name from family_of(), so a single file's name can be compared with the list's entries
 * as it stands. Each call sets up its own FreeType library and closes its faces before that
 * library goes. A failure to set up or open something yields an empty or shorter result, not an
 * error.
 */
#include "format/engine/system_fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace qwl::format {

namespace {

// A name record's text as UTF-8: the Windows records are UTF-16BE, the
// Unicode-platform ones too; Mac Roman records are taken only when ASCII.
std::string decode_name(const FT_SfntName& n) {
    if (n.platform_id == TT_PLATFORM_MICROSOFT || n.platform_id == TT_PLATFORM_APPLE_UNICODE) {
        std::u16string u;
        // Two bytes make one unit, high byte first: 00 41 becomes 0x0041, "A". The bound i + 1
        // drops an odd last byte instead of reading past the record.
        for (FT_UInt i = 0; i + 1 < n.string_len; i += 2)
            u.push_back(static_cast<char16_t>((n.string[i] << 8) | n.string[i + 1]));
        std::string out;
        icu::UnicodeString(u.data(), static_cast<int32_t>(u.size())).toUTF8String(out);
        return out;
    }
    if (n.platform_id == TT_PLATFORM_MACINTOSH && n.encoding_id == TT_MAC_ID_ROMAN) {
        std::string out(reinterpret_cast<const char*>(n.string), n.string_len);
        if (std::all_of(out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return out;
    }
    // Empty stands for a record that cannot be decoded; name_of() passes over it and tries the
    // next.
    return {};
}

// The name with `id` in English where the face has one, else in any language.
std::string name_of(FT_Face face, FT_UShort id) {
    // Holds the first decodable name in another language, returned only after the whole table gave
    // no English one. Unicode-platform records never count as English here, so they can serve only
    // as this fallback.
    std::string any;
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName n;
        if (FT_Get_Sfnt_Name(face, i, &n) != 0 || n.name_id != id) continue;
        std::string text = decode_name(n);
        if (text.empty()) continue;
        const bool english = (n.platform_id == TT_PLATFORM_MICROSOFT && n.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES) ||
                             (n.platform_id == TT_PLATFORM_MACINTOSH && n.language_id == TT_MAC_LANGID_ENGLISH);
        if (english) return text;
        if (any.empty()) any = std::move(text);
    }
    return any;
}

std::string lower(const std::string& s) {
    std::string out;
    // The root locale keeps the result independent of the user's language; under Turkish rules "I"
    // would become a dotless i and names would no longer match.
    icu::UnicodeString::fromUTF8(s).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::string family_of(FT_Face face) {
    // Typographic family (16) groups every weight and width under one name;
    // the plain family (1) is what a face without one is known by.
    std::string name = name_of(face, TT_NAME_ID_TYPOGRAPHIC_FAMILY);
    if (name.empty()) name = name_of(face, TT_NAME_ID_FONT_FAMILY);
    // FreeType's own family name is the last resort, for instance for a format without an sfnt
    // name table; the pointer may be null.
    if (name.empty() && face->family_name) name = face->family_name;
    return lower(name);
}

struct Library {
    FT_Library lib = nullptr;
    Library() {
        if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    }
    ~Library() {
        if (lib) FT_Done_FreeType(lib);
    }
};

}  // namespace

std::string typographic_family_of(const std::string& file, long face_index) {
    Library ft;
    if (!ft.lib) return {};
    FT_Face face = nullptr;
    if (FT_New_Face(ft.lib, file.c_str(), face_index, &face) != 0) return {};
    std::string name = family_of(face);
    FT_Done_Face(face);
    return name;
}

SystemFonts discover_system_fonts() {
    SystemFonts out;
    Library ft;
    if (!ft.lib) return out;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return out;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
    // An empty pattern matches all fonts, and the object set limits each result to its file and
    // index.
    FcFontSet* set = FcFontList(config, pattern, objects);
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
            // The result is not checked because index stays 0, the first face, when the pattern
            // has none.
            FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
            // Variable instances share the face number in the low 16 bits.
            FT_Face face = nullptr;
            // An index of 0x00020001 opens face 1.
            if (FT_New_Face(ft.lib, reinterpret_cast<const char*>(file), index & 0xFFFF, &face) != 0) continue;
            std::string name = family_of(face);
            FT_Done_Face(face);
            ++out.faces;
            if (!name.empty()) out.families.push_back(std::move(name));
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    std::sort(out.families.begin(), out.families.end());
    // unique() removes only neighbouring equals, so the sort has to come first.
    out.families.erase(std::unique(out.families.begin(), out.families.end()), out.families.end());
    return out;
}

}  // namespace qwl::format
