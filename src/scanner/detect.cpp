// New-name detection. See detect.h.
#include "scanner/detect.h"

#include <algorithm>

#include "db/word_lists.h"
#include "scanner/scans.h"

namespace qwl::scanner {

// Finds capitalised words in chapter texts that may be names not yet recorded. Known names, their
// aliases, ignored words and these stop words are merged into one lower-case exclusion set. A
// detector then scans the chapters one by one, cuts out runs of capitalised words, drops those
// that are excluded or meet a known mention, and gathers counts and sample contexts across all of
// them. The result is taken after the last scan, filtered by count and sorted. A single word can
// also be checked against the same exclusion rules without scanning any text.
const std::array<std::string_view, 219> kNameStopWords = {
    "I", "I'm", "I'll", "I'd", "I've", "It", "It's", "He", "He's", "He'd", "He'll", "She", "She's", "She'd",
    "She'll", "We", "We're", "We'll", "We've", "We'd", "They", "They're", "They'll", "They've", "They'd", "You",
    "You're", "You'll", "You've", "You'd", "That", "That's", "This", "There", "There's", "What", "What's", "Where",
    "Where's", "When", "When's", "Who", "Who's", "Why", "How", "How's", "Don't", "Didn't", "Doesn't", "Won't",
    "Wouldn't", "Can't", "Couldn't", "Shouldn't", "Wasn't", "Weren't", "Isn't", "Aren't", "Haven't", "Hasn't",
    "Hadn't", "Let", "Let's", "Just", "But", "And", "The", "Then", "Not", "No", "Yes", "So", "Or", "If", "My", "His",
    "Her", "Its", "Our", "Your", "Their", "Some", "Any", "All", "Do", "Did", "Does", "Has", "Have", "Had", "Was",
    "Were", "Will", "Would", "Could", "Should", "May", "Might", "Been", "Being", "Going", "Come", "Said", "Tell",
    "Told", "Chapter", "Part", "Scene", "Act", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday",
    "Sunday", "January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
    "November", "December", "Mr", "Mrs", "Ms", "Miss", "Dr", "Prof", "Sir", "Lord", "Lady", "King", "Queen",
    "Prince", "Princess", "Captain", "General", "Uncle", "Aunt", "Dear", "English", "French", "German", "Spanish",
    "American", "British", "God", "Oh", "Ah", "Well", "Now", "Here", "Right", "OK", "Okay", "One", "Two", "Three",
    "Four", "Five", "Six", "Seven", "Eight", "Nine", "Ten", "First", "Second", "Third", "Last", "Next", "New", "Old",
    "Much", "Many", "Most", "More", "Very", "Really", "Still", "After", "Before", "During", "Since", "Until",
    "While", "About", "Above", "Below", "Between", "Through", "Every", "Each", "Both", "Either", "Neither", "Never",
    "Always", "Sometimes", "Perhaps", "Maybe", "Even", "Already", "Enough", "Too", "Also", "Again", "Away", "Back",
    "Down", "Off", "Out", "Over", "Up",
};

namespace {

// Caps the stored samples for each name; the count goes on rising past it.
constexpr std::size_t kMaxLocations = 20;
constexpr int kContextSpaces = 20;

// Accepts both the straight and the curly apostrophe. A hyphen is not included, so "Jean-Paul" is
// read as two separate runs, "Jean" and "Paul".
bool is_name_char(char32_t c) { return c == U'\'' || c == 0x2019 || unicode::is_alphanumeric(c); }

// Whether a run starting at i stands at the start of a sentence: walking
// back, a letter or digit says no, a sentence mark says yes, anything else is
// passed over, and the text's start says yes.
bool at_sentence_start(const unicode::CharText& c, std::size_t i) {
    // In `left. "Anna` the quote and the space are passed over and the full stop answers yes; in
    // `yes, Anna` the "s" answers no. Line ends are passed over too, so a paragraph that follows
    // one without a closing mark does not count as a sentence start.
    for (std::size_t k = i; k > 0; --k) {
        const char32_t ch = c[k - 1];
        if (unicode::is_alphanumeric(ch)) return false;
        if (ch == U'.' || ch == U'!' || ch == U'?' || ch == U':' || ch == 0x2014) return true;
    }
    return true;
}

std::string replace_apostrophes(std::string_view s) {
    std::string out;
    for (char ch : s) {
        if (ch == '\'')
            out += "\u2019";
        else
            out.push_back(ch);
    }
    return out;
}

}  // namespace

// Every entry is lower case, so lookups must lower the word first, as is_new_entity_candidate
// does.
ExclusionSet build_exclusion_set(const std::vector<db::Entity>& entities, const std::vector<std::string>& ignored) {
    ExclusionSet set;
    for (const auto& e : entities) {
        set.insert(unicode::to_lower(e.name));
        for (const auto& alias : e.aliases) set.insert(unicode::to_lower(alias));
    }
    for (const auto& w : ignored) set.insert(unicode::to_lower(w));
    // "o\u2019brien" brings "o'brien", "zed's" brings "zed".
    std::vector<std::string> stripped;
    // The stripped forms are collected apart and inserted after the loop, because adding to a set
    // while walking it could disturb the walk.
    for (const auto& text : set) {
        std::string s = unicode::to_lower(strip_possessive(text));
        if (!set.count(s)) stripped.push_back(std::move(s));
    }
    for (auto& s : stripped) set.insert(std::move(s));
    for (std::string_view w : kNameStopWords) {
        std::string lower = unicode::to_lower(w);
        // Stop words are entered with both kinds of apostrophe, so "don't" matches however the
        // text spells it. The curly form is made first because the next line moves `lower` away.
        set.insert(replace_apostrophes(lower));
        set.insert(std::move(lower));
    }
    return set;
}

// Tells whether a word starts with a capital and is excluded neither as written nor without its
// possessive ending. With "zed" in the set, "Zed's" is turned down by the second lookup.
bool is_new_entity_candidate(std::string_view word, const ExclusionSet& set) {
    if (word.size() < 2) return false;
    // One UTF-8 character takes at most four bytes, so this slice holds the whole first character
    // without decoding the rest of the word.
    const unicode::CharText first(word.substr(0, std::min<std::size_t>(word.size(), 4)));
    if (first.empty() || !unicode::is_uppercase(first[0])) return false;
    const std::string lower = unicode::to_lower(word);
    return !set.count(lower) && !set.count(strip_possessive(lower));
}

NameDetector::NameDetector(ExclusionSet exclusions, std::vector<EntityTerm> known_terms)
    : exclusions_(std::move(exclusions)), known_(std::move(known_terms)) {}

// Can be called once for each chapter; counts and locations add up in the detector. Positions here
// are character indexes into `c`, not byte offsets.
void NameDetector::scan(std::int64_t chapter_id, const std::string& chapter_title, std::string_view text) {
    const unicode::CharText c(text);
    const std::size_t n = c.size();
    const std::vector<TermMatch> mentions = known_.find(c);
    // Whether [from, from + length) meets a known mention. Mentions ascend
    // and never overlap, so their ends ascend too.
    auto meets_mention = [&](std::size_t from, std::size_t length) {
        // Finds the first mention that ends after `from`; only that one needs testing. With
        // mentions [5, 9) and [20, 24), a span of 3 from 7 meets the first, since 5 < 10. A span
        // of 3 from 9 reaches the second, and 20 < 12 is false.
        auto it = std::upper_bound(mentions.begin(), mentions.end(), from,
                                   [](std::size_t v, const TermMatch& m) { return v < m.end; });
        return it != mentions.end() && it->start < from + length;
    };

    std::size_t i = 0;
    while (i < n) {
        const char32_t ch = c[i];
        if (!unicode::is_letter(ch) && !unicode::is_uppercase(ch)) {
            ++i;
            continue;
        }
        if (!unicode::is_uppercase(ch)) {
            // A word that starts in lower case is skipped whole; U+2019 ends
            // the skip ("l\u2019Angleterre" gives "Angleterre" a chance).
            ++i;
            while (i < n && (unicode::is_alphanumeric(c[i]) || c[i] == U'\'')) ++i;
            continue;
        }
        // A run of capitalised words joined by single spaces.
        std::vector<std::string_view> words;
        std::size_t pos = i;
        std::size_t end;
        // Only one plain space followed by a capital extends the run, so two spaces, a comma or a
        // line end close it. "Anna Maria said" gives the words "Anna" and "Maria".
        while (true) {
            end = pos + 1;  // the capital itself belongs to the word
            while (end < n && is_name_char(c[end])) ++end;
            words.push_back(c.slice(pos, end));
            if (end + 1 < n && c[end] == U' ' && unicode::is_uppercase(c[end + 1])) {
                pos = end + 1;
                continue;
            }
            break;
        }
        std::vector<std::string> candidates;
        // A sentence's first word is capitalised anyway and proves nothing, so it is dropped and
        // the others are offered one by one: "Then Anna Maria" gives "Anna" and "Maria". Elsewhere
        // the run is offered whole, as "Anna Maria".
        if (at_sentence_start(c, i)) {
            for (std::size_t k = 1; k < words.size(); ++k)
                if (words[k].size() >= 2) candidates.emplace_back(words[k]);
        } else if (words.size() >= 2) {
            std::string joined(words[0]);
            for (std::size_t k = 1; k < words.size(); ++k) (joined += ' ') += words[k];
            candidates.push_back(std::move(joined));
        } else if (words[0].size() >= 2) {
            candidates.emplace_back(words[0]);
        }
        for (const std::string& candidate : candidates) {
            // Stripping first lets "Anna's" and "Anna" count as one name.
            std::string name = strip_possessive(candidate);
            if (name.size() < 2 || !is_new_entity_candidate(name, exclusions_)) continue;
            if (meets_mention(i, unicode::CharText(name).size())) continue;
            add(name, i, end, c, chapter_id, chapter_title);
        }
        // The run is not scanned again. `end` lies at least one past `i`, so the loop always moves
        // on.
        i = end;
    }
}

void NameDetector::add(const std::string& name, std::size_t run_start, std::size_t run_end,
                       const unicode::CharText& c, std::int64_t chapter_id, const std::string& chapter_title) {
    // index_ maps a name to its place in found_. The size is read before the push, so it is the
    // place the new entry will take. The key keeps its case, so different spellings are counted
    // apart.
    auto [it, fresh] = index_.try_emplace(name, found_.size());
    if (fresh) found_.push_back({name, 0, {}});
    DetectedEntity& d = found_[it->second];
    ++d.count;
    if (d.locations.size() >= kMaxLocations) return;
    // The context reaches to just after the 20th white-space character on
    // either side of the run (every one counts, so "\n\n" is two).
    const std::size_t n = c.size();
    std::size_t from = 0;
    int seen = 0;
    for (std::size_t k = run_start; k > 0; --k)
        if (unicode::is_white_space(c[k - 1]) && ++seen == kContextSpaces) {
            from = k;
            break;
        }
    std::size_t to = n;
    seen = 0;
    for (std::size_t k = run_end; k < n; ++k)
        if (unicode::is_white_space(c[k]) && ++seen == kContextSpaces) {
            to = k + 1;
            break;
        }
    d.locations.push_back({chapter_id, chapter_title, std::string(c.slice(from, to)), run_start});
}

// Works on copies, so scanning may go on afterwards. The stable sort keeps names with equal counts
// in the order they were first found: counts 2, 5, 2 with a minimum of 2 come out as 5 and then
// the two 2s.
std::vector<DetectedEntity> NameDetector::result(std::uint64_t min_count) const {
    std::vector<DetectedEntity> out;
    for (const auto& d : found_)
        if (d.count >= min_count) out.push_back(d);
    std::stable_sort(out.begin(), out.end(),
                     [](const DetectedEntity& a, const DetectedEntity& b) { return a.count > b.count; });
    return out;
}

Result<std::vector<DetectedEntity>> detect_entities(sql::Database& db, std::uint64_t min_count) {
    auto entities = QWL_TRY(db::list_entities(db));
    auto ignored = QWL_TRY(db::list_ignored_words(db));
    // One detector serves all chapters, so min_count applies to a name's total over the whole text
    // and not to each chapter.
    NameDetector detector(build_exclusion_set(entities, ignored), build_entity_terms(entities, false));
    QWL_TRY(for_each_chapter_text(db, [&](const db::Chapter& ch, const std::string& text) -> Status {
        detector.scan(ch.id, ch.title, text);
        return ok_status();
    }));
    return detector.result(min_count);
}

// Applies only the exclusion rules: sentence position and known mentions play no part, as there is
// no text. The set is rebuilt on each call, so changes to the entities or ignored words count at
// once.
Result<bool> check_word(sql::Database& db, std::string_view word) {
    auto entities = QWL_TRY(db::list_entities(db));
    auto ignored = QWL_TRY(db::list_ignored_words(db));
    return is_new_entity_candidate(word, build_exclusion_set(entities, ignored));
}

// "count" can be larger than the number of locations, since the detector stops storing samples at
// kMaxLocations.
Json detected_entity_json(const DetectedEntity& d) {
    Json locations = Json::array();
    for (const auto& l : d.locations) {
        Json j = Json::object();
        j["chapter_id"] = l.chapter_id;
        j["chapter_title"] = l.chapter_title;
        j["context"] = l.context;
        j["char_position"] = l.char_position;
        locations.push_back(std::move(j));
    }
    Json j = Json::object();
    j["text"] = d.text;
    j["count"] = d.count;
    j["locations"] = std::move(locations);
    return j;
}

}  // namespace qwl::scanner
