// Verb forms and placeholder expansion. See wordlists.h.
#include "wordlists/wordlists.h"

#include <algorithm>

namespace qwl::wordlists {
namespace {

// Only lower-case ASCII vowels count, and y is a consonant here, so vowel_groups("try") is 0 and
// the "-ies" branch of verb_form_list() sees "play" and "carry" differently.
bool is_vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

int vowel_groups(std::string_view w) {
    int n = 0;
    bool in = false;
    for (char c : w) {
        bool v = is_vowel(c);
        if (v && !in) ++n;
        in = v;
    }
    return n;
}

// Two-syllable verbs of the list stressed on the last syllable, which double
// their final consonant like one-syllable verbs do.
constexpr std::array<std::string_view, 7> kStressedLast = {"admit",  "control", "forget", "occur",
                                                           "permit", "prefer",  "regret"};

// True for a verb ending in consonant, vowel, consonant that also has one vowel group or is in
// kStressedLast. "stop" passes (t, o, p; one group), "clean" fails because two vowels precede the
// n, and "open" fails because it has two groups and is not listed.
bool doubles_final(std::string_view v) {
    static constexpr std::string_view kDoubling = "bdfgklmnprt";
    // The tests below index the third character from the end, so shorter words must leave here.
    if (v.size() < 3) return false;
    const char last = v.back();
    if (kDoubling.find(last) == std::string_view::npos) return false;
    if (!is_vowel(v[v.size() - 2]) || is_vowel(v[v.size() - 3])) return false;
    return vowel_groups(v) == 1 || std::find(kStressedLast.begin(), kStressedLast.end(), v) != kStressedLast.end();
}

// Keeps the order of `forms`, which decides the match in a leftmost-first alternation, and inserts
// them unescaped, so they must hold no pattern characters.
std::string join_group(const std::vector<std::string>& forms) {
    std::string out = "(?:";
    for (std::size_t i = 0; i < forms.size(); ++i) {
        if (i) out += '|';
        out += forms[i];
    }
    out += ')';
    return out;
}

template <std::size_t N>
std::vector<std::string> to_vector(const std::array<std::string_view, N>& a) {
    return {a.begin(), a.end()};
}

// Lists the forms verb by verb in the order of kVerbs, the same order in which
// expand_search_placeholders() writes them. The tree built from this list relies on that to give
// equal matches.
std::vector<std::string> all_verb_forms() {
    std::vector<std::string> out;
    for (auto v : kVerbs)
        for (auto& f : verb_form_list(v)) out.push_back(std::move(f));
    return out;
}

// Copies into a new string and continues after each hit, so inserted text is never searched again.
// `from` must not be empty, since the position advances by its length.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t i = 0;
    for (std::size_t k; (k = s.find(from, i)) != std::string::npos; i = k + from.size()) {
        out.append(s, i, k - i);
        out += to;
    }
    out.append(s, i);
    s = std::move(out);
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// The prefix tree of words[idx...] with their first `depth` bytes dropped.
// Words that differ in their next byte can never match at the same start, so
// their groups may be reordered freely; a word that ends here is a prefix of
// the others and keeps its place in the list among them.
void emit_tree(const std::vector<std::string>& words, const std::vector<std::size_t>& idx, std::size_t depth,
               std::string& out) {
    // A lone word needs no more branching: its remaining bytes are written in one piece, which is
    // empty when the word ends exactly at `depth`.
    if (idx.size() == 1) {
        out.append(words[idx[0]], depth);
        return;
    }
    // Alternatives in order: segments cut at words that end here; within a
    // segment one group per next byte, in order of first appearance.
    std::vector<std::string> alts;
    std::vector<std::size_t> seg;
    // Turns the pending segment into alternatives, one per distinct next byte, and empties it.
    // Reading words[i][depth] is in range because words that end at `depth` are never put into
    // `seg`.
    auto flush = [&] {
        std::vector<char> keys;
        std::vector<std::vector<std::size_t>> groups;
        for (std::size_t i : seg) {
            char c = words[i][depth];
            auto it = std::find(keys.begin(), keys.end(), c);
            if (it == keys.end()) {
                keys.push_back(c);
                groups.push_back({i});
            } else {
                groups[static_cast<std::size_t>(it - keys.begin())].push_back(i);
            }
        }
        for (std::size_t g = 0; g < groups.size(); ++g) {
            std::string alt(1, keys[g]);
            emit_tree(words, groups[g], depth + 1, alt);
            alts.push_back(std::move(alt));
        }
        seg.clear();
    };
    for (std::size_t i : idx) {
        if (words[i].size() == depth) {
            // Flushing first keeps the longer words listed earlier ahead of the empty alternative,
            // and later ones behind it. {"run", "runs"} becomes "run(?:|s)", which matches "run"
            // first, while {"runs", "run"} becomes "run(?:s|)", which tries "runs" first.
            flush();
            alts.emplace_back();
        } else {
            seg.push_back(i);
        }
    }
    flush();
    // With a single branch the shared bytes are simply chained, so a common prefix gets no group
    // of its own at each letter.
    if (alts.size() == 1) {
        out += alts[0];
        return;
    }
    out += "(?:";
    for (std::size_t i = 0; i < alts.size(); ++i) {
        if (i) out += '|';
        out += alts[i];
    }
    out += ')';
}

}  // namespace

// The irregular table is tried first and, on a hit, replaces the regular rules entirely. Otherwise
// the branches run from the most special spelling to the plain one, and their order matters
// because the last branch accepts everything.
std::vector<std::string> verb_form_list(std::string_view verb) {
    std::vector<std::string> f{std::string(verb)};
    const std::string v(verb);
    for (const IrregularVerb& irr : kIrregularVerbs) {
        if (irr.verb != verb) continue;
        for (auto form : irr.forms)
            if (!form.empty()) f.emplace_back(form);
        return f;
    }
    // back() needs at least one character; an empty verb yields a list with one empty string.
    if (v.empty()) return f;
    const char last = v.back();
    if (v == "travel") {
        // Both spellings are in common use.
        for (const char* s : {"travels", "travelled", "traveled", "travelling", "traveling"}) f.emplace_back(s);
    } else if (last == 'e') {
        const std::string stem = v.substr(0, v.size() - 1);
        f.push_back(v + "s");
        // flee: fled (a plain "fleed" is no word).
        f.push_back(v == "flee" ? std::string("fled") : stem + "ed");
        if (ends_with(v, "ie"))
            f.push_back(v.substr(0, v.size() - 2) + "ying");  // tie: tying
        else if (ends_with(v, "ee") || ends_with(v, "oe") || ends_with(v, "ye"))
            f.push_back(v + "ing");  // agree: agreeing, tiptoe: tiptoeing
        else
            f.push_back(stem + "ing");
    } else if (last == 'y' && v.size() >= 2 && !is_vowel(v[v.size() - 2])) {
        // "carry" gives the stem "carr" and so carries, carried, carrying. A vowel before the y,
        // as in "play", skips this branch and ends in the plain one.
        const std::string stem = v.substr(0, v.size() - 1);
        f.push_back(stem + "ies");
        f.push_back(stem + "ied");
        f.push_back(v + "ing");
    } else if (doubles_final(v)) {
        // `last` is added once more before the ending: "stop" gives stops, stopped, stopping.
        f.push_back(v + "s");
        f.push_back(v + last + "ed");
        f.push_back(v + last + "ing");
    } else {
        const bool sibilant = last == 's' || last == 'x' || last == 'z' || ends_with(v, "ch") || ends_with(v, "sh");
        f.push_back(v + (sibilant ? "es" : "s"));
        f.push_back(v + "ed");
        f.push_back(v + "ing");
    }
    return f;
}

std::string verb_forms(std::string_view verb) { return join_group(verb_form_list(verb)); }

// Each list is built only if its placeholder occurs. The long and short spellings can be replaced
// in either order, since the closing brace keeps "{adj}" from matching inside "{adjective}".
std::string expand_search_placeholders(std::string_view query) {
    std::string s(query);
    if (contains(s, "{verb}")) {
        std::string alt = "(?:";
        for (std::size_t i = 0; i < kVerbs.size(); ++i) {
            if (i) alt += '|';
            alt += verb_forms(kVerbs[i]);
        }
        alt += ')';
        replace_all(s, "{verb}", alt);
    }
    if (contains(s, "{adjective}") || contains(s, "{adj}")) {
        const std::string alt = join_group(to_vector(kAdjectives));
        replace_all(s, "{adjective}", alt);
        replace_all(s, "{adj}", alt);
    }
    if (contains(s, "{adverb}") || contains(s, "{adv}")) {
        const std::string alt = join_group(to_vector(kAdverbs));
        replace_all(s, "{adverb}", alt);
        replace_all(s, "{adv}", alt);
    }
    return s;
}

// emit_tree() works on positions in `words`, starting with all of them at depth 0. An empty list
// gives "(?:)", which matches the empty text.
std::string prefix_tree_alternation(const std::vector<std::string>& words) {
    std::vector<std::size_t> idx(words.size());
    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    std::string out = "(?:";
    if (!words.empty()) emit_tree(words, idx, 0, out);
    out += ')';
    return out;
}

// The calls in `text` name groups that exist only in `definitions`, so the two strings must be
// used together. For "{adj} {adjective}" the text becomes "(?&qwl_adj) (?&qwl_adj)", while the
// list is defined once.
EngineExpansion expand_for_engine(std::string_view query) {
    // The same steps as expand_search_placeholders; a list's words contain
    // no braces, so the calls put in place never form a new placeholder.
    EngineExpansion e{std::string(query), {}};
    std::string defs;
    if (contains(e.text, "{verb}")) {
        replace_all(e.text, "{verb}", "(?&qwl_verb)");
        defs += "(?<qwl_verb>" + prefix_tree_alternation(all_verb_forms()) + ")";
    }
    if (contains(e.text, "{adjective}") || contains(e.text, "{adj}")) {
        replace_all(e.text, "{adjective}", "(?&qwl_adj)");
        replace_all(e.text, "{adj}", "(?&qwl_adj)");
        defs += "(?<qwl_adj>" + prefix_tree_alternation(to_vector(kAdjectives)) + ")";
    }
    if (contains(e.text, "{adverb}") || contains(e.text, "{adv}")) {
        replace_all(e.text, "{adverb}", "(?&qwl_adv)");
        replace_all(e.text, "{adv}", "(?&qwl_adv)");
        defs += "(?<qwl_adv>" + prefix_tree_alternation(to_vector(kAdverbs)) + ")";
    }
    // Left empty when no placeholder was found, which is what expanded() tests.
    if (!defs.empty()) e.definitions = "(?(DEFINE)" + defs + ")";
    return e;
}

}  // namespace qwl::wordlists
