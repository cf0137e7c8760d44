// The spelling state and checks: when the dictionaries are built, what the two
// embedded dictionaries accept (and that hunspell judges their words alike), how a poisoned language lock and a broken
// dictionary are handled, and the rules of a check that the command scripts
// cannot reach.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "lib/panic.h"
#include "spellcheck/spell_state.h"
#include "spellcheck/spelling.h"
#include "support/test_app.h"

namespace qwl {
namespace {

using spellcheck::SpellState;

SpellState& spell_of(testing::TestApp& t) { return *t.app().states.try_get<SpellState>(); }

using testing::read_file;

TEST(SpellDictionaries, LanguageCommandsAndBatchesThatLookNothingUpBuildNone) {
    testing::TempDir dir;
    testing::TestApp t;
    SpellState& spell = spell_of(t);
    EXPECT_EQ(t.ok("get_spell_language").get<std::string>(), "en_US");
    t.ok("set_spell_language", R"({"language":"en_GB"})");
    t.ok("set_spell_language", R"({"language":"en_US"})");
    t.fail("set_spell_language", R"({"language":"de_DE"})");
    JsonIn open{{"filepath", (dir / "Known.qwl").string()}};
    t.ok("open_project", open.dump());
    t.ok("add_to_dictionary", R"({"word":"Vellmoor"})");
    t.ok("add_ignored_word", R"({"word":"zorvath"})");
    // Skipped (one byte, digits) and known words: nothing to look up.
    EXPECT_EQ(t.ok("check_spelling", R"({"words":["a","I","x9","2nd","vellmoor","ZORVATH"]})"), JsonIn::array());
    EXPECT_FALSE(spell.dictionaries_built());
    // The first word that needs a dictionary builds both.
    EXPECT_EQ(t.ok("check_spelling", R"({"words":["teh"]})"), JsonIn::array({"teh"}));
    EXPECT_TRUE(spell.dictionaries_built());
    t.ok("close_project");
}

TEST(SpellDictionaries, UsAndBritishSpellingsAndTheAddedWords) {
    SpellState spell("en_US");
    const auto& d = *spell.dictionaries().value();
    struct Case {
        const char* word;
        bool us, gb;
    };
    const Case cases[] = {
        {"color", true, false},    {"colour", false, true},     {"favorite", true, false},
        {"favourite", false, true}, {"London", true, true},      {"21st", true, true},
        {"spritely", true, true},  {"detangled", true, true},   {"untangles", true, true},
        {"detangle", true, true},  {"untangling", true, true},  {"teh", false, false},
        // Both are built from the same lists at one size, accented words in
        // both forms, so a loanword reads alike in both.
        {"caf\u00e9", true, true}, {"cafe", true, true},        {"na\u00efve", true, true},
        {"naive", true, true},     {"d\u00e9j\u00e0", true, true}, {"fa\u00e7ade", true, true},
        {"doppelg\u00e4nger", true, true},
        // Acronyms are accepted as written; their lower-case form is not,
        // which is why the editor leaves words in capitals unmarked.
        {"NASA", true, true},      {"FBI", true, true},         {"nasa", false, false},
        {"fbi", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(d.en_us.spell(c.word), c.us) << c.word;
        EXPECT_EQ(d.en_gb.spell(c.word), c.gb) << c.word;
    }
    EXPECT_EQ(&d.for_language("en_GB"), &d.en_gb);
    EXPECT_EQ(&d.for_language("en_gb"), &d.en_us);  // only the exact text picks en_GB
    EXPECT_EQ(spell.dictionaries().value(), &d);     // built once
}

// The words each dictionary is made from (written beside the embedded files by
// the build's dictionary step), and a few that are no words.
std::vector<std::string> dictionary_probe(const std::string& lang) {
    std::ifstream in(std::string(QWL_BIN_DIR) + "/../gen/dictionaries/" + lang + ".words");
    std::vector<std::string> words;
    for (std::string w; std::getline(in, w);)
        if (!w.empty()) words.push_back(w);
    for (const char* junk : {"teh", "recieve", "nasa", "colr", "cafee", "na\u00efv"}) words.push_back(junk);
    return words;
}

// hunspell's own verdicts (`hunspell -l`: the words it rejects) on the same
// affix and dictionary files, as the oracle for the embedded checker.
std::vector<std::string> hunspell_rejects(const std::string& lang, const std::vector<std::string>& words,
                                          const std::filesystem::path& scratch) {
    std::filesystem::path input = scratch / (lang + ".in");
    {
        std::ofstream out(input, std::ios::binary);
        for (const auto& w : words) out << w << '\n';
    }
    std::string cmd = "/usr/bin/hunspell -i UTF-8 -d " + std::string(QWL_BIN_DIR) + "/../gen/dictionaries/" + lang +
                      " -l < " + input.string() + " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    std::vector<std::string> rejected;
    if (!pipe) return rejected;
    std::string line;
    for (int c; (c = std::fgetc(pipe.get())) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
        } else {
            rejected.push_back(line);
            line.clear();
        }
    }
    return rejected;
}

TEST(SpellDictionaries, EachAcceptsEveryWordOfItsSourceListsAndAgreesWithHunspell) {
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/hunspell")) << "Debian's hunspell (scripts/setup installs it)";
    testing::TempDir scratch;
    SpellState spell("en_US");
    const auto& d = *spell.dictionaries().value();
    for (const auto& [lang, dict] : {std::pair<std::string, const nuspell::Dictionary*>{"en_US", &d.en_us},
                                     std::pair<std::string, const nuspell::Dictionary*>{"en_GB", &d.en_gb}}) {
        auto words = dictionary_probe(lang);
        EXPECT_GT(words.size(), 150000u) << lang;
        std::vector<std::string> rejected;
        for (const auto& w : words)
            if (!dict->spell(w)) rejected.push_back(w);
        // Only the junk words at the end: every source word is accepted.
        EXPECT_EQ(rejected, (std::vector<std::string>{"teh", "recieve", "nasa", "colr", "cafee", "na\u00efv"})) << lang;
        EXPECT_EQ(hunspell_rejects(lang, words, scratch.path()), rejected) << lang;
    }
}

TEST(SpellChecks, FormsSkipsAndKnownWords) {
    SpellState spell("en_US");
    auto known = spellcheck::build_known_words({"Vellmoor", "rock'n'roll", "curly\u2019s"},
                                               {{"Mira Vale", "the  Grey\tLady", "K'tharr, of Ulm"}}, {"Zorvath"});
    const std::vector<std::string> words = {
        "vellmoor", "VELLMOOR",  "rock\u2019n\u2019roll", "rock\u2018n\u2018roll", "curly's", "curly\u2019s",
        "MIRA",     "grey",      "k'tharr,",             "k'tharr",                 "zorvath", "B2B",
        "\u00e9",   "london",    "teh",                   "Teh",                   "teh",     "don\u2019t",
    };
    // curly's: the custom word holds ’, which a plain apostrophe does not
    // match; k'tharr: the entity piece keeps its comma; é: two bytes, looked up.
    EXPECT_EQ(spellcheck::misspelled_words(spell, known, words).value(),
              (std::vector<std::string>{"curly's", "k'tharr", "\u00e9", "teh", "Teh", "teh"}));
}

TEST(SpellChecks, SuggestionsAreBoundedInCountAndLength) {
    testing::TestApp t;  // no project open
    JsonIn teh = t.ok("get_spell_suggestions", R"({"word":"teh"})");
    ASSERT_FALSE(teh.empty());
    EXPECT_LE(teh.size(), 10u);
    EXPECT_EQ(teh[0], "the");
    EXPECT_EQ(t.ok("get_spell_suggestions", R"({"word":"recieve"})")[0], "receive");
    // Long words are not asked: the checker's time grows steeply with length.
    SpellState& spell = spell_of(t);
    EXPECT_TRUE(spellcheck::spell_suggestions(spell, std::string(64, 'q')).value().empty());
    EXPECT_TRUE(spellcheck::spell_suggestions(spell, std::string(400, 'e')).value().empty());
    EXPECT_EQ(spellcheck::spell_suggestions(spell, "definately").value()[0], "definitely");
}

TEST(SpellChecks, APoisonedLanguageLockFailsOnlyTheLanguageCommands) {
    testing::TempDir dir;
    testing::TestApp t;
    SpellState& spell = spell_of(t);
    t.ok("set_spell_language", R"({"language":"en_GB"})");
    try {
        auto held = spell.language.lock().take();
        throw std::runtime_error("failed while holding the language");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(spell.language.poisoned());
    EXPECT_EQ(t.fail("get_spell_language"), kPoisonedLock);
    EXPECT_EQ(t.fail("set_spell_language", R"({"language":"en_US"})"), kPoisonedLock);
    EXPECT_EQ(t.fail("set_spell_language", R"({"language":"xx"})"), "Unsupported language: xx. Use 'en_US' or 'en_GB'.");
    // The checks go on with the language the state holds.
    EXPECT_FALSE(t.ok("get_spell_suggestions", R"({"word":"colr"})").empty());
    EXPECT_EQ(t.ok("debug_spell_check", R"({"word":"color"})").get<std::string>(),
              "word=color lower=color normalized=color lang=en_GB us_lower=true gb_lower=false us_orig=true gb_orig=false");
    JsonIn open{{"filepath", (dir / "Poisoned.qwl").string()}};
    t.ok("open_project", open.dump());
    EXPECT_EQ(t.ok("check_spelling", R"({"words":["color","colour"]})"), JsonIn::array({"color"}));
    t.ok("close_project");
}

TEST(SpellDictionaries, ARejectedTextEndsTheProcessNamingTheDictionary) {
    testing::TempDir dir;
    std::optional<testing::TmpDirOverride> tmp(std::in_place, dir.path());
    auto good = spellcheck::embedded_dictionary_texts();
    SpellState broken("en_US", {"SET UTF-8\nFLAG bogus\n", good.us_dic, good.gb_aff, good.gb_dic});
    // The module returns the failure; the command bodies end the process with
    // it through value_or_panic, as here.
    auto failed = broken.dictionaries();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().rfind("Failed to load en_US dictionary: ", 0), 0u) << failed.error();
    EXPECT_FALSE(broken.dictionaries_built());
    int status = launch([&]() -> int {
        value_or_panic(broken.dictionaries());
        return 0;
    });
    tmp.reset();
    EXPECT_EQ(status, kPanicExitStatus);
    std::string log = read_file(dir / "quirewell-panic.log");
    EXPECT_NE(log.find("message: Failed to load en_US dictionary: "), std::string::npos) << log;
    EXPECT_EQ(log.find("en_GB"), std::string::npos) << log;
    EXPECT_FALSE(broken.dictionaries_built());
}

}  // namespace
}  // namespace qwl
