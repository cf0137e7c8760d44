// Parsing the WordNet database files and the supplementary list into the
// index, and the synonym lookup over it.
#include "wordnet/wordnet.h"

#include <zstd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "util/log.h"
#include "util/unicode.h"

extern "C" {
// Declares the start and end symbols of one embedded file; the length is the distance between
// them. The pasted names must equal the linked symbols exactly, and QWL_UNPACK below builds the
// same names.
#define QWL_WORDNET_FILE(kind, pos)                        \
    extern const unsigned char qwl_wordnet_##kind##_##pos[]; \
    extern const unsigned char qwl_wordnet_##kind##_##pos##_end[];
QWL_WORDNET_FILE(data, noun)
QWL_WORDNET_FILE(index, noun)
QWL_WORDNET_FILE(exc, noun)
QWL_WORDNET_FILE(data, verb)
QWL_WORDNET_FILE(index, verb)
QWL_WORDNET_FILE(exc, verb)
QWL_WORDNET_FILE(data, adj)
QWL_WORDNET_FILE(index, adj)
QWL_WORDNET_FILE(exc, adj)
QWL_WORDNET_FILE(data, adv)
QWL_WORDNET_FILE(index, adv)
QWL_WORDNET_FILE(exc, adv)
#undef QWL_WORDNET_FILE
extern const unsigned char qwl_wordnet_supplement[];
extern const unsigned char qwl_wordnet_supplement_end[];
}

namespace qwl::wordnet {

// ---- index reads --------------------------------------------------------------------

const std::vector<std::uint64_t>* WordNetIndex::lemma(char32_t pos, const std::string& normalised) const {
    // The key must already be in the form normalise_lemma() produces: lower case, with spaces for
    // underscores. The result points into the index, so it must not outlive it; null means the
    // lemma is unknown for this part of speech.
    auto it = lemmas.find(LemmaKey{pos, normalised});
    return it == lemmas.end() ? nullptr : &it->second;
}

const Synset* WordNetIndex::synset(const SynsetKey& key) const {
    auto it = synsets.find(key);
    return it == synsets.end() ? nullptr : &it->second;
}

const std::vector<BaseForm>* WordNetIndex::exception(const std::string& form) const {
    auto it = exceptions.find(form);
    return it == exceptions.end() ? nullptr : &it->second;
}

const std::vector<std::string>* WordNetIndex::supplement_entry(const std::string& word) const {
    auto it = supplement.find(word);
    return it == supplement.end() ? nullptr : &it->second;
}

// ---- parsing ----------------------------------------------------------------------------

namespace {

// Calls `fn` with every line of `text`, without its LF and one CR before it.
template <class Fn>
void for_each_line(std::string_view text, Fn&& fn) {
    // A final LF does not produce an extra empty line, and a last line without LF is still passed
    // on, with any CR it ends in left in place. Empty lines in between do reach `fn`, so callers
    // skip them themselves.
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        fn(line);
    }
}

// The database's field separators: ASCII white space without the vertical tab.
bool is_field_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The tokens are views into `s` and are never empty, which lets first_char() read its first byte
// unchecked.
std::vector<std::string_view> tokens(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_field_space(s[i])) ++i;
        std::size_t start = i;
        while (i < s.size() && !is_field_space(s[i])) ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

// The whole token as an unsigned 64-bit number; nothing for anything else
// (a sign, a prefix, trailing bytes, overflow).
std::optional<std::uint64_t> parse_u64(std::string_view t, int base) {
    std::uint64_t v = 0;
    if (t.empty()) return std::nullopt;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v, base);
    if (ec != std::errc{} || p != t.data() + t.size()) return std::nullopt;
    return v;
}

// The licence text at the top of WordNet's data and index files is indented by two spaces, while
// entries start in the first column.
bool is_header(std::string_view line) { return line.size() >= 2 && line[0] == ' ' && line[1] == ' '; }

// Gives the key form of `lemmas`, so that "Ice_Cream" in the file is found as "ice cream".
std::string normalise_lemma(std::string_view lemma) {
    std::string s(lemma);
    std::replace(s.begin(), s.end(), '_', ' ');
    return unicode::to_lower(s);
}

// Going through unsigned char keeps a byte above 127 from being sign-extended into a huge
// char32_t.
char32_t first_char(std::string_view t) { return static_cast<unsigned char>(t[0]); }

}  // namespace

