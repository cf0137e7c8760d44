// Word-list placeholders of the searches: "{verb}" stands for every form of
// 519 common verbs, "{adjective}"/"{adj}" for 270 adjectives and
// "{adverb}"/"{adv}" for 362 adverbs. Every word is lower-case a-z, so none
// needs escaping in a pattern.
//
//     wordlists::verb_forms("run");                 // "(?:run|runs|ran|running)"
//     wordlists::expand_search_placeholders("{adj}"); // "(?:big|small|tiny|...)"
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace qwl::wordlists {

struct IrregularVerb {
    std::string_view verb;
    std::array<std::string_view, 5> forms;  // after the verb itself; unused slots empty
};

extern const std::array<std::string_view, 519> kVerbs;
extern const std::array<std::string_view, 270> kAdjectives;
extern const std::array<std::string_view, 362> kAdverbs;
extern const std::array<IrregularVerb, 41> kIrregularVerbs;

// The forms of one verb, the verb itself first: the irregular table's forms,
// or the regular endings ("-es" after s, x, z, ch, sh; a doubled final
// consonant only for one-syllable verbs and a few stressed two-syllable ones).
std::vector<std::string> verb_form_list(std::string_view verb);

// "(?:" + the forms joined by "|" + ")".
std::string verb_forms(std::string_view verb);

// The query with every "{verb}", "{adjective}", "{adj}", "{adverb}" and
// "{adv}" replaced by the flat alternation of its list; other text, other
// braces and placeholders in other case stay as they are. Never fails.
std::string expand_search_placeholders(std::string_view query);

// The same expansion in the form the pattern engine takes: each placeholder
// becomes a call "(?&qwl_verb)" (and so on) and `definitions` holds one
// "(?(DEFINE)...)" group, to be put at the very end of the pattern, with
// each used list written once as a prefix tree. A flat "{verb}" is about
// 18,000 characters and two of them exceed the engine's size limit; the
// tree keeps the list order wherever one word is a prefix of another, so the
// leftmost-first matches equal those of the flat alternation.
struct EngineExpansion {
    std::string text;         // the query with the calls in place
    std::string definitions;  // empty when the query held no placeholder
    bool expanded() const { return !definitions.empty(); }
};
EngineExpansion expand_for_engine(std::string_view query);

// The alternation of `words` as a prefix tree: the same leftmost-first
// matches as "(?:w1|w2|...)". Exposed for tests.
std::string prefix_tree_alternation(const std::vector<std::string>& words);

}  // namespace qwl::wordlists
