// The built-in palette's content as compiled from data/palette/: its shape and
// counts, the texts that are fixed, and the writing rules every phrase and
// description keeps (length, case, punctuation, character set, uniqueness, and
// no phrase that is another one with the emotion's name swapped).
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "palettes/palette_content.h"

namespace qwl::palettes {
namespace {

using content::kGroups;
using content::kPhrases;
using content::kSections;

// Holds the compiled arrays kGroups, kSections and kPhrases against tables written out by hand, so
// a change in the data fails here until the tables change with it. Groups reach into the two flat
// arrays by a first index and a count: an emotion group through four sections, a plain group
// directly. The tables pair with kGroups by position, the emotions first and the plain groups
// after them, so their order matters as much as their names. Two helpers walk the same index
// ranges to find a phrase's group or a phrase by its place.
const char* const kSectionNames[4] = {"Physical Signals", "Internal Sensations", "Mental Responses",
                                      "Suppression Cues"};

// Group, then the phrase count of each of its four sections; the forms of the
// emotion's name a phrase could swap in and out.
struct EmotionRow {
    // Must equal the group's name in the content exactly, capitals included.
    const char* name;
    // In the order of kSectionNames: Anger's {20, 12, 12, 12} means 20 under "Physical Signals"
    // and 56 phrases in all.
    int counts[4];
    // Written in lower case, because words are lower-cased before they are compared with these. A
    // form with a capital would never match.
    std::vector<std::string> forms;
};

// Row i describes kGroups[i], and its forms serve the phrases of that group, so a row put in the
// wrong place checks the wrong group. A change to a count must also be carried into the totals at
// the end of the tree test.
const std::vector<EmotionRow> kEmotions = {
    {"Anger", {20, 12, 12, 12}, {"anger", "angry", "angrily", "angered"}},
    {"Frustration", {18, 11, 11, 10}, {"frustration", "frustrated", "frustrating"}},
    {"Resentment", {16, 10, 11, 10}, {"resentment", "resent", "resentful", "resented"}},
    {"Contempt", {17, 10, 11, 10}, {"contempt", "contemptuous"}},
    {"Indignation", {16, 10, 11, 10}, {"indignation", "indignant"}},
    {"Bitterness", {15, 10, 11, 10}, {"bitterness", "bitter", "bitterly"}},
    {"Jealousy", {17, 11, 11, 10}, {"jealousy", "jealous"}},
    {"Envy", {15, 10, 11, 10}, {"envy", "envious", "envied"}},
    {"Fear", {19, 13, 11, 11}, {"fear", "afraid", "fearful", "feared", "scared"}},
    {"Anxiety", {16, 12, 11, 10}, {"anxiety", "anxious", "anxiously"}},
    {"Dread", {15, 12, 12, 10}, {"dread", "dreaded", "dreading"}},
    {"Horror", {16, 11, 10, 10}, {"horror", "horrified", "horrific"}},
    {"Paranoia", {16, 10, 11, 10}, {"paranoia", "paranoid"}},
    {"Vulnerability", {15, 10, 10, 10}, {"vulnerability", "vulnerable"}},
    {"Sadness", {16, 11, 11, 10}, {"sadness", "sad", "sadly"}},
    {"Grief", {16, 11, 11, 10}, {"grief", "grieve", "grieving"}},
    {"Melancholy", {15, 10, 10, 10}, {"melancholy", "melancholic"}},
    {"Loneliness", {15, 10, 10, 10}, {"loneliness", "lonely", "alone"}},
    {"Despair", {15, 10, 10, 10}, {"despair", "despairing"}},
    {"Disappointment", {15, 10, 10, 10}, {"disappointment", "disappointed"}},
    {"Nostalgia", {14, 10, 10, 10}, {"nostalgia", "nostalgic"}},
    {"Homesickness", {14, 10, 10, 10}, {"homesickness", "homesick"}},
    {"Joy", {16, 11, 10, 10}, {"joy", "joyful", "joyous"}},
    {"Contentment", {14, 10, 10, 10}, {"contentment", "content", "contented"}},
    {"Euphoria", {15, 11, 10, 10}, {"euphoria", "euphoric"}},
    {"Relief", {15, 11, 10, 10}, {"relief", "relieved"}},
    {"Satisfaction", {13, 10, 10, 10}, {"satisfaction", "satisfied"}},
    {"Pride", {14, 10, 10, 10}, {"pride", "proud", "proudly"}},
    {"Amusement", {15, 10, 10, 10}, {"amusement", "amused", "amusing"}},
    {"Excitement", {15, 11, 10, 10}, {"excitement", "excited"}},
    {"Awe", {14, 10, 10, 10}, {"awe", "awed", "awestruck"}},
    {"Wonder", {14, 10, 10, 10}, {"wonder", "wondering"}},
    {"Admiration", {13, 10, 10, 10}, {"admiration", "admire", "admiring"}},
    {"Aesthetic Appreciation", {13, 10, 10, 10}, {"aesthetic", "appreciation", "beauty", "beautiful"}},
    {"Entrancement", {13, 10, 10, 10}, {"entrancement", "entranced", "spellbound"}},
    {"Love", {25, 15, 14, 12}, {"love", "loving", "loved"}},
    {"Tenderness", {15, 10, 10, 10}, {"tenderness", "tender", "tenderly"}},
    {"Longing", {14, 10, 10, 10}, {"longing", "yearning"}},
    {"Desire", {23, 12, 10, 12}, {"desire", "desired", "wanting"}},
    {"Compassion", {14, 10, 10, 10}, {"compassion", "compassionate"}},
    {"Gratitude", {13, 10, 10, 10}, {"gratitude", "grateful", "thankful"}},
    {"Shame", {16, 12, 12, 11}, {"shame", "ashamed", "shameful"}},
    {"Guilt", {14, 10, 10, 10}, {"guilt", "guilty"}},
    {"Embarrassment", {15, 10, 10, 10}, {"embarrassment", "embarrassed"}},
    {"Humiliation", {14, 10, 10, 10}, {"humiliation", "humiliated"}},
    {"Regret", {13, 10, 10, 10}, {"regret", "regretful"}},
    {"Surprise", {14, 10, 10, 10}, {"surprise", "surprised"}},
    {"Shock", {14, 10, 10, 10}, {"shock", "shocked"}},
    {"Confusion", {14, 10, 10, 10}, {"confusion", "confused"}},
    {"Disbelief", {13, 10, 10, 10}, {"disbelief"}},
    {"Disgust", {15, 11, 11, 10}, {"disgust", "disgusted"}},
    {"Hope", {14, 10, 10, 10}, {"hope", "hopeful", "hoping"}},
    {"Anticipation", {14, 10, 10, 10}, {"anticipation"}},
    {"Determination", {14, 10, 10, 10}, {"determination", "determined"}},
    {"Curiosity", {14, 10, 10, 10}, {"curiosity", "curious"}},
    {"Eagerness", {14, 10, 10, 10}, {"eagerness", "eager"}},
    {"Defeat", {14, 10, 10, 10}, {"defeat", "defeated"}},
    {"Resignation", {13, 10, 10, 10}, {"resignation", "resigned"}},
    {"Numbness", {13, 10, 10, 10}, {"numbness", "numb"}},
    {"Boredom", {20, 12, 14, 14}, {"boredom", "bored"}},
    {"Ambivalence", {20, 13, 14, 12}, {"ambivalence", "ambivalent"}},
    {"Schadenfreude", {20, 12, 14, 12}, {"schadenfreude"}},
    {"Hiraeth", {20, 12, 14, 12}, {"hiraeth"}},
    {"Overwhelm", {20, 13, 14, 12}, {"overwhelm", "overwhelmed"}},
    {"Betrayal", {27, 17, 19, 15}, {"betrayal", "betrayed"}},
    {"Alienation", {20, 13, 16, 12}, {"alienation", "alienated"}},
};

// Row i describes the group that comes i places after the last emotion. A 0 is checked like the
// other counts: the first phrase added to such a group fails until its row and the totals are
// raised. The rows now give 79 + 87 + 90 = 256.
const std::vector<std::pair<const char*, int>> kPlainGroups = {
    {"Sight, Light & Color", 79},
    {"Sight, Shadow & Darkness", 87},
    {"Sound, Loud & Harsh", 90},
    {"Sound, Quiet & Soft", 0},
    {"Sound, Musical & Rhythmic", 0},
    {"Smell, Pleasant", 0},
    {"Smell, Unpleasant", 0},
    {"Taste", 0},
    {"Touch, Temperature", 0},
    {"Touch, Texture", 0},
    {"Touch, Pressure & Pain", 0},
    {"Proprioception & Kinesthesia", 0},
    {"Facial Expressions", 0},
    {"Eye & Gaze Behavior", 0},
    {"Posture & Stance", 0},
    {"Gesture & Hand Movement", 0},
    {"Gait & Locomotion", 0},
    {"Involuntary Physical Responses", 0},
    {"Voice & Paralanguage", 0},
    {"Weather & Sky", 0},
    {"Landscape & Exterior", 0},
    {"Interior Spaces", 0},
    {"Time of Day & Season", 0},
    {"Crowd & Social Environment", 0},
    {"Symbolic & Atmospheric Objects", 0},
    {"Speech Patterns", 0},
    {"Subtext & What Is Unsaid", 0},
    {"Argument & Conflict Dialogue", 0},
    {"Intimate & Vulnerable Dialogue", 0},
    {"Internal Monologue & Thought Voice", 0},
};

bool is_ascii(std::string_view s) {
    // Read as unsigned char: where char is signed, a byte such as 0xC3 would be negative and pass
    // as below 0x80.
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// A phrase's own group, with the phrase's index.
std::vector<std::size_t> group_of_phrase() {
    // SIZE_MAX marks a phrase that no group claims. The swap test stops on that mark before it
    // uses the value as an index.
    std::vector<std::size_t> owner(kPhrases.size(), SIZE_MAX);
    for (std::size_t g = 0; g < kGroups.size(); ++g) {
        // The first_ fields are indexes into the whole arrays, not offsets within the group. A
        // section with first_phrase 20 and phrase_count 12 would give kPhrases 20 to 31 to group
        // g.
        for (std::uint32_t j = 0; j < kGroups[g].section_count; ++j) {
            const auto& s = kSections[kGroups[g].first_section + j];
            for (std::uint32_t k = 0; k < s.phrase_count; ++k) owner[s.first_phrase + k] = g;
        }
        // Covers the groups that hold phrases directly. For an emotion group the count is 0 and
        // this loop does nothing, as the one above does for a group without sections.
        for (std::uint32_t k = 0; k < kGroups[g].phrase_count; ++k) owner[kGroups[g].first_phrase + k] = g;
    }
    return owner;
}

// Positions count from 0. An unknown group, section or position gives an empty view instead of a
// read past the range, so a wrong place shows up as a text mismatch in the caller.
std::string_view phrase_at(std::string_view group, int section, std::uint32_t position) {
    for (const auto& g : kGroups) {
        if (g.name != group) continue;
        // A negative section must be dealt with before the cast below, where -1 would turn into
        // 4294967295.
        if (section < 0) return position < g.phrase_count ? kPhrases[g.first_phrase + position] : "";
        if (static_cast<std::uint32_t>(section) >= g.section_count) return "";
        const auto& s = kSections[g.first_section + section];
        return position < s.phrase_count ? kPhrases[s.first_phrase + position] : "";
    }
    return "";
}

TEST(PaletteContent, TreeHasTheTabledGroupsSectionsAndCounts) {
    EXPECT_EQ(content::kPaletteName, "The Writer's Palette");
    EXPECT_EQ(content::kPaletteDescription,
              "A comprehensive reference for emotion beats, sensory details, movement, setting, and dialogue");
    // Both size checks are fatal because the loops index kGroups by table row: 66 emotions and 30
    // plain groups need indexes 0 to 95 to exist.
    ASSERT_EQ(kGroups.size(), kEmotions.size() + kPlainGroups.size());
    ASSERT_EQ(kEmotions.size(), 66u);
    std::size_t emotion_phrases = 0, plain_phrases = 0;
    for (std::size_t i = 0; i < kEmotions.size(); ++i) {
        const auto& g = kGroups[i];
        SCOPED_TRACE(kEmotions[i].name);
        EXPECT_EQ(g.name, kEmotions[i].name);
        EXPECT_TRUE(g.has_description);
        EXPECT_EQ(g.phrase_count, 0u);
        // Fatal, since with fewer than four sections the inner loop would read on into sections
        // that belong to the next group.
        ASSERT_EQ(g.section_count, 4u);
        for (int j = 0; j < 4; ++j) {
            const auto& s = kSections[g.first_section + j];
            EXPECT_EQ(s.name, kSectionNames[j]);
            EXPECT_EQ(s.phrase_count, static_cast<std::uint32_t>(kEmotions[i].counts[j])) << s.name;
            // Adds up what the content holds, not what the table says, so the totals below are a
            // second, independent check.
            emotion_phrases += s.phrase_count;
        }
    }
    for (std::size_t i = 0; i < kPlainGroups.size(); ++i) {
        const auto& g = kGroups[kEmotions.size() + i];
        SCOPED_TRACE(kPlainGroups[i].first);
        EXPECT_EQ(g.name, kPlainGroups[i].first);
        EXPECT_FALSE(g.has_description);
        EXPECT_EQ(g.section_count, 0u);
        EXPECT_EQ(g.phrase_count, static_cast<std::uint32_t>(kPlainGroups[i].second));
        plain_phrases += g.phrase_count;
    }
    // 66 emotion groups with four sections each make 264; the plain groups add none.
    EXPECT_EQ(kSections.size(), 264u);
    EXPECT_EQ(emotion_phrases, 3153u);
    EXPECT_EQ(plain_phrases, 256u);
    // 3153 + 256 = 3409. A phrase that lies in the array but in no group's range makes the array
    // longer than the two sums together.
    EXPECT_EQ(kPhrases.size(), 3409u);
}

TEST(PaletteContent, FixedTextsStandWhereTheyBelong) {
    const std::map<std::string, std::string> descriptions = {
        {"Anger", "The hot, energizing feeling that something is wrong and someone is to blame"},
        {"Frustration", "The slow burn of being blocked from a goal, effort meeting resistance without release"},
        {"Resentment", "Anger that has cooled and hardened into a long-held grievance"},
        {"Confusion", "The unsettled, searching discomfort of not understanding"},
        {"Alienation",
         "The sense of being fundamentally separate from others, disconnection not as an ache but as a condition, "
         "the yearning itself gone quiet"},
    };
    // A group missing from the content would simply never be looked up, and its text would go
    // unchecked. The count turns that into a failure; two groups of one name would fail it too,
    // with 6.
    int found = 0;
    for (const auto& g : kGroups) {
        if (auto d = descriptions.find(std::string(g.name)); d != descriptions.end()) {
            EXPECT_EQ(g.description, d->second) << g.name;
            ++found;
        }
    }
    EXPECT_EQ(found, 5);

    struct Quoted {
        const char* group;
        int section;  // -1: the group's own phrases
        // Counted from 0 within the section, or within the group when section is -1.
        std::uint32_t position;
        const char* text;
    };
    // These pin the place as well as the text: inserting a phrase before one of them fails, even
    // though the text is still in the palette. {"Anger", 3, 0} is the first phrase under
    // "Suppression Cues".
    const Quoted quoted[] = {
        {"Anger", 0, 0, "hands curling into fists at the sides"},
        {"Anger", 1, 0, "heat flooding the chest and climbing up the neck"},
        {"Anger", 2, 0, "tunnel vision, everything narrowing to the source of the offense"},
        {"Anger", 3, 0, "a smile that doesn't reach the eyes, lips stretched, jaw still tight"},
        {"Sight, Light & Color", -1, 2, "a cold, thin dawn light the color of skim milk"},
        {"Sound, Loud & Harsh", -1, 1,
         "a heavy book dropped flat onto a hardwood floor, the single report that silences a room"},
    };
    for (const auto& q : quoted) EXPECT_EQ(phrase_at(q.group, q.section, q.position), q.text) << q.group;
}

TEST(PaletteContent, NamesAndDescriptionsFollowTheHouseStyle) {
    for (const auto& g : kGroups) {
        EXPECT_TRUE(is_ascii(g.name)) << g.name;
        // Groups without a description have only their name checked.
        if (!g.has_description) continue;
        std::string_view d = g.description;
        SCOPED_TRACE(std::string(g.name) + ": " + std::string(d));
        EXPECT_TRUE(is_ascii(d));
        // The limits are inclusive and count bytes, which equal characters here because the text
        // has just been checked to be ASCII.
        EXPECT_GE(d.size(), 56u);
        EXPECT_LE(d.size(), 134u);
        // front() and back() are undefined on an empty view, so the test must stop here first.
        ASSERT_FALSE(d.empty());
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(d.front())));
        EXPECT_NE(d.back(), '.');
        EXPECT_NE(d.back(), ' ');
        // One sentence: no sentence break inside.
        EXPECT_EQ(d.find(". "), std::string_view::npos);
        // Looks for any one of the three characters, wherever it stands, so a mark at the very end
        // fails as well. Commas and colons are allowed.
        EXPECT_EQ(d.find_first_of("!?;"), std::string_view::npos);
    }
    for (const auto& s : kSections) EXPECT_TRUE(is_ascii(s.name)) << s.name;
}

TEST(PaletteContent, EveryPhraseKeepsTheWritingRules) {
    // Spelled as UTF-8 bytes, so the comparison doesn't depend on how the compiler reads this
    // source file.
    const std::string em_dash = "\xE2\x80\x94", e_acute = "\xC3\xA9";
    int with_dash = 0, with_accent = 0;
    std::set<std::string_view> seen;
    for (std::string_view p : kPhrases) {
        SCOPED_TRACE(std::string(p));
        // Lengths are in bytes: an em dash counts three and the accented e two.
        EXPECT_GE(p.size(), 31u);
        EXPECT_LE(p.size(), 250u);
        ASSERT_FALSE(p.empty());
        // Only a to z will do, so a phrase can't open with a digit, a quotation mark or an
        // accented letter.
        EXPECT_TRUE(p.front() >= 'a' && p.front() <= 'z');
        EXPECT_NE(p.back(), '.');
        EXPECT_FALSE(std::isspace(static_cast<unsigned char>(p.back())));
        // Compares exact bytes over the whole palette, across groups. Phrases that differ only in
        // case pass here but meet in the swap test, which lower-cases them.
        EXPECT_TRUE(seen.insert(p).second) << "twice in the palette";
        // Apart from the em dashes and the one accented e, plain ASCII.
        std::string rest(p);
        // Flags, not counters: a phrase with two em dashes still adds only 1 to with_dash.
        bool dash = false, accent = false;
        // A hyphen takes the dash's place because plain removal would turn "a — b" into "a  b" and
        // trip the double-space check below. The hyphen can't match em_dash again, so the loop
        // ends.
        for (std::size_t at; (at = rest.find(em_dash)) != std::string::npos;) rest.replace(at, 3, "-"), dash = true;
        for (std::size_t at; (at = rest.find(e_acute)) != std::string::npos;) rest.erase(at, 2), accent = true;
        // Whatever other non-ASCII character the phrase held is still in rest and fails here.
        EXPECT_TRUE(is_ascii(rest));
        for (char c : rest) EXPECT_FALSE(c == '\t' || c == '\n' || c == '\r');
        EXPECT_EQ(rest.find("  "), std::string::npos);
        with_dash += dash;
        with_accent += accent;
    }
    // Exact totals, not upper limits: adding or removing a phrase with an em dash means changing
    // this number.
    EXPECT_EQ(with_dash, 10);
    EXPECT_EQ(with_accent, 1);
}

// The words of a phrase, lower-cased, with every form of its own group's name
// replaced by one placeholder: two phrases that differ only by the emotion
// named in them become equal.
std::string without_group_name(std::string_view phrase, const std::vector<std::string>& forms) {
    std::string out, word;
    // Closes the word collected so far. With no word pending, as between a comma and the space
    // after it, it adds nothing.
    auto flush = [&] {
        if (word.empty()) return;
        bool is_form = false;
        // Whole words only: with the form "fear", the word "fearless" stays as it is.
        for (const auto& f : forms) is_form = is_form || f == word;
        // The placeholder is the same for all groups, so phrases from two different groups can end
        // up equal.
        out += is_form ? "<emotion>" : word;
        word.clear();
    };
    for (char c : phrase) {
        // The apostrophe counts as part of the word, so "doesn't" stays in one piece.
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '\'') {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            flush();
            // Spaces and punctuation are kept, so phrases that differ by a comma still count as
            // different.
            out += c;
        }
    }
    // The last word has no character after it to close it; without this call "a flush of anger"
    // would lose "anger".
    flush();
    return out;
}

