// Word tokens and the weak-word report. See weak_words.h.
#include "analysis/weak_words.h"

#include <algorithm>

#include "analysis/frame.h"

namespace qwl::analysis {
namespace {

// Splits text into word tokens, matches them against a fixed list of entries, and turns the
// matches into a sorted report and its JSON. weak_word_analysis drives the flow: add_chapter runs
// once per chapter and appends to per-entry lists, then report() moves those lists out, so it must
// come last. kWeakWords, entries_ and found_ share one index, which ties a match back to its
// entry.
constexpr std::size_t kWeakWordContextReach = 60;

}  // namespace

// Entries must be in lower case, because they are compared with the lower-cased tokens. Order
// matters too: at one token the earliest matching entry wins, so a phrase that begins with another
// entry would have to stand before it.
const std::array<std::string_view, 33> kWeakWords = {{
    "very", "really", "quite", "rather", "fairly", "somewhat", "extremely", "incredibly", "absolutely",
    "totally", "completely", "utterly", "literally", "definitely", "certainly", "probably", "virtually",
    "actually", "basically", "essentially", "just", "simply", "somehow", "began to", "started to", "tried to",
    "suddenly", "in order to", "due to the fact that", "needless to say", "at the end of the day",
    "for the most part", "as a matter of fact",
}};

bool is_token_char(char32_t c) { return c == U'\'' || c == U'\u2019' || unicode::is_alphanumeric(c); }

std::vector<WordToken> tokenize_words(const unicode::CharText& c, std::size_t from, std::size_t to) {
    std::vector<WordToken> out;
    // A `to` beyond the text is cut back to its end; a range with `from` at or past `to` gives no
    // tokens.
    to = std::min(to, c.size());
    for (std::size_t i = from; i < to;) {
        if (!is_token_char(c[i])) {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < to && is_token_char(c[j])) ++j;
        std::string text(c.slice(i, j));
        std::string lower = unicode::to_lower(text);
        // Start and length are measured on the text as written, because lower-casing can change
        // the number of characters.
        out.push_back({std::move(text), std::move(lower), i, j - i});
        i = j;
    }
    return out;
}

std::vector<WordToken> tokenize_words(std::string_view text, std::uint64_t base) {
    const unicode::CharText c(text);
    auto out = tokenize_words(c, 0, c.size());
    for (auto& t : out) t.start += base;
    return out;
}

WeakWordCounter::WeakWordCounter() : found_(kWeakWords.size()) {
    for (std::string_view entry : kWeakWords) {
        std::vector<std::string_view> words;
        for (std::string_view w : unicode::split_white_space(entry)) words.push_back(w);
        entries_.push_back(std::move(words));
    }
}

void WeakWordCounter::add_chapter(std::int64_t chapter_id, const std::string& chapter_title, std::string_view text) {
    const unicode::CharText c(text);
    const auto tokens = tokenize_words(c, 0, c.size());
    words_ += tokens.size();
    for (std::size_t i = 0; i < tokens.size();) {
        std::size_t matched = 0;
        // The search stops at the first entry that matches, so one token opens at most one match.
        for (std::size_t e = 0; e < entries_.size() && !matched; ++e) {
            const auto& words = entries_[e];
            // Keeps tokens[i + j] in range when a phrase is longer than the tokens left.
            if (i + words.size() > tokens.size()) continue;
            bool all = true;
            for (std::size_t j = 0; j < words.size() && all; ++j) all = tokens[i + j].lower == words[j];
            if (!all) continue;
            const WordToken& last = tokens[i + words.size() - 1];
            const std::size_t start = tokens[i].start;
            // The end is exclusive. For "in order to" at character 10, the last token starts at 19
            // and has length 2, so the slice is [10, 21) and includes the spaces.
            const std::size_t end = last.start + last.length;
            found_[e].push_back({std::string(kWeakWords[e]), chapter_id, chapter_title, start,
                                 std::string(c.slice(start, end)), context_window(c, start, end, kWeakWordContextReach)});
            matched = words.size();
        }
        // A match uses up all its tokens: after "in order to" the scan moves on by 3, so none of
        // them can join a second match.
        i += matched ? matched : 1;
    }
}

WeakWordReport WeakWordCounter::report() && {
    WeakWordReport r;
    r.total_manuscript_words = words_;
    for (std::size_t e = 0; e < found_.size(); ++e) {
        if (found_[e].empty()) continue;
        r.total_weak_matches += found_[e].size();
        // Braced initialisers are evaluated left to right, so the size is read before the list is
        // moved away.
        r.results.push_back({std::string(kWeakWords[e]), found_[e].size(), std::move(found_[e])});
    }
    std::stable_sort(r.results.begin(), r.results.end(), [](const WeakWordResult& a, const WeakWordResult& b) {
        if (a.total_count != b.total_count) return a.total_count > b.total_count;
        return a.word < b.word;
    });
    return r;
}

Result<WeakWordReport> weak_word_analysis(sql::Database& db) {
    WeakWordCounter counter;
    QWL_TRY(for_each_chapter(db, [&](const ChapterView& ch) -> Status {
        counter.add_chapter(ch.chapter.id, ch.chapter.title, ch.text);
        return ok_status();
    }));
    return std::move(counter).report();
}

Json weak_word_report_json(const WeakWordReport& r) {
    Json results = Json::array();
    for (const auto& res : r.results) {
        Json matches = Json::array();
        for (const auto& m : res.matches)
            matches.push_back({{"word", m.word},
                               {"chapter_id", m.chapter_id},
                               {"chapter_title", m.chapter_title},
                               {"char_position", m.char_position},
                               {"matched_text", m.matched_text},
                               {"context", m.context}});
        results.push_back({{"word", res.word}, {"total_count", res.total_count}, {"matches", std::move(matches)}});
    }
    return Json{{"total_manuscript_words", r.total_manuscript_words},
                {"total_weak_matches", r.total_weak_matches},
                {"results", std::move(results)}};
}

}  // namespace qwl::analysis
