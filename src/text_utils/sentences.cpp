// Sentence splitting. See text_utils.h for the rules.
#include <algorithm>
#include <array>

#include "text_utils/text_utils.h"

namespace qwl::text_utils {
namespace {

// Sorted, so that a lookup is a binary search.
constexpr std::array<std::string_view, 63> kAbbreviations = [] {
    std::array<std::string_view, 63> a = {
        "mr",  "mrs",  "ms",  "dr",  "prof", "sr",  "jr",  "st",   "ave",    "blvd", "gen", "gov", "sgt",
        "cpl", "pvt",  "lt",  "col", "capt", "maj", "cmdr", "adm", "rev",    "hon",  "pres", "dept", "est",
        "approx", "vs", "etc", "inc", "ltd", "co",  "corp", "assn", "jan",   "feb",  "mar", "apr", "jun",
        "jul", "aug",  "sep", "oct", "nov",  "dec", "mon",  "tue", "wed",    "thu",  "fri", "sat", "sun",
        "vol", "ch",   "fig", "no",  "op",   "ed",  "trans", "i.e", "e.g",   "a.m",  "p.m"};
    std::sort(a.begin(), a.end());
    return a;
}();

constexpr std::size_t kLongestAbbreviation = 6;  // "approx"

bool is_terminator(char32_t c) { return c == U'.' || c == U'!' || c == U'?'; }

// Marks that stay with a sentence after its terminators.
bool is_closing_mark(char32_t c) {
    switch (c) {
        case U'"': case U'\'': case 0x00AB: case 0x00BB: case 0x2019: case 0x201D: case 0x300D: case 0x300F:
            return true;
        default:
            return false;
    }
}

// Marks before which a sentence may end.
bool is_opening_mark(char32_t c) {
    switch (c) {
        case U'"': case U'\'': case 0x00AB: case 0x00BB: case 0x2013: case 0x2014: case 0x2018: case 0x201C:
        case 0x201E: case 0x300C: case 0x300E:
            return true;
        default:
            return false;
    }
}

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

class Splitter {
public:
    explicit Splitter(const unicode::CharText& c) : c_(c), n_(c.size()) {}

    std::vector<Sentence> run() {
        start_ = skip_white(0);
        std::size_t i = 0;
        while (i < n_) {
            const char32_t ch = c_[i];
            if (ch == U'!' || ch == U'?') {
                i = candidate(i);
            } else if (ch == U'.') {
                if (i + 1 < n_ && c_[i + 1] == U'.') {
                    while (i < n_ && c_[i] == U'.') ++i;  // "..." ends nothing
                } else if (i > 0 && full_stop_continues(i)) {
                    ++i;
                } else {
                    i = candidate(i);
                }
            } else {
                ++i;
            }
        }
        if (start_ < n_) emit(n_);
        return std::move(out_);
    }

private:
    std::size_t skip_white(std::size_t i) const {
        while (i < n_ && unicode::is_white_space(c_[i])) ++i;
        return i;
    }

    // A full stop at i > 0 inside a number, after an abbreviation or after
    // an initial.
    bool full_stop_continues(std::size_t i) const {
        if (i + 1 < n_ && is_ascii_digit(c_[i - 1]) && is_ascii_digit(c_[i + 1])) return true;
        // The word before the full stop. No abbreviation is longer than
        // kLongestAbbreviation characters, so the walk back stops there: a
        // longer word cannot match, and a chain like "a.b.c.d..." costs a
        // bounded amount per full stop.
        std::size_t w = i;
        while (w > 0 && i - w <= kLongestAbbreviation && unicode::is_letter(c_[w - 1])) --w;
        // "e.g", "a.m", "U.S": letters and full stops further back belong to
        // the word when the run is preceded by a full stop after a letter.
        if (w >= 2 && c_[w - 1] == U'.' && unicode::is_letter(c_[w - 2])) {
            while (w > 0 && i - w <= kLongestAbbreviation && (unicode::is_letter(c_[w - 1]) || c_[w - 1] == U'.'))
                --w;
        }
        if (w < i && i - w <= kLongestAbbreviation && is_sentence_abbreviation(unicode::to_lower(c_.slice(w, i))))
            return true;
        const char32_t before = c_[i - 1];
        return unicode::is_uppercase(before) &&
               (i == 1 || unicode::is_white_space(c_[i - 2]) || c_[i - 2] == U'.');
    }

    // A terminator at i may end a sentence; returns where scanning goes on.
    std::size_t candidate(std::size_t i) {
        std::size_t j = i + 1;
        while (j < n_ && is_terminator(c_[j])) ++j;
        std::size_t k = j;
        while (k < n_ && is_closing_mark(c_[k])) ++k;
        std::size_t next = skip_white(k);
        if (next == n_ || unicode::is_uppercase(c_[next]) || is_opening_mark(c_[next])) {
            emit(k);
            return start_;
        }
        return j;  // the closing marks are scanned again as ordinary characters
    }

    void emit(std::size_t end) {
        std::string_view text = unicode::trim_white_space(c_.slice(start_, end));
        if (!text.empty()) {
            std::uint64_t words = count_word_runs(text);
            if (words > 0) out_.push_back({std::string(text), start_, end, words});
        }
        start_ = skip_white(end);
    }

    const unicode::CharText& c_;
    const std::size_t n_;
    std::size_t start_ = 0;
    std::vector<Sentence> out_;
};

}  // namespace

bool is_sentence_abbreviation(std::string_view word) {
    return std::binary_search(kAbbreviations.begin(), kAbbreviations.end(), word);
}

std::vector<Sentence> split_sentences(const unicode::CharText& text) { return Splitter(text).run(); }

std::vector<Sentence> split_sentences(std::string_view text) { return split_sentences(unicode::CharText(text)); }

Json sentence_json(const Sentence& s) {
    Json j = Json::object();
    j["text"] = s.text;
    j["start"] = s.start;
    j["end"] = s.end;
    j["word_count"] = s.word_count;
    return j;
}

}  // namespace qwl::text_utils