// Reads one synset per line. In "00000100 03 n 02 cat 0 feline 0 001 @ 00000200 n 0000 | a pet",
// the count 02 takes tokens 4 to 7 as two words with their ids, token 8 announces one pointer, and
// tokens 9 to 12 make {n, 200} a hypernym. The synset is stored under the file's letter `pos` and
// the offset 100. A malformed line is skipped whole, because storing is the last step.
void parse_data_file(WordNetIndex& index, char32_t pos, std::string_view text) {
    for_each_line(text, [&](std::string_view line) {
        if (line.empty() || is_header(line)) return;
        std::string_view head = line;
        std::string gloss;
        // The gloss is cut off before the rest is split, so its words can't be mistaken for
        // pointer fields. Without a bar the gloss stays empty.
        if (auto bar = line.find(" | "); bar != std::string_view::npos) {
            head = line.substr(0, bar);
            gloss = std::string(unicode::trim_white_space(line.substr(bar + 3)));
        }
        auto t = tokens(head);
        if (t.size() < 4) return;
        auto offset = parse_u64(t[0], 10);
        // The word count is hexadecimal, unlike the other numbers here: "0b" means 11 words, and
        // read as decimal it would be rejected.
        auto count = parse_u64(t[3], 16);
        if (!offset || !count) return;
        std::size_t i = 4;
        Synset synset;
        for (std::uint64_t w = 0; w < *count; ++w) {
            if (i >= t.size()) return;  // the pointer count is missing too
            std::string_view word = t[i];
            // Adjectives may carry a syntactic marker, as in "galore(ip)"; only the part before
            // the parenthesis is the word.
            if (auto paren = word.find('('); paren != std::string_view::npos) word = word.substr(0, paren);
            synset.words.emplace_back(word);
            i += 2;  // the word and its lex id
        }
        if (i >= t.size()) return;
        auto pointers = parse_u64(t[i], 10);
        if (!pointers) return;
        ++i;
        // The stated count is an upper bound and `i + 4` keeps every group inside the line, so a
        // line cut short keeps the pointers that are complete.
        for (std::uint64_t p = 0; p < *pointers && i + 4 <= t.size(); ++p, i += 4) {
            auto target = parse_u64(t[i + 1], 10);
            // Continuing still advances i by 4, so one bad offset doesn't shift the groups after
            // it.
            if (!target) continue;
            // The target's letter comes from the pointer itself, since a pointer may lead to
            // another part of speech, whose offsets count within a different file.
            SynsetKey key{first_char(t[i + 2]), *target};
            std::string_view symbol = t[i];
            if (symbol == "@" || symbol == "@i") synset.hypernyms.push_back(key);
            else if (symbol == "~" || symbol == "~i") synset.hyponyms.push_back(key);
            else if (symbol == "&") synset.similar.push_back(key);
        }
        synset.gloss = std::move(gloss);
        index.synsets.insert_or_assign(SynsetKey{pos, *offset}, std::move(synset));
    });
}

// Maps a lemma to its synset offsets in file order, which WordNet sorts with the most frequent
// sense first; later steps keep that order. In "dog n 2 1 @ 2 1 00000100 00000200" there is one
// pointer symbol, so the offsets begin at token 4 + 1 + 2 = 7 and give {100, 200}.
void parse_index_file(WordNetIndex& index, char32_t pos, std::string_view text) {
    for_each_line(text, [&](std::string_view line) {
        if (line.empty() || is_header(line)) return;
        auto t = tokens(line);
        if (t.size() < 4) return;
        auto synset_count = parse_u64(t[2], 10);
        auto pointer_count = parse_u64(t[3], 10);
        if (!synset_count || !pointer_count) return;
        // The pointer symbols, the sense count and the tagged-sense count.
        if (*pointer_count > t.size() || t.size() - 4 < *pointer_count + 2) return;
        // The check above first bounds the pointer count by the number of tokens, so neither its
        // addition nor this one can wrap around on a huge value.
        std::size_t i = 4 + *pointer_count + 2;
        std::vector<std::uint64_t> offsets;
        // An unreadable offset is left out but still uses up one of the announced places.
        for (std::uint64_t n = 0; n < *synset_count && i < t.size(); ++n, ++i) {
            if (auto off = parse_u64(t[i], 10)) offsets.push_back(*off);
        }
        // A lemma without usable offsets is not stored, so one that this parser adds has at least
        // one sense.
        if (offsets.empty()) return;
        index.lemmas.insert_or_assign(LemmaKey{pos, normalise_lemma(t[0])}, std::move(offsets));
    });
}

