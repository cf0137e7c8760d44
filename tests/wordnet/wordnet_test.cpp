// The thesaurus index and lookup: the parser rules on small hand-written
// database files (one table of cases), then the index built from the embedded
// WordNet data, whose figures are counted here from the files themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "wordnet/wordnet.h"

namespace qwl::wordnet {
namespace {

std::vector<std::string> words_of(const WordNetIndex& index, char32_t pos, std::uint64_t offset) {
    const Synset* s = index.synset({pos, offset});
    // The marker keeps a synset that is absent apart from one that is present without words.
    return s ? s->words : std::vector<std::string>{"<missing>"};
}

// Licence lines start with a space, which is how they are told from records. Putting them before
// the data checks that the parsers pass over them.
const std::string kHeader = "  1 This software and database is being provided\r\n  2 to you, the LICENSEE\r\n";

TEST(WordNetParser, DataLines) {
    WordNetIndex index;
    parse_data_file(index, U'a',
                    kHeader +
                        // a satellite synset with a position marker; the gloss is trimmed
                        "00010 00 s 02 galore(ip) 0 Plenty 1 001 & 00020 a 0000 |  in abundance  \r\n"
                        // an upper-case hexadecimal word count: ten words
                        "00020 00 a 0A a 0 b 0 c 0 d 0 e 0 f 0 g 0 h 0 i 0 j 0 000 | ten\r\n"
                        // a bad pointer offset among good ones, of every kept kind
                        "00030 00 a 01 x 0 005 @ 12x a 0000 @ 00010 a 0000 ~i 00020 v 0000 @i 7 n 0000 ! 8 a 0000\r\n"
                        // pointers cut short: two announced, one and a half given
                        "00040 00 a 01 y 0 002 ~ 00010 a 0000 & 00020\r\n"
                        // a bad pointer count skips the line
                        "00050 00 a 01 z 0 0x2 @ 00010 a 0000\r\n"
                        // a bad offset and a bad word count skip the line
                        "0005x 00 a 01 z 0 000\r\n"
                        "00060 00 a 0g z 0 000\r\n"
                        // words cut short: no pointer count
                        "00070 00 a 02 z 0\r\n"
                        "00080 00 a 01 w 0 000\r\n"
                        "\r\n");
    // Of the nine records, those at 10, 20, 30, 40 and 80 are kept. The line at 10 has type s but
    // is found under a, the part of speech given to the parser.
    EXPECT_EQ(index.synsets.size(), 5u);
    const Synset* galore = index.synset({U'a', 10});
    ASSERT_NE(galore, nullptr);
    // The position marker "(ip)" is cut off the word, while the capital in "Plenty" is kept.
    EXPECT_EQ(galore->words, (std::vector<std::string>{"galore", "Plenty"}));
    EXPECT_EQ(galore->gloss, "in abundance");
    EXPECT_EQ(galore->similar, (std::vector<SynsetKey>{{U'a', 20}}));
    // The word count is hexadecimal: 0A is ten.
    EXPECT_EQ(words_of(index, U'a', 20).size(), 10u);
    EXPECT_EQ(index.synset({U'a', 20})->gloss, "ten");
    const Synset* x = index.synset({U'a', 30});
    ASSERT_NE(x, nullptr);
    // Of the five pointers, "12x" is dropped alone and reading goes on after it. The @ and @i
    // pointers become hypernyms, ~i a hyponym, and the ! pointer is not kept. Each target has the
    // part of speech written in its pointer, not that of the file.
    EXPECT_EQ(x->hypernyms, (std::vector<SynsetKey>{{U'a', 10}, {U'n', 7}}));
    EXPECT_EQ(x->hyponyms, (std::vector<SynsetKey>{{U'v', 20}}));
    EXPECT_TRUE(x->similar.empty());
    // A line without a bar has an empty gloss and is still a valid record.
    EXPECT_EQ(x->gloss, "");
    const Synset* y = index.synset({U'a', 40});
    ASSERT_NE(y, nullptr);
    // The second pointer ends after its offset and is dropped, but the complete one before it
    // stays, and so does the synset.
    EXPECT_EQ(y->hyponyms, (std::vector<SynsetKey>{{U'a', 10}}));
    EXPECT_TRUE(y->similar.empty());
    EXPECT_EQ(index.synset({U'a', 50}), nullptr);
    EXPECT_EQ(index.synset({U'a', 60}), nullptr);
    EXPECT_EQ(index.synset({U'a', 70}), nullptr);
    // A good line after several refused ones is still read: a bad line costs only itself.
    EXPECT_NE(index.synset({U'a', 80}), nullptr);
}

TEST(WordNetParser, IndexLines) {
    WordNetIndex index;
    // The fourth field says how many pointer symbols follow; two more counts come after them, then
    // the offsets. For "bank" that is 2 symbols (@ ~), the counts 3 and 1, and 3 offsets as
    // announced by the third field.
    parse_index_file(index, U'n',
                     kHeader +
                         "ice_cream n 1 1 @ 1 0 07614500\n"                     // LF only
                         "bank n 3 2 @ ~ 3 1 00000010 0000002x 00000030\r\n"   // an invalid offset is passed over
                         "Dog n 2 0 2 0 5 6 7\r\n"                              // more offsets than counted: two read
                         "none n 1 0 1 0 zz\r\n"                                // no valid offset: nothing
                         "short n 1 3 @ ~\r\n"                                  // ends inside the pointers
                         "badcount n x 0 1 0 5\r\n"
                         "huge n 1 0 1 0 18446744073709551616\r\n"              // u64 overflow is refused
                         "max n 1 0 1 0 18446744073709551615\r\n");
    ASSERT_NE(index.lemma(U'n', "ice cream"), nullptr);
    EXPECT_EQ(*index.lemma(U'n', "ice cream"), (std::vector<std::uint64_t>{7614500}));
    // Underscores are turned into spaces when the file is read, not when a lemma is looked up, so
    // callers must ask with spaces.
    EXPECT_EQ(index.lemma(U'n', "ice_cream"), nullptr);
    EXPECT_EQ(*index.lemma(U'n', "bank"), (std::vector<std::uint64_t>{10, 30}));
    // Keys are stored in lower case. The announced count of 2 limits the reading, so the 7 is
    // ignored.
    EXPECT_EQ(*index.lemma(U'n', "dog"), (std::vector<std::uint64_t>{5, 6}));
    EXPECT_EQ(index.lemma(U'n', "none"), nullptr);
    EXPECT_EQ(index.lemma(U'n', "short"), nullptr);
    EXPECT_EQ(index.lemma(U'n', "badcount"), nullptr);
    // The number is 2^64, one more than 64 bits can hold; wrapped around, it would have become
    // offset 0. The largest value that fits is accepted on the next row.
    EXPECT_EQ(index.lemma(U'n', "huge"), nullptr);
    EXPECT_EQ(*index.lemma(U'n', "max"), (std::vector<std::uint64_t>{18446744073709551615ull}));
    // The part of speech belongs to the key, so a noun entry does not answer for a verb.
    EXPECT_EQ(index.lemma(U'v', "bank"), nullptr);
    EXPECT_EQ(index.lemmas.size(), 4u);
}

TEST(WordNetParser, ExceptionsAppendAcrossRows) {
    WordNetIndex index;
    parse_exception_file(index, U'n', "gasses gas\r\ngeese goose\r\nlonely\r\n");
    parse_exception_file(index, U'v', "gasses gas\r\nBest Good\n");
    parse_exception_file(index, U'a', "better good well\n");
    // Exceptions are keyed by the inflected form alone, so the noun and verb files add to one list
    // in the order they were parsed. Each base remembers the part of speech of its file.
    EXPECT_EQ(*index.exception("gasses"), (std::vector<BaseForm>{{U'n', "gas"}, {U'v', "gas"}}));
    EXPECT_EQ(*index.exception("best"), (std::vector<BaseForm>{{U'v', "good"}}));
    // A row may name several bases, and each becomes its own entry in the order written.
    EXPECT_EQ(*index.exception("better"), (std::vector<BaseForm>{{U'a', "good"}, {U'a', "well"}}));
    EXPECT_EQ(index.exception("lonely"), nullptr);  // one token adds nothing
    EXPECT_EQ(index.exceptions.size(), 4u);
}

TEST(WordNetParser, SupplementLines) {
    WordNetIndex index;
    parse_supplement(index,
                     "# comment,with,commas\r\n"
                     "\r\n"
                     "nocomma\r\n"
                     " ,blank,head\r\n"
                     "empty, , ,\r\n"
                     "Everyone,first\r\n"
                     "  everyone , All ,,one and all \r\n"
                     "\u00a0Rain_fall\u00a0,down\u2003pour\r\n");
    ASSERT_EQ(index.supplement.size(), 2u);
    // The head is compared without regard to case, and a later row replaces an earlier one:
    // "first" is gone. Blank fields between commas are dropped and the words keep their capitals.
    EXPECT_EQ(*index.supplement_entry("everyone"), (std::vector<std::string>{"All", "one and all"}));
    // Unlike lemmas, supplement heads keep their underscore. Trimming takes the no-break spaces at
    // the ends, while the wide space inside "down pour" stays.
    EXPECT_EQ(*index.supplement_entry("rain_fall"), (std::vector<std::string>{"down\u2003pour"}));
    EXPECT_EQ(index.supplement_entry("empty"), nullptr);
}

TEST(WordNetLookup, TiersSeenSetAndSupplementOnSmallData) {
    // Synset 1 (run, Sprint) has hypernym 2 (move, run) and hyponyms 3 and 4;
    // narrower words stop once more than eleven were taken from one synset.
    std::string data = kHeader +
                       "1 00 v 02 run 0 Sprint 0 004 @ 2 v 0000 ~ 3 v 0000 ~ 4 v 0000 @ 99 v 0000 | go fast\n"
                       "2 00 v 02 move 0 run 0 000 | change place\n"
                       "3 00 v 0C a1 0 a2 0 a3 0 a4 0 a5 0 a6 0 a7 0 a8 0 a9 0 b1 0 b2 0 b3 0 000 | many\n"
                       "4 00 v 01 late 0 000 | never reached\n";
    // The supplement row for "run" offers "never", which must not appear in any answer, as WordNet
    // has synonyms for that word.
    auto index = build_index({{U'v', data, "run v 1 0 1 0 1\nruns v 1 0 1 0 1\n", "ran run\n"}},
                             "run,never\nzz,One,one,ZZ\n");
    // "Ran" is lower-cased and leads to "run" through the exception row; it is no lemma itself.
    auto r = synonyms_for_word(index, "Ran", std::nullopt);
    // Words of the synset itself come first, then those of its hypernym. The "run" in synset 2 is
    // a repeat and is dropped, and the pointer to 99, which has no synset, is passed over.
    std::vector<std::string> want{"run", "Sprint", "move"};
    // Synset 3 announces 0C, that is twelve words. All twelve are taken, which exceeds eleven, so
    // synset 4 with "late" is not visited.
    for (auto w : {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "b1", "b2", "b3"}) want.push_back(w);
    EXPECT_EQ(r.synonyms, want);
    EXPECT_FALSE(r.reranked);
    // The queried word itself is left out; the supplement is used only when
    // WordNet gives nothing, and repeats in it (ignoring case) are dropped.
    EXPECT_EQ(synonyms_for_word(index, "RUN", std::nullopt).synonyms.front(), "Sprint");
    EXPECT_EQ(synonyms_for_word(index, "ZZ", std::nullopt).synonyms, (std::vector<std::string>{"One"}));
}

TEST(WordNetContext, WordsOfAText) {
    struct Case {
        std::string text;
        std::set<std::string> words;
    };
    // Words end at apostrophes, underscores and hyphens, and are lower-cased. Pieces of one or two
    // characters, such as the "t" of "don't", are left out, and so are common words like "these"
    // and "especially", whatever their case. Superscript digits count as part of a word.
    const Case cases[] = {
        {"I deposited money at the bank, and asked about a loan.", {"deposited", "money", "bank", "asked", "loan"}},
        {"don't ice_cream well-known", {"don", "ice", "cream", "well", "known"}},
        {"ÉTÉ 2024 x²³ ab", {"été", "2024", "x²³"}},
        {"The THESE ESPECIALLY etc", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        // A new set for each case, because context_words puts its words into the set it is handed.
        std::unordered_set<std::string> got;
        context_words(c.text, got);
        EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), c.words) << c.text;
    }
}

// ---- the embedded data ------------------------------------------------------------------

class EmbeddedWordNet : public ::testing::Test {
protected:
    // The index is built once and shared by the tests of this fixture, since loading parses more
    // than 100,000 synsets. They must only read it, or the result of one would depend on another
    // having run.
    static void SetUpTestSuite() { index_ = new WordNetIndex(load_wordnet_index()); }
    static void TearDownTestSuite() {
        delete index_;
        index_ = nullptr;
    }
    static WordNetIndex* index_;
};
WordNetIndex* EmbeddedWordNet::index_ = nullptr;

TEST_F(EmbeddedWordNet, CountsEqualTheFiles) {
    std::size_t synsets = 0, lemmas = 0;
    // A set, because one form can stand in several exception files ("best" is in two) while the
    // index holds one entry per form.
    std::set<std::string> forms;
    for (const auto& f : embedded_files()) {
        std::istringstream data(f.data), idx(f.index), exc(f.exceptions);
        std::string line;
        while (std::getline(data, line)) synsets += (!line.empty() && line[0] != ' ') ? 1 : 0;
        while (std::getline(idx, line)) lemmas += (!line.empty() && line[0] != ' ') ? 1 : 0;
        while (std::getline(exc, line)) {
            std::istringstream words(line);
            std::string first, second;
            // A row needs a form and at least one base to count, the same rule the parser follows.
            if (words >> first >> second) forms.insert(first);
        }
    }
    EXPECT_GT(synsets, 100000u);
    // Equality shows that no record was refused by the parser and that no two records share a key,
    // as either would make the index smaller than the line count.
    EXPECT_EQ(index_->synsets.size(), synsets);
    EXPECT_EQ(index_->lemmas.size(), lemmas);
    EXPECT_EQ(index_->exceptions.size(), forms.size());
    EXPECT_EQ(index_->supplement.size(), 36u);
    EXPECT_EQ(*index_->exception("geese"), (std::vector<BaseForm>{{U'n', "goose"}}));
    EXPECT_EQ(*index_->exception("best"), (std::vector<BaseForm>{{U'a', "good"}, {U'r', "well"}}));
}

TEST_F(EmbeddedWordNet, Candidates) {
    struct Case {
        std::string word;
        std::vector<BaseForm> want;
    };
    // Order is part of the answer. For "better" the bases from the exceptions come first, then the
    // word itself under each part of speech that lists it. A word that leads nowhere gives an
    // empty list, not itself.
    const Case cases[] = {
        {"running", {{U'v', "run"}, {U'n', "running"}, {U'a', "running"}}},
        {"better",
         {{U'a', "good"}, {U'a', "well"}, {U'r', "well"}, {U'n', "better"}, {U'v', "better"}, {U'a', "better"},
          {U'r', "better"}}},
        {"axes", {{U'n', "ax"}, {U'n', "axis"}, {U'n', "axe"}, {U'v', "axe"}, {U'v', "ax"}}},
        {"happier", {{U'a', "happy"}}},
        {"xyzzy", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(candidates(*index_, c.word), c.want) << c.word;
}

// WordNet's own browser reduces a word to the base forms it knows ("Information
// available for noun goose"); every one of them must be among our candidates.
std::vector<BaseForm> wn_base_forms(const std::string& word) {
    static const std::map<std::string, char32_t> letters{{"noun", U'n'}, {"verb", U'v'}, {"adj", U'a'}, {"adv", U'r'}};
    std::vector<BaseForm> out;
    // The pointer closes the pipe with pclose on every way out. The word becomes part of a shell
    // command, so it must be a plain word like the literals used below.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(("/usr/bin/wn " + word + " 2>/dev/null").c_str(), "r"), pclose);
    if (!pipe) return out;
    char buf[512];
    const std::string lead = "Information available for ";
    while (fgets(buf, sizeof buf, pipe.get())) {
        std::string line(buf);
        if (line.rfind(lead, 0) != 0) continue;
        std::istringstream rest(line.substr(lead.size()));
        std::string pos, form;
        rest >> pos >> form;
        // Lines look like "Information available for noun goose"; a label outside the four in the
        // map is skipped.
        if (letters.contains(pos)) out.push_back({letters.at(pos), form});
    }
    return out;
}

TEST_F(EmbeddedWordNet, CandidatesIncludeWhatWordNetsBrowserFinds) {
    for (std::string word : {"ran", "geese", "mice", "children", "went", "lying", "happier", "better", "axes", "knives"}) {
        auto oracle = wn_base_forms(word);
        // Without this check a missing program would give an empty list and the loop below would
        // pass without comparing anything.
        ASSERT_FALSE(oracle.empty()) << word << ": /usr/bin/wn (Debian wordnet, installed by scripts/setup) gave nothing";
        auto ours = candidates(*index_, word);
        // The comparison goes one way only: our candidates may contain more than the browser
        // reports.
        for (const auto& b : oracle) {
            EXPECT_NE(std::find(ours.begin(), ours.end(), b), ours.end())
                << word << " lacks (" << static_cast<char>(b.pos) << ", " << b.form << ")";
        }
    }
}

TEST_F(EmbeddedWordNet, ContextRanking) {
    // The order without a context is the baseline that contexts without effect must reproduce
    // exactly.
    auto plain = get_synonyms(*index_, "bank", std::nullopt);
    auto money = get_synonyms(*index_, "bank", std::string("I deposited money at the bank and asked about a loan."));
    EXPECT_TRUE(money.reranked);
    // Only the first nine places are pinned, where the context has moved the financial senses to
    // the front.
    std::vector<std::string> head(money.synonyms.begin(), money.synonyms.begin() + 9);
    EXPECT_EQ(head, (std::vector<std::string>{"depository financial institution", "banking concern", "banking company",
                                              "savings bank", "coin bank", "money box", "bank building", "cant",
                                              "camber"}));
    // Contexts without a useful word, blank and empty ones included, leave both the flag and the
    // order untouched.
    for (const char* ignored : {"nothing here matches", "the river", "   ", ""}) {
        auto r = get_synonyms(*index_, "bank", std::string(ignored));
        EXPECT_FALSE(r.reranked) << ignored;
        EXPECT_EQ(r.synonyms, plain.synonyms) << ignored;
    }
    // "banking" is a different word from the query and therefore counts as context.
    EXPECT_TRUE(get_synonyms(*index_, "bank", std::string("banking hours")).reranked);
    // The word as the only context word counts for nothing.
    EXPECT_FALSE(get_synonyms(*index_, "bank", std::string("Bank bank BANK")).reranked);
}

TEST_F(EmbeddedWordNet, HugeInputsAnswer) {
    // One word of 1,048,576 letters: the lookup must come back with nothing found.
    std::string big(1 << 20, 'a');
    auto r = get_synonyms(*index_, big, std::nullopt);
    EXPECT_FALSE(r.found);
    // The huge first word must not keep the later ones from being read. "bank" is the query and
    // counts for nothing, so the new ranking comes from "money".
    std::string context = std::string(1 << 20, 'x') + " bank money";
    EXPECT_TRUE(get_synonyms(*index_, "bank", context).reranked);
}

}  // namespace
}  // namespace qwl::wordnet
