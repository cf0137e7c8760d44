// The thesaurus: an in-memory index of the WordNet database and of our own
// supplementary list, both compiled into the program, and the synonym lookup
// that reads it. The index is built once per process (see synonyms/) and is
// only read afterwards, so lookups need no lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qwl::wordnet {

// (part-of-speech letter, synset offset). The letter is one of n, v, a, r.
struct SynsetKey {
    char32_t pos = 0;
    std::uint64_t offset = 0;
    bool operator==(const SynsetKey&) const = default;
};

struct SynsetKeyHash {
    std::size_t operator()(const SynsetKey& k) const noexcept {
        return std::hash<std::uint64_t>{}(k.offset * 31u + k.pos);
    }
};

// (part-of-speech letter, normalised lemma).
struct LemmaKey {
    char32_t pos = 0;
    std::string lemma;
    bool operator==(const LemmaKey&) const = default;
};

struct LemmaKeyHash {
    std::size_t operator()(const LemmaKey& k) const noexcept {
        return std::hash<std::string>{}(k.lemma) * 31u + k.pos;
    }
};

// One line of a data file: only what the lookup reads.
struct Synset {
    std::vector<std::string> words;  // as written, cut before any "(" marker
    std::string gloss;
    std::vector<SynsetKey> hypernyms;  // "@" and "@i"
    std::vector<SynsetKey> hyponyms;   // "~" and "~i"
    std::vector<SynsetKey> similar;    // "&"
};

struct BaseForm {
    char32_t pos = 0;
    std::string form;
    bool operator==(const BaseForm&) const = default;
};

struct WordNetIndex {
    std::unordered_map<LemmaKey, std::vector<std::uint64_t>, LemmaKeyHash> lemmas;
    std::unordered_map<SynsetKey, Synset, SynsetKeyHash> synsets;
    std::unordered_map<std::string, std::vector<BaseForm>> exceptions;
    std::unordered_map<std::string, std::vector<std::string>> supplement;

    const std::vector<std::uint64_t>* lemma(char32_t pos, const std::string& normalised) const;
    const Synset* synset(const SynsetKey& key) const;
    const std::vector<BaseForm>* exception(const std::string& form) const;
    const std::vector<std::string>* supplement_entry(const std::string& word) const;
};

// The files of one part of speech, as text.
struct PosFiles {
    char32_t pos;
    std::string_view data, index, exceptions;
};

// Parsers of the four kinds of file, each adding to `index` (a later entry
// under an existing key replaces the earlier one, except exceptions, which
// append). Lines end at LF, one CR before it is dropped; header lines (two
// leading spaces) and malformed lines add nothing.
void parse_data_file(WordNetIndex& index, char32_t pos, std::string_view text);
void parse_index_file(WordNetIndex& index, char32_t pos, std::string_view text);
void parse_exception_file(WordNetIndex& index, char32_t pos, std::string_view text);
void parse_supplement(WordNetIndex& index, std::string_view text);

// Builds an index from given files: rows in order (data, index, exceptions
// each), then the supplementary list.
WordNetIndex build_index(const std::vector<PosFiles>& rows, std::string_view supplement);

// Builds the index from the embedded data. The decompressed text is freed
// before this returns; the index keeps only the parsed records.
WordNetIndex load_wordnet_index();

// The embedded files, decompressed (for tests that count them independently).
struct EmbeddedFile {
    char32_t pos;
    std::string data, index, exceptions;
};
std::vector<EmbeddedFile> embedded_files();
std::string_view embedded_supplement();

// ---- lookup -----------------------------------------------------------------------

// The (letter, form) pairs whose synsets are wanted for the lower-cased word
// `w`: exception bases, the word itself, then the detachment rules.
std::vector<BaseForm> candidates(const WordNetIndex& index, const std::string& w);

// Adds the context words of `text` to `out`: runs of letters and digits of at
// least three bytes, lower-cased, without the stop words.
void context_words(std::string_view text, std::unordered_set<std::string>& out);

// How many words of `context` occur in the synset's signature (its gloss and
// words and those of its hypernyms).
std::size_t context_overlap_score(const WordNetIndex& index, const SynsetKey& key,
                                  const std::unordered_set<std::string>& context);

struct SynonymList {
    std::vector<std::string> synonyms;
    bool reranked = false;
};

// Every synonym of `word` (not cut), direct terms, then broader, then
// narrower; the supplementary list when WordNet yields nothing. `context` is
// already checked to contain the word.
SynonymList synonyms_for_word(const WordNetIndex& index, std::string_view word,
                              const std::optional<std::string>& context);

// The most synonyms a reply carries.
inline constexpr std::size_t kMaxSynonyms = 80;

struct SynonymResult {
    std::string word;
    std::vector<std::string> synonyms;
    bool found = false;
    bool reranked = false;
};

// The whole request: the context is trimmed and dropped when blank or when it
// does not contain the word; the list is cut to kMaxSynonyms.
SynonymResult get_synonyms(const WordNetIndex& index, std::string_view word,
                           const std::optional<std::string>& context);

}  // namespace qwl::wordnet