// Each line holds an inflected form followed by its base forms: "axes ax axis" files both "ax" and
// "axis" under "axes".
void parse_exception_file(WordNetIndex& index, char32_t pos, std::string_view text) {
    for_each_line(text, [&](std::string_view line) {
        auto t = tokens(line);
        if (t.size() < 2) return;
        // Bases are appended rather than replaced, so a form listed for several parts of speech
        // collects them all, in the order the files are parsed.
        auto& bases = index.exceptions[unicode::to_lower(t[0])];
        for (std::size_t i = 1; i < t.size(); ++i) bases.push_back(BaseForm{pos, unicode::to_lower(t[i])});
    });
}

// Reads lines of the form "word, synonym, synonym". "Foo, bar, , Baz" is stored as "foo" with
// {"bar", "Baz"}: the head is lower-cased because lookups are, synonyms keep their case for
// output, and empty pieces are dropped. A later line with the same head replaces the earlier one.
void parse_supplement(WordNetIndex& index, std::string_view text) {
    for_each_line(text, [&](std::string_view raw) {
        auto line = unicode::trim_white_space(raw);
        if (line.empty() || line.front() == '#') return;
        auto comma = line.find(',');
        if (comma == std::string_view::npos) return;
        auto head = unicode::to_lower(unicode::trim_white_space(line.substr(0, comma)));
        if (head.empty()) return;
        std::vector<std::string> synonyms;
        std::string_view rest = line.substr(comma + 1);
        while (true) {
            auto next = rest.find(',');
            auto piece = unicode::trim_white_space(rest.substr(0, next));
            if (!piece.empty()) synonyms.emplace_back(piece);
            // Tested after the piece is taken, so the text behind the last comma counts too.
            if (next == std::string_view::npos) break;
            rest = rest.substr(next + 1);
        }
        if (synonyms.empty()) return;
        index.supplement.insert_or_assign(std::move(head), std::move(synonyms));
    });
}

// The order of `rows` carries through to the base forms in `exceptions` and so to the order of
// candidates(). Synsets and lemmas are keyed by part of speech, so rows with different letters
// don't disturb each other there.
WordNetIndex build_index(const std::vector<PosFiles>& rows, std::string_view supplement) {
    WordNetIndex index;
    for (const auto& row : rows) {
        parse_data_file(index, row.pos, row.data);
        parse_index_file(index, row.pos, row.index);
        parse_exception_file(index, row.pos, row.exceptions);
    }
    parse_supplement(index, supplement);
    return index;
}

// ---- embedded data ---------------------------------------------------------------------

namespace {

// The build links in zstd frames it made itself; a frame that does not unpack
// means a broken build, which no user could repair.
std::string unpack(const unsigned char* begin, const unsigned char* end) {
    auto size = static_cast<std::size_t>(end - begin);
    // The output buffer is allocated once from the size in the frame header, so a frame that
    // doesn't state its size is refused like a damaged one.
    auto content = ZSTD_getFrameContentSize(begin, size);
    if (content == ZSTD_CONTENTSIZE_ERROR || content == ZSTD_CONTENTSIZE_UNKNOWN) {
        log::error("wordnet", "embedded thesaurus data is damaged");
        std::abort();
    }
    std::string out(content, '\0');
    auto got = ZSTD_decompress(out.data(), out.size(), begin, size);
    // A result shorter than announced would leave zero bytes at the end of the text, so the length
    // is compared as well as the error code.
    if (ZSTD_isError(got) || got != content) {
        log::error("wordnet", "embedded thesaurus data is damaged");
        std::abort();
    }
    return out;
}

}  // namespace

