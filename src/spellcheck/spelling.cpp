// Spell checking. See spelling.h.
#include "spellcheck/spelling.h"

#include <algorithm>

#include <fmt/format.h>

#include "util/unicode.h"

namespace qwl::spellcheck {
namespace {

// The search resumes after the inserted text, so a replacement is not scanned again. `from` must
// not be empty: it would match at every position and the loop would never end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// The length is in bytes: "a" is skipped, but "é" takes two bytes in UTF-8 and is looked up. One
// digit anywhere, as in "3rd", is enough to skip.
bool skipped(const std::string& lower) {
    return lower.size() < 2 || std::any_of(lower.begin(), lower.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string normalise_apostrophes(std::string_view word) {
    std::string out(word);
    replace_all(out, "\u2019", "'");
    replace_all(out, "\u2018", "'");
    return out;
}

KnownWords build_known_words(const std::vector<std::string>& custom_words,
                             const std::vector<std::vector<std::string>>& entity_names_and_aliases,
                             const std::vector<std::string>& ignored_words) {
    KnownWords known;
    // Custom and ignored words go in whole: "New York" becomes the single entry "new york", while
    // as an entity name it gives "new" and "york".
    for (const auto& w : custom_words) known.insert(unicode::to_lower(w));
    for (const auto& texts : entity_names_and_aliases)
        for (const auto& text : texts)
            for (auto piece : unicode::split_white_space(text)) known.insert(unicode::to_lower(piece));
    for (const auto& w : ignored_words) known.insert(unicode::to_lower(w));
    return known;
}

Result<std::vector<std::string>> misspelled_words(SpellState& spell, const KnownWords& known,
                                                  const std::vector<std::string>& words) {
    std::vector<std::string> out;
    for (const auto& w : words) {
        std::string lower = unicode::to_lower(w);
        if (skipped(lower)) continue;
        std::string normalised = normalise_apostrophes(lower);
        // Known words keep their apostrophes as entered, so `lower` finds an entry with the same
        // curly mark and `normalised` finds one with the plain mark.
        if (known.count(lower) || known.count(normalised)) continue;
        // Held until this word is judged, so the language cannot change between choosing the
        // dictionary and using it; it may change between two words of a batch.
        auto language = spell.language.lock_ignoring_poison();
        const auto& dict = QWL_TRY(spell.dictionaries())->for_language(*language);
        // The capitalised form lets a name typed as "london" pass when the dictionary holds only
        // "London".
        bool correct = dict.spell(w) || dict.spell(lower) || dict.spell(normalised) ||
                       dict.spell(unicode::upper_first(w));
        if (!correct) out.push_back(w);
    }
    return out;
}

Result<std::vector<std::string>> spell_suggestions(SpellState& spell, std::string_view word) {
    std::string normalised = normalise_apostrophes(word);
    auto language = spell.language.lock_ignoring_poison();
    const auto& dict = QWL_TRY(spell.dictionaries())->for_language(*language);
    std::vector<std::string> out;
    // Tested after the dictionaries are fetched, so even an overlong word can build them or return
    // their error.
    if (normalised.size() >= kSuggestLimitBytes) return out;
    dict.suggest(normalised, out);
    if (out.size() > kMaxSuggestions) out.resize(kMaxSuggestions);
    return out;
}

Result<std::string> debug_spell_line(SpellState& spell, std::string_view word) {
    std::string lower = unicode::to_lower(word);
    std::string normalised = normalise_apostrophes(lower);
    const auto& dicts = *QWL_TRY(spell.dictionaries());
    // Both dictionaries are asked whatever the language is. The normalised form is printed but not
    // looked up, so a word with a curly apostrophe can show false here and still pass
    // misspelled_words.
    bool us_lower = dicts.en_us.spell(lower);
    bool gb_lower = dicts.en_gb.spell(lower);
    bool us_orig = dicts.en_us.spell(word);
    bool gb_orig = dicts.en_gb.spell(word);
    std::string language = *spell.language.lock_ignoring_poison();
    return fmt::format("word={} lower={} normalized={} lang={} us_lower={} gb_lower={} us_orig={} gb_orig={}", word,
                       lower, normalised, language, us_lower, gb_lower, us_orig, gb_orig);
}

}  // namespace qwl::spellcheck