TEST(PaletteContent, PhrasesStayDistinctWithTheEmotionsNameTakenOut) {
    // The placeholder itself must catch a swap.
    EXPECT_EQ(without_group_name("a flush of Anger rising", {"anger"}),
              without_group_name("a flush of fear rising", {"fear", "afraid"}));
    EXPECT_NE(without_group_name("a flush of anger rising", {"anger"}),
              without_group_name("a flush of heat rising", {"fear"}));

    auto owner = group_of_phrase();
    // One map for all groups, from the reduced text to the first phrase that gave it, which the
    // failure message quotes.
    std::map<std::string, std::string_view> seen;
    for (std::size_t i = 0; i < kPhrases.size(); ++i) {
        ASSERT_NE(owner[i], SIZE_MAX);
        std::vector<std::string> forms;
        if (owner[i] < kEmotions.size()) {
            forms = kEmotions[owner[i]].forms;
        } else {
            // Plain groups have no forms in the table, so the lower-cased name serves as the only
            // one. It is compared with single words, so a name of several words matches none of
            // them.
            std::string name;
            for (char c : kGroups[owner[i]].name) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            forms = {name};
        }
        auto key = without_group_name(kPhrases[i], forms);
        // emplace doesn't replace an existing entry: on a repeat, fresh is false and it points to
        // the earlier phrase.
        auto [it, fresh] = seen.emplace(key, kPhrases[i]);
        EXPECT_TRUE(fresh) << "\"" << kPhrases[i] << "\" repeats \"" << it->second << "\" with the name swapped";
    }
}

}  // namespace
}  // namespace qwl::palettes