// Unpacks all twelve files anew on every call. The letters become the `pos` of every key, so they
// must agree with those in WordNet's pointer fields and in kLetters.
std::vector<EmbeddedFile> embedded_files() {
#define QWL_UNPACK(kind, pos) unpack(qwl_wordnet_##kind##_##pos, qwl_wordnet_##kind##_##pos##_end)
    std::vector<EmbeddedFile> files;
    files.push_back({U'n', QWL_UNPACK(data, noun), QWL_UNPACK(index, noun), QWL_UNPACK(exc, noun)});
    files.push_back({U'v', QWL_UNPACK(data, verb), QWL_UNPACK(index, verb), QWL_UNPACK(exc, verb)});
    files.push_back({U'a', QWL_UNPACK(data, adj), QWL_UNPACK(index, adj), QWL_UNPACK(exc, adj)});
    files.push_back({U'r', QWL_UNPACK(data, adv), QWL_UNPACK(index, adv), QWL_UNPACK(exc, adv)});
#undef QWL_UNPACK
    return files;
}

// The supplement is linked in as plain text and does not go through unpack(); the view refers to
// static data and stays valid.
std::string_view embedded_supplement() {
    return {reinterpret_cast<const char*>(qwl_wordnet_supplement),
            static_cast<std::size_t>(qwl_wordnet_supplement_end - qwl_wordnet_supplement)};
}

// Nothing is cached here: every call unpacks and parses the whole database again, so the result is
// worth keeping.
WordNetIndex load_wordnet_index() {
    std::vector<PosFiles> rows;
    auto files = embedded_files();
    for (const auto& f : files) rows.push_back({f.pos, f.data, f.index, f.exceptions});
    return build_index(rows, embedded_supplement());
}

// ---- lookup --------------------------------------------------------------------------------

namespace {

// A rule cuts `suffix` off the word and puts `ending` in its place: {"ies", "y"} turns "ponies"
// into "pony".
struct Rule {
    std::string_view suffix, ending;
};

// Rules may overlap, as "es" to "e" and "es" to nothing do, because candidates() tries every one
// and keeps only bases the index knows. Their order sets the order of the candidates. Adverbs have
// no rules.
const std::vector<Rule>& detachment_rules(char32_t pos) {
    static const std::vector<Rule> noun{{"s", ""},     {"ses", "s"},   {"xes", "x"},   {"zes", "z"},
                                        {"ches", "ch"}, {"shes", "sh"}, {"men", "man"}, {"ies", "y"}};
    static const std::vector<Rule> verb{{"s", ""},  {"ies", "y"}, {"es", "e"},  {"es", ""},
                                        {"ed", "e"}, {"ed", ""},   {"ing", "e"}, {"ing", ""}};
    static const std::vector<Rule> adj{{"er", ""}, {"est", ""}, {"er", "e"}, {"est", "e"}};
    static const std::vector<Rule> none;
    switch (pos) {
        case U'n': return noun;
        case U'v': return verb;
        case U'a': return adj;
        default: return none;
    }
}

constexpr char32_t kLetters[] = {U'n', U'v', U'a', U'r'};

// Common words that would make almost any two texts overlap. One- and two-letter words need no
// entry, as context_words() drops them by length.
const std::unordered_set<std::string_view>& stop_words() {
    static const std::unordered_set<std::string_view> words{
        "the",    "and",     "for",    "are",     "but",     "not",      "you",     "all",        "any",
        "can",    "had",     "her",    "was",     "one",     "our",      "out",     "day",        "get",
        "has",    "him",     "his",    "how",     "its",     "may",      "new",     "now",        "old",
        "see",    "two",     "who",    "boy",     "did",     "she",      "use",     "way",        "many",
        "then",   "them",    "these",  "some",    "would",   "into",     "more",    "your",       "than",
        "been",   "were",    "said",   "each",    "which",   "their",    "will",    "other",      "about",
        "there",  "could",   "with",   "that",    "this",    "from",     "have",    "what",       "when",
        "make",   "like",    "time",   "just",    "know",    "take",     "only",    "over",       "also",
        "back",   "after",   "used",   "being",   "very",    "such",     "most",    "made",       "must",
        "through", "before", "should", "because", "while",   "where",    "those",   "here",       "does",
        "himself", "herself", "itself", "something", "someone", "usually", "often", "especially", "etc"};
    return words;
}

// Unlike normalise_lemma() this keeps the case, since the result is shown to the user.
std::string underscores_to_spaces(std::string_view s) {
    std::string out(s);
    std::replace(out.begin(), out.end(), '_', ' ');
    return out;
}

// The seen set and the list a word is offered to.
class Collector {
public:
    // Seeding the set keeps the searched word from being listed as its own synonym. `w` must be
    // lower-case already, because offer() compares lower-cased forms.
    explicit Collector(const std::string& w) { seen_.insert(w); }

