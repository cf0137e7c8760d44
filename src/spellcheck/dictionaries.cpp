// Parsing of the embedded dictionaries. See spell_state.h.
#include <exception>
#include <sstream>
#include <string>

#include "spellcheck/spell_state.h"

// Linked in by cmake/modules/spellcheck.cmake from the files that
// tools/gen/build_dictionaries.py makes at build time.
extern "C" {
// Each text lies between two symbols, its first byte and the one just past its last, so its length
// is their difference and no terminating zero is needed.
extern const unsigned char qwl_dict_en_us_aff[];
extern const unsigned char qwl_dict_en_us_aff_end[];
extern const unsigned char qwl_dict_en_us_dic[];
extern const unsigned char qwl_dict_en_us_dic_end[];
extern const unsigned char qwl_dict_en_gb_aff[];
extern const unsigned char qwl_dict_en_gb_aff_end[];
extern const unsigned char qwl_dict_en_gb_dic[];
extern const unsigned char qwl_dict_en_gb_dic_end[];
}

namespace qwl::spellcheck {
namespace {

std::string_view between(const unsigned char* begin, const unsigned char* end) {
    return {reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)};
}

Status load_one(nuspell::Dictionary& dict, std::string_view aff, std::string_view dic, const char* language) {
    std::istringstream aff_in{std::string(aff)};
    std::istringstream dic_in{std::string(dic)};
    // Turns the parser's exception into an error value, so callers see a rejected text only
    // through the Result.
    try {
        dict.load_aff_dic(aff_in, dic_in);
    } catch (const std::exception& e) {
        return err(std::string("Failed to load ") + language + " dictionary: " + e.what());
    }
    return {};
}

}  // namespace

DictionaryTexts embedded_dictionary_texts() {
    // The order must follow the fields of DictionaryTexts. All four are string views, so a swapped
    // pair would still compile.
    return {between(qwl_dict_en_us_aff, qwl_dict_en_us_aff_end), between(qwl_dict_en_us_dic, qwl_dict_en_us_dic_end),
            between(qwl_dict_en_gb_aff, qwl_dict_en_gb_aff_end), between(qwl_dict_en_gb_dic, qwl_dict_en_gb_dic_end)};
}

Result<std::unique_ptr<SpellDictionaries>> load_spell_dictionaries(const DictionaryTexts& texts) {
    auto dicts = std::make_unique<SpellDictionaries>();
    // A failure returns here and frees the half-filled pair, so a caller gets both dictionaries or
    // none, and a retry through SpellState::dictionaries() starts with a fresh pair.
    QWL_TRY(load_one(dicts->en_us, texts.us_aff, texts.us_dic, kEnUs));
    QWL_TRY(load_one(dicts->en_gb, texts.gb_aff, texts.gb_dic, kEnGb));
    return dicts;
}

}  // namespace qwl::spellcheck