    // Appends the word's output form unless an equal one (ignoring case) was
    // taken before; true when it was taken.
    bool offer(std::string_view word, std::vector<std::string>& list) {
        auto out = underscores_to_spaces(word);
        if (!seen_.insert(unicode::to_lower(out)).second) return false;
        list.push_back(std::move(out));
        return true;
    }

private:
    std::unordered_set<std::string> seen_;
};

// Narrower terms are taken synset by synset until more than this many words
// have come from one synset's hyponyms and similar synsets.
constexpr std::size_t kNarrowerLimit = 11;

}  // namespace

// Collects possible base forms in order of preference: irregular forms, then the word as it
// stands, then detached suffixes. "flies" loses its "s" to become "flie", which the index lacks,
// while "ies" to "y" gives "fly" once as a noun and once as a verb, if the index has both.
// Irregular bases are added without a lemma check, so synonyms_for_word() looks them up again.
std::vector<BaseForm> candidates(const WordNetIndex& index, const std::string& w) {
    std::vector<BaseForm> out;
    auto add = [&](char32_t pos, std::string form) {
        BaseForm c{pos, std::move(form)};
        if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(std::move(c));
    };
    if (const auto* bases = index.exception(w)) {
        for (const auto& b : *bases) add(b.pos, b.form);
    }
    for (char32_t pos : kLetters) {
        if (index.lemma(pos, w)) add(pos, w);
    }
    for (char32_t pos : kLetters) {
        for (const auto& rule : detachment_rules(pos)) {
            // The word must be longer than the suffix, so at least one character of it is always
            // left.
            if (w.size() <= rule.suffix.size() || !std::string_view(w).ends_with(rule.suffix)) continue;
            std::string base = w.substr(0, w.size() - rule.suffix.size());
            base += rule.ending;
            if (index.lemma(pos, base)) add(pos, std::move(base));
        }
    }
    return out;
}

// Adds the lower-cased alphanumeric runs of `text` to `out`, leaving out short ones and stop
// words: "The bank of a river" adds "bank" and "river". Nothing is cleared, so several texts can
// be gathered in one set.
void context_words(std::string_view text, std::unordered_set<std::string>& out) {
    unicode::CharText chars(text);
    std::size_t i = 0;
    while (i < chars.size()) {
        while (i < chars.size() && !unicode::is_alphanumeric(chars[i])) ++i;
        std::size_t start = i;
        while (i < chars.size() && unicode::is_alphanumeric(chars[i])) ++i;
        // Reached when the text ends in characters that belong to no word.
        if (i == start) continue;
        auto run = chars.slice(start, i);
        if (run.size() < 3) continue;
        auto lower = unicode::to_lower(run);
        if (stop_words().contains(lower)) continue;
        out.insert(std::move(lower));
    }
}

// Scores a sense by how many distinct context words occur in its own gloss and words or in those
// of its direct hypernyms. With the context {"river", "water"} and a signature holding only
// "water", the score is 1. Words must be equal after lower-casing; inflected forms are not
// reduced.
std::size_t context_overlap_score(const WordNetIndex& index, const SynsetKey& key,
                                  const std::unordered_set<std::string>& context) {
    const Synset* synset = index.synset(key);
    if (!synset) return 0;
    std::unordered_set<std::string> signature;
    auto add_synset = [&](const Synset& s) {
        context_words(s.gloss, signature);
        // A compound such as "ice_cream" contributes "ice" and "cream", the units in which the
        // context is split too.
        for (const auto& w : s.words) context_words(underscores_to_spaces(w), signature);
    };
    add_synset(*synset);
    for (const auto& h : synset->hypernyms) {
        if (const Synset* hyper = index.synset(h)) add_synset(*hyper);
    }
    std::size_t score = 0;
    for (const auto& w : context) score += signature.contains(w) ? 1 : 0;
    return score;
}

// Turns the word into candidates, those into synset keys, reorders the keys by context if there is
// any, and then gathers words from each synset and its neighbours. The order of the keys decides
// the order of the result, so the ranking has to be finished before anything is collected.
SynonymList synonyms_for_word(const WordNetIndex& index, std::string_view word,
                              const std::optional<std::string>& context) {
    const std::string w = unicode::to_lower(word);
    SynonymList result;

    std::vector<SynsetKey> keys;
    for (const auto& c : candidates(index, w)) {
        if (const auto* offsets = index.lemma(c.pos, c.form)) {
            for (auto off : *offsets) keys.push_back(SynsetKey{c.pos, off});
        }
    }

    if (context) {
        std::unordered_set<std::string> words;
        context_words(*context, words);
        // The searched word says nothing about which sense is meant, and it would score for every
        // synset that lists it.
        words.erase(w);
        if (!words.empty()) {
            std::vector<std::pair<std::size_t, SynsetKey>> scored;
            scored.reserve(keys.size());
            bool any = false;
            for (const auto& k : keys) {
                auto s = context_overlap_score(index, k, words);
                any = any || s > 0;
                scored.emplace_back(s, k);
            }
            // If no sense shares a word with the context, the dictionary order stands and
            // `reranked` stays false.
            if (any) {
                // The sort must be stable so that equal scores keep the dictionary order: scores
                // 0, 2, 0, 2 put the senses in the order second, fourth, first, third.
                std::stable_sort(scored.begin(), scored.end(),
                                 [](const auto& a, const auto& b) { return a.first > b.first; });
                for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = scored[i].second;
                // Set as soon as the context had an influence on the scores, even if the best
                // sense was already in front.
                result.reranked = true;
            }
        }
    }

    // One collector serves all three lists and the fallback, so a word appears once, in the list
    // that reaches it first.
    Collector seen(w);
    std::vector<std::string> direct, broader, narrower;
    for (const auto& key : keys) {
        const Synset* synset = index.synset(key);
        if (!synset) continue;
        for (const auto& word_in : synset->words) seen.offer(word_in, direct);
        for (const auto& h : synset->hypernyms) {
            if (const Synset* hyper = index.synset(h)) {
                for (const auto& word_in : hyper->words) seen.offer(word_in, broader);
            }
        }
        // Counts newly accepted words for this synset only, over hyponyms and similar synsets
        // together. The limit is tested before a target, never inside one: with five new words per
        // target the count goes 5, 10, 15, and only then does it stop.
        std::size_t taken = 0;
        auto narrow = [&](const std::vector<SynsetKey>& targets) {
            for (const auto& t : targets) {
                if (taken > kNarrowerLimit) return;
                const Synset* s = index.synset(t);
                if (!s) continue;
                for (const auto& word_in : s->words) taken += seen.offer(word_in, narrower) ? 1 : 0;
            }
        };
        narrow(synset->hyponyms);
        narrow(synset->similar);
    }

    // Direct synonyms come first, then broader and narrower terms. As get_synonyms() cuts off the
    // tail, the narrower terms are the first to go.
    result.synonyms = std::move(direct);
    for (auto& s : broader) result.synonyms.push_back(std::move(s));
    for (auto& s : narrower) result.synonyms.push_back(std::move(s));

    // The supplement is consulted only when WordNet gave nothing, and it passes through the same
    // collector, which removes repeats and the word itself.
    if (result.synonyms.empty()) {
        if (const auto* entry = index.supplement_entry(w)) {
            for (const auto& s : *entry) seen.offer(s, result.synonyms);
        }
    }
    return result;
}

SynonymResult get_synonyms(const WordNetIndex& index, std::string_view word,
                           const std::optional<std::string>& context) {
    std::optional<std::string> used;
    if (context) {
        auto trimmed = unicode::trim_white_space(*context);
        // A context that doesn't contain the word, ignoring case, is dropped and the lookup runs
        // without one. This is a plain substring test, so an inflected form that contains the word
        // counts as well.
        if (!trimmed.empty() && unicode::to_lower(trimmed).find(unicode::to_lower(word)) != std::string::npos) {
            used = std::string(trimmed);
        }
    }
    auto list = synonyms_for_word(index, word, used);
    SynonymResult out;
    out.word = unicode::to_lower(word);
    // With nothing found, only `word` is filled in, and `reranked` is not passed on even if the
    // context had ranked the senses.
    if (list.synonyms.empty()) return out;
    // Cutting after the lists are joined keeps the words of highest priority.
    if (list.synonyms.size() > kMaxSynonyms) list.synonyms.resize(kMaxSynonyms);
    out.synonyms = std::move(list.synonyms);
    out.found = true;
    out.reranked = list.reranked;
    return out;
}

}  // namespace qwl::wordnet
